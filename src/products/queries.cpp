#include "products/queries.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "models/sql_types.hpp"

namespace pos::products {

namespace {

// Reads the row's columns in the fixed order through `get(name, position)`; each column is read
// before the next, so the first bad column is the one reported.
template <class Get>
ProductRow read_columns(Get&& get) {
    ProductRow r;
    r.id = get.template operator()<ProductId>("id", 0);
    r.name = get.template operator()<std::string>("name", 1);
    r.product_type = get.template operator()<ProductType>("product_type", 3);
    r.price_gross = get.template operator()<std::int64_t>("price_gross", 2);
    r.tax_id = get.template operator()<TaxId>("tax_id", 4);
    r.category_id = get.template operator()<std::optional<CategoryId>>("category_id", 5);
    r.priority = get.template operator()<std::optional<std::int64_t>>("priority", 6);
    r.plu = get.template operator()<std::optional<std::string>>("plu", 7);
    r.sku = get.template operator()<std::optional<std::string>>("sku", 8);
    r.ean = get.template operator()<std::optional<std::string>>("ean", 9);
    r.is_variable_price = get.template operator()<bool>("is_variable_price", 10);
    r.is_archived = get.template operator()<bool>("is_archived", 11);
    return r;
}

}  // namespace

ProductRow decode_product_row(const db::Row& row) {
    return read_columns([&]<class T>(std::string_view name, int) { return row.get<T>(name); });
}

ProductRow decode_product_row_by_position(const db::Row& row) {
    return read_columns([&]<class T>(std::string_view, int position) { return row.get<T>(position); });
}

Product product_from_row(ProductRow r) {
    switch (r.product_type) {
        case ProductType::Goods:
            return ProductGoods{std::move(r.id),          std::move(r.name), r.price_gross,    std::move(r.tax_id),
                                std::move(r.category_id), r.priority,        std::move(r.plu), std::move(r.sku),
                                std::move(r.ean),         r.is_archived};
        case ProductType::Service:
            return ProductService{std::move(r.id),          std::move(r.name), r.price_gross, std::move(r.tax_id),
                                  std::move(r.category_id), r.priority,        r.is_archived};
        case ProductType::Voucher:
            return ProductVoucher{std::move(r.id), std::move(r.name),   r.price_gross,       std::move(r.category_id),
                                  r.priority,      std::move(r.tax_id), r.is_variable_price, r.is_archived};
    }
    return ProductService{std::move(r.id),          std::move(r.name), r.price_gross, std::move(r.tax_id),
                          std::move(r.category_id), r.priority,        r.is_archived};
}

bool is_code_query(std::string_view query) {
    if (query.empty()) return false;
    for (char c : query)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string code_match_expression(std::string_view code) {
    // A short code is looked up as a phrase: its runs of three digits, in their order. A
    // longer one by its last six digits, as two runs that must both be there: each run the
    // index is asked for is a list it reads whole, and the first digits of a code are its
    // least telling (an EAN's country and maker prefix is held by thousands of products),
    // its last its most. Every product holding the code holds both runs; the search tests
    // its own condition on the few that hold them without it.
    constexpr std::size_t kRun = 3;
    if (code.size() <= 2 * kRun) return "\"" + std::string(code) + "\"";
    const std::string_view tail = code.substr(code.size() - 2 * kRun);
    return "\"" + std::string(tail.substr(0, kRun)) + "\" AND \"" + std::string(tail.substr(kRun)) + "\"";
}

std::string code_phrase_expression(std::string_view code) {
    // Inside an FTS5 string a double quote is written twice; nothing else is special there.
    std::string phrase = "{sku ean plu} : \"";
    for (char c : code) {
        if (c == '"') phrase += '"';
        phrase += c;
    }
    return phrase + "\"";
}

std::string code_lookup_sql(bool indexed) {
    const std::string match =
        " AND +is_archived = 0 AND (ean = :code OR plu = :code OR sku = :code)"
        " ORDER BY priority DESC, name ASC, rowid LIMIT :limit";
    if (!indexed) return "SELECT " + std::string(kProductColumns) + " FROM products WHERE 1 = 1" + match;
    return "SELECT " + std::string(kProductColumns) +
           " FROM products WHERE rowid IN (SELECT rowid FROM products_code_search WHERE products_code_search MATCH "
           ":phrase)" +
           match;
}

std::optional<std::string> code_candidates(db::Connection& conn, std::string_view code) {
    auto rowids = conn.all<std::int64_t>(kCodeCandidatesSql, code_match_expression(code), kCodeLookupMaxCandidates + 1);
    if (static_cast<std::int64_t>(rowids.size()) > kCodeLookupMaxCandidates) return std::nullopt;
    std::string list = "[";
    for (std::size_t i = 0; i < rowids.size(); ++i) list += (i ? "," : "") + std::to_string(rowids[i]);
    return list + "]";
}

std::string search_sql(TextCondition text, bool show_archived, const std::vector<ProductSort>& sort,
                       bool among_candidates) {
    // A field already sorted on cannot decide between rows again: later repeats are dropped,
    // which keeps the ordering and bounds the number of distinct statements.
    std::string order;
    std::array<bool, 3> used{};
    int sort_count = 0;
    for (const auto& key : sort) {
        auto index = static_cast<std::size_t>(key.field);
        if (index >= used.size() || used[index]) continue;
        used[index] = true;
        ++sort_count;
        order += sort_column(key.field);
        order += ' ';
        order += sort_keyword(key.direction);
        order += ", ";
    }
    if (order.empty()) order = "name ASC, ";
    // Priority alone with no text: the index on "+priority" of that direction holds the rows
    // in exactly this order. Unary + changes neither the value nor its order.
    const bool priority_alone = sort_count == 1 && used[static_cast<std::size_t>(ProductSortField::Priority)];
    if (text == TextCondition::None && priority_alone) order.insert(0, "+");

    // The pattern is lowered with the full Unicode mapping, and so is the name it is tested on:
    // name_lower, kept by the database on every write of a name (unicode_lower, a function of
    // every connection) and held by the search indexes. SQLite's lower() and LIKE fold ASCII
    // letters only, and "Čaj" would never meet "čaj". A code query is all digits, which no
    // lowering changes, so there the name is tested as stored; a NULL code needs no COALESCE
    // either: NULL LIKE p is NULL, which fails the OR exactly like '' LIKE '%digits%' does.
    std::string condition;
    switch (text) {
        case TextCondition::None: break;
        case TextCondition::NameOnly: condition += " AND name_lower LIKE ?1"; break;
        case TextCondition::NameOrCodes:
            condition += " AND (name LIKE ?1 OR sku LIKE ?1 OR ean LIKE ?1 OR plu LIKE ?1)";
            break;
    }
    // Written as the search indexes' own condition, so the planner may use them; the "+" also
    // keeps it off idx_products_is_archived, whose walk over nearly every row costs more than
    // the scan it replaces.
    if (!show_archived) condition += " AND +is_archived = 0";

    // Among candidates the listed rows are few: each is read whole, tested and sorted. The join
    // order is written out, so that the planner, with or without statistics, tests the listed
    // rows alone instead of walking an index in the sort order.
    if (among_candidates)
        return "SELECT " + std::string(kProductColumns) +
               " FROM json_each(?4) AS candidate CROSS JOIN products ON products.rowid = candidate.value WHERE 1 = 1" +
               condition + " ORDER BY " + order + "products.rowid LIMIT ?2 OFFSET ?3";

    // Over the whole catalogue the page is chosen first, by row number alone, so the text tests,
    // the order and the skipped rows all stay inside an index that holds the tested columns (see
    // the search indexes); only the rows of the page itself are then read whole. Rows equal in
    // every sort key come in row order, the order in which a scan of the table meets them,
    // whichever index serves the page.
    std::string sql = "WITH page AS (SELECT rowid AS r FROM products WHERE 1 = 1" + condition + " ORDER BY " + order +
                      "rowid LIMIT ?2 OFFSET ?3) SELECT ";
    sql += kProductColumns;
    sql += " FROM page JOIN products ON products.rowid = page.r ORDER BY " + order + "products.rowid";
    return sql;
}

}  // namespace pos::products
