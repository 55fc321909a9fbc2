#pragma once
// The sale history: finished sales and refunds newest first, a page at a time, by the text of
// the sale's or its shift's number, a time range, the cashier and the customer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "models/time_sql.hpp"
#include "sales/types.hpp"

namespace pos {
class AppState;
}

namespace pos::sales {

// The page's columns, joins and conditions, shared by both ways of finding its rows.
// ?1 pattern, ?2 from (inclusive), ?3 to (exclusive), ?4 cashier, ?5 customer, ?6/?7 the
// cursor's time and id, ?8 rows to fetch. A filter is off when its parameter is NULL or "".
// The range compares instants, so a sale in a month's first millisecond is in that month; the
// cursor and the order follow the stored text.
inline constexpr std::string_view kSearchSalesColumns =
    "SELECT s.id, s.sequence_number, s.timestamp, s.total_amount, s.transaction_type, "
    "json_object('id', u.id, 'name', u.name), json_object('id', c.id, 'name', c.sequence_number), "
    "CASE WHEN cu.id IS NULL THEN NULL ELSE json_object('id', cu.id, 'name', "
    "trim(COALESCE(cu.given_name, '') || ' ' || COALESCE(cu.family_name, ''))) END, "
    "COALESCE((SELECT SUM(si.quantity) FROM sale_items si WHERE si.sale_id = s.id), 0.0) ";
inline constexpr std::string_view kSearchSalesJoins =
    "CROSS JOIN users u ON u.id = s.cashier_id CROSS JOIN closures c ON c.id = s.closure_id "
    "LEFT JOIN customers cu ON cu.id = s.customer_id ";
inline const std::string kSearchSalesConditions =
    "WHERE (COALESCE(?1, '') = '' OR c.sequence_number LIKE UPPER(?1) OR s.sequence_number LIKE UPPER(?1)) "
    "AND (COALESCE(?2, '') = '' OR " +
    instant_at_or_after_sql("s.timestamp", "?2") +
    ") "
    "AND (COALESCE(?3, '') = '' OR " +
    instant_before_sql("s.timestamp", "?3") +
    ") "
    "AND (COALESCE(?4, '') = '' OR u.id = ?4) "
    "AND (COALESCE(?5, '') = '' OR s.customer_id = ?5) "
    "AND (?6 IS NULL OR s.timestamp < ?6 OR (s.timestamp = ?6 AND s.id < ?7)) "
    "ORDER BY s.timestamp DESC, s.id DESC LIMIT ?8";

// The page along the time index, newest first: it stops after ?8 rows that pass. The sales are
// the outer loop and walk that index whatever statistics the database holds (with them the
// planner would start from the five cashiers and sort every sale each of them made).
inline const std::string kSearchSalesSql = std::string(kSearchSalesColumns) +
                                           "FROM sales s INDEXED BY idx_sales_timestamp " +
                                           std::string(kSearchSalesJoins) + kSearchSalesConditions;

// A text with a run of this many characters other than the wildcards is looked up in the
// trigram index of the sale numbers first.
inline constexpr std::size_t kNumberLookupRun = 3;
// Up to this many candidate sales are tested one by one; a text held by more numbers (a
// prefix, a year) is searched for along the time index, which meets a page of them soon.
inline constexpr std::int64_t kNumberLookupMaxCandidates = 2000;
// The page among candidates: the rowids of ?9 (a JSON array) and the sales of every shift whose
// number matches ?1. They hold every sale the text condition passes, so the same conditions and
// order give the same page as the walk above. There are never more than twice
// kNumberLookupMaxCandidates of them (candidate_sales gives up beyond that many of either
// kind); saying so keeps the planner, with statistics, from taking the list for a long one
// and building a Bloom filter over the sales for it, which reads every sale.
inline const std::string kSearchSalesAmongSql =
    "WITH candidate(r) AS (SELECT value FROM json_each(?9) UNION "
    "SELECT cs.rowid FROM closures cc CROSS JOIN sales cs ON cs.closure_id = cc.id "
    "WHERE cc.sequence_number LIKE UPPER(?1) LIMIT " +
    std::to_string(2 * kNumberLookupMaxCandidates) + ") " + std::string(kSearchSalesColumns) +
    "FROM candidate CROSS JOIN sales s ON s.rowid = candidate.r " + std::string(kSearchSalesJoins) +
    kSearchSalesConditions;

// ?1 the pattern, ?2 the most rowids to return: the sales whose own number may match.
inline constexpr std::string_view kSaleNumberCandidatesSql =
    "SELECT rowid FROM sales_number_search WHERE sequence_number LIKE ?1 LIMIT ?2";
// ?1 the pattern, ?2 the most to count: the sales of the shifts whose number matches.
inline constexpr std::string_view kShiftSalesCountSql =
    "SELECT count(*) FROM (SELECT 1 FROM closures cc CROSS JOIN sales cs ON cs.closure_id = cc.id "
    "WHERE cc.sequence_number LIKE UPPER(?1) LIMIT ?2)";

// The rowids of the sales whose own number may match `pattern` (a JSON array for ?9 of the
// statement among candidates), or none when the text is too short for the number index or the
// sales it may match, by their own or their shift's number, are too many to test one by one.
std::optional<std::string> candidate_sales(db::Connection& conn, const std::string& pattern);

SaleSearch search_sales(AppState& state, const SaleSearchQuery& filter, const std::optional<std::string>& cursor,
                        std::int64_t limit);

}  // namespace pos::sales
