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

SaleSearch search_sales(AppState& state, const SaleSearchQuery& filter, const std::optional<std::string>& cursor,
                        std::int64_t limit) {
    SaleSearch page;
    const auto fetch = rows_to_fetch(limit);
    if (!fetch) return page;
    const PageCursor at = parse_keyset_cursor(cursor);
    auto pool = state.db_pool();
    page.items =
        pool->all<SaleSearchItem>(kSearchSalesSql, closures::search_pattern(filter.query), filter.dateFrom,
                                  filter.dateTo, filter.cashier, filter.customer, at.time_text(), at.id, *fetch);
    page.nextCursor = take_page(page.items, limit,
                                [](const SaleSearchItem& row) { return keyset_cursor(row.timestamp, row.id.value); });
    return page;
}

}  // namespace pos::sales
