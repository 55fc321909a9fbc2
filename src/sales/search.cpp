#include "sales/search.hpp"

#include "closures/queries.hpp"
#include "db/db.hpp"
#include "models/page_cursor.hpp"
#include "models/sql_types.hpp"
#include "state/app_state.hpp"

template <>
struct pos::db::FromRow<pos::sales::SaleSearchItem> {
    static pos::sales::SaleSearchItem read(const Row& r) {
        return {r.get<SaleId>(0),
                r.get<std::string>(1),
                r.get<Time>(2),
                r.get<std::int64_t>(3),
                r.get<TransactionType>(4),
                r.get<IdNameRef<UserId>>(5),
                r.get<IdNameRef<ClosureId>>(6),
                r.get<std::optional<IdNameRef<CustomerId>>>(7),
                r.get<double>(8)};
    }
};

namespace pos::sales {

namespace {

bool has_literal_run(const std::string& text, std::size_t run) {
    std::size_t length = 0;
    for (char ch : text) {
        length = ch == '%' || ch == '_' ? 0 : length + 1;
        if (length >= run) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> candidate_sales(db::Connection& conn, const std::string& pattern) {
    if (!has_literal_run(pattern, kNumberLookupRun)) return std::nullopt;
    if (conn.one<std::int64_t>(kShiftSalesCountSql, pattern, kNumberLookupMaxCandidates + 1) >
        kNumberLookupMaxCandidates)
        return std::nullopt;
    auto rowids = conn.all<std::int64_t>(kSaleNumberCandidatesSql, pattern, kNumberLookupMaxCandidates + 1);
    if (static_cast<std::int64_t>(rowids.size()) > kNumberLookupMaxCandidates) return std::nullopt;
    std::string list = "[";
    for (std::size_t i = 0; i < rowids.size(); ++i) list += (i ? "," : "") + std::to_string(rowids[i]);
    return list + "]";
}

SaleSearch search_sales(AppState& state, const SaleSearchQuery& filter, const std::optional<std::string>& cursor,
                        std::int64_t limit) {
    SaleSearch page;
    const auto fetch = rows_to_fetch(limit);
    if (!fetch) return page;
    const PageCursor at = parse_keyset_cursor(cursor);
    const auto pattern = closures::search_pattern(filter.query);
    auto pool = state.db_pool();
    auto conn = pool->acquire();
    // A receipt's or a shift's number typed in full matches a handful of sales among years of
    // them: those are found through the number index and the shift's sales instead of walking
    // the history until a page of matches has passed.
    const auto candidates = pattern ? candidate_sales(*conn, *pattern) : std::nullopt;
    if (candidates)
        page.items =
            conn->all<SaleSearchItem>(kSearchSalesAmongSql, pattern, filter.dateFrom, filter.dateTo, filter.cashier,
                                      filter.customer, at.time_text(), at.id, *fetch, *candidates);
    else
        page.items = conn->all<SaleSearchItem>(kSearchSalesSql, pattern, filter.dateFrom, filter.dateTo, filter.cashier,
                                               filter.customer, at.time_text(), at.id, *fetch);
    page.nextCursor = take_page(page.items, limit,
                                [](const SaleSearchItem& row) { return keyset_cursor(row.timestamp, row.id.value); });
    return page;
}

}  // namespace pos::sales
