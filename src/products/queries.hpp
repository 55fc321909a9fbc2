#pragma once
// How product rows are read and how the catalogue search is put together. Shared by the
// commands and their tests; not part of any other area's interface.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "models/enums.hpp"
#include "products/types.hpp"

namespace pos::products {

// One row of `products` as the queries select it (`type` under the name `product_type`).
struct ProductRow {
    ProductId id;
    std::string name;
    ProductType product_type{};
    std::int64_t price_gross = 0;
    TaxId tax_id;
    std::optional<CategoryId> category_id;
    std::optional<std::int64_t> priority;
    std::optional<std::string> plu;
    std::optional<std::string> sku;
    std::optional<std::string> ean;
    bool is_variable_price = false;
    bool is_archived = false;
};

// The twelve columns in the order every product query selects them.
// The id and the type are named by their table: json_each, which the search among candidates
// joins, has columns of those names too.
inline constexpr std::string_view kProductColumns =
    "products.id AS id, name, price_gross, products.type AS product_type, tax_id, category_id, priority, plu, sku, "
    "ean, is_variable_price, is_archived";

// Reads the columns by name (a failure names the column in double quotes), the first failing
// column stopping the row.
ProductRow decode_product_row(const db::Row& row);
// The same columns read by position in kProductColumns order (a failure names the position).
ProductRow decode_product_row_by_position(const db::Row& row);

// The reply record of the row's type: a service and a voucher product show no shop codes,
// goods no variable-price flag.
Product product_from_row(ProductRow row);

// A query of ASCII digits alone is also looked up among the shop codes.
bool is_code_query(std::string_view query);

enum class TextCondition { None, NameOnly, NameOrCodes };

// The search statement. Parameters: ?1 the LIKE pattern (bound even when unused), ?2 the row
// count, ?3 the offset. The ORDER BY is made of fixed column names only; an empty sort list
// orders by name. `among_candidates`: the rows tested are only those whose rowids ?4 lists (a
// JSON array), a superset of the matches found by the code search below; the same condition
// and order then give the same page as the whole table.
std::string search_sql(TextCondition text, bool show_archived, const std::vector<ProductSort>& sort,
                       bool among_candidates = false);

// A code query this long is looked up in the trigram index of names and codes first: each of
// its runs of three digits is an entry there.
inline constexpr std::size_t kCodeLookupMinLength = 3;
// Up to this many products found by the index are tested one by one; a code held by more (a
// common prefix) is searched for along the sort order's index, which meets a page of them
// soon. Testing a thousand listed rows costs about what walking to a page of a code held by
// a thousand of 200,000 products does.
inline constexpr std::int64_t kCodeLookupMaxCandidates = 1000;
// The index's expression for the products holding `code` (digits only, at least
// kCodeLookupMinLength of them): every such product matches it, and few others do. Only
// digits enter it, and digits have no case.
std::string code_match_expression(std::string_view code);
// More products holding one scanned code than the register lists are none of a shop's.
inline constexpr std::int64_t kCodeMatchesListed = 50;
// The index's expression for the products whose codes contain `code` as typed (any
// characters, at least kCodeLookupMinLength of them): a phrase over the three code columns.
std::string code_phrase_expression(std::string_view code);
// The active products whose EAN, PLU or SKU is :code, in the register's order, at most :limit.
// Indexed: only among the products the index finds for :phrase (code_phrase_expression), which
// hold every product whose codes contain :code; otherwise every row is tested (a code shorter
// than the index's runs).
std::string code_lookup_sql(bool indexed);
// ?1 the code's expression, ?2 the most rowids to return.
inline constexpr std::string_view kCodeCandidatesSql =
    "SELECT rowid FROM products_code_search WHERE products_code_search MATCH ?1 LIMIT ?2";
// The rowids the index finds for `code` as a JSON array (?4 of the search among candidates),
// or none when they are more than kCodeLookupMaxCandidates.
std::optional<std::string> code_candidates(db::Connection& conn, std::string_view code);

}  // namespace pos::products
