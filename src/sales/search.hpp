#pragma once
// The sale history: finished sales and refunds newest first, a page at a time, by the text of
// the sale's or its shift's number, a time range, the cashier and the customer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sales/types.hpp"

namespace pos {
class AppState;
}

namespace pos::sales {

// ?1 pattern, ?2 from (inclusive), ?3 to (exclusive), ?4 cashier, ?5 customer, ?6/?7 the
// cursor's time and id, ?8 rows to fetch. A filter is off when its parameter is NULL or "".
// Times compare as text.
inline constexpr std::string_view kSearchSalesSql =
    "SELECT s.id, s.sequence_number, s.timestamp, s.total_amount, s.transaction_type, "
    "json_object('id', u.id, 'name', u.name), json_object('id', c.id, 'name', c.sequence_number), "
    "CASE WHEN cu.id IS NULL THEN NULL ELSE json_object('id', cu.id, 'name', "
    "trim(COALESCE(cu.given_name, '') || ' ' || COALESCE(cu.family_name, ''))) END, "
    "COALESCE((SELECT SUM(si.quantity) FROM sale_items si WHERE si.sale_id = s.id), 0.0) "
    "FROM sales s JOIN users u ON u.id = s.cashier_id JOIN closures c ON c.id = s.closure_id "
    "LEFT JOIN customers cu ON cu.id = s.customer_id "
    "WHERE (COALESCE(?1, '') = '' OR c.sequence_number LIKE UPPER(?1) OR s.sequence_number LIKE UPPER(?1)) "
    "AND (COALESCE(?2, '') = '' OR s.timestamp >= ?2) "
    "AND (COALESCE(?3, '') = '' OR s.timestamp < ?3) "
    "AND (COALESCE(?4, '') = '' OR u.id = ?4) "
    "AND (COALESCE(?5, '') = '' OR s.customer_id = ?5) "
    "AND (?6 IS NULL OR s.timestamp < ?6 OR (s.timestamp = ?6 AND s.id < ?7)) "
    "ORDER BY s.timestamp DESC, s.id DESC LIMIT ?8";

SaleSearch search_sales(AppState& state, const SaleSearchQuery& filter, const std::optional<std::string>& cursor,
                        std::int64_t limit);

}  // namespace pos::sales
