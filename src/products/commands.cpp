/*
 * Creates, changes, archives and finds products, whose three types (goods, services and vouchers)
 * share one table and differ in its type column. A write runs one statement on the pool and then
 * logs an audit entry. The reads take their SQL and row decoding largely from the query helpers
 * and turn the rows into products. A search builds its statement from the filter and pages by
 * offset, while a lookup by code picks an indexed or a scanning statement by the length of the
 * code. Nothing is kept between calls except a few constant SQL texts.
 */
#include "products/commands.hpp"

#include <algorithm>
#include <limits>

#include "audit/audit.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"
#include "db/unicode_lower.hpp"
#include "models/page_cursor.hpp"
#include "models/sql_types.hpp"
#include "products/queries.hpp"
#include "state/app_state.hpp"

namespace pos::products {

namespace {

// An absent value becomes an explicit JSON null, so the audit entry has its "sku" key either way.
nlohmann::json optional_text(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json updated_details(const std::string& name, std::int64_t price_gross, const ProductId& id) {
    return {{"name", name}, {"priceGross", price_gross}, {"productId", id.value}};
}

// A variable-price voucher product has no value of its own until it is sold.
std::int64_t stored_voucher_price(const CreateVoucherDto& data) {
    // With isVariablePrice set, a received price of 5000 is stored as 0.
    return data.isVariablePrice ? 0 : data.priceGross.minor;
}

}  // namespace

// The id is made here and is not handed back to the caller. unicode_nfc brings the name to
// composed form, so that the same letters typed as base plus accent are stored alike.
void add_goods(AppState& state, const CreateGoodsDto& data) {
    auto pool = state.db_pool();
    pool->exec(
        "INSERT INTO products (id, name, price_gross, type, tax_id, category_id, priority, plu, sku, ean, "
        "is_archived) VALUES (:id, unicode_nfc(:name), :price_gross, 'GOODS', :tax_id, :category_id, :priority, :plu, "
        ":sku, "
        ":ean, 0)",
        db::arg(":id", new_id()), db::arg(":name", data.name), db::arg(":price_gross", data.priceGross),
        db::arg(":tax_id", data.taxId), db::arg(":category_id", data.categoryId), db::arg(":priority", data.priority),
        db::arg(":plu", data.plu), db::arg(":sku", data.sku), db::arg(":ean", data.ean));
    // The name is logged as received, before unicode_nfc changed it in the statement.
    audit::log_audit(state, "PRODUCT_CREATED", audit::Severity::Info,
                     {{"name", data.name}, {"priceGross", data.priceGross}, {"sku", optional_text(data.sku)}});
}

// The listed columns are all replaced from data, not merged with the row, so a caller must send
// the unchanged values as well.
void update_goods(AppState& state, const ProductId& id, const CreateGoodsDto& data) {
    auto pool = state.db_pool();
    // Only the id is matched: an archived product stays archived, another type keeps its type.
    pool->exec(
        "UPDATE products SET name = unicode_nfc(:name), price_gross = :price_gross, tax_id = :tax_id, category_id = "
        ":category_id, "
        "priority = :priority, plu = :plu, sku = :sku, ean = :ean WHERE id = :id",
        db::arg(":name", data.name), db::arg(":price_gross", data.priceGross), db::arg(":tax_id", data.taxId),
        db::arg(":category_id", data.categoryId), db::arg(":priority", data.priority), db::arg(":plu", data.plu),
        db::arg(":sku", data.sku), db::arg(":ean", data.ean), db::arg(":id", id));
    audit::log_audit(state, "PRODUCT_UPDATED", audit::Severity::Info,
                     updated_details(data.name, data.priceGross.minor, id));
}

// A service is inserted without plu, sku and ean, which are left to the defaults of the table.
void add_service(AppState& state, const CreateServiceDto& data) {
    auto pool = state.db_pool();
    pool->exec(
        "INSERT INTO products (id, name, price_gross, type, tax_id, category_id, priority, is_archived) "
        "VALUES (:id, unicode_nfc(:name), :price_gross, 'SERVICE', :tax_id, :category_id, :priority, 0)",
        db::arg(":id", new_id()), db::arg(":name", data.name), db::arg(":price_gross", data.priceGross),
        db::arg(":tax_id", data.taxId), db::arg(":category_id", data.categoryId), db::arg(":priority", data.priority));
    audit::log_audit(state, "PRODUCT_CREATED", audit::Severity::Info,
                     {{"name", data.name}, {"priceGross", data.priceGross}});
}

// The code columns are not in the statement, so whatever the row holds there survives the update.
void update_service(AppState& state, const ProductId& id, const CreateServiceDto& data) {
    auto pool = state.db_pool();
    pool->exec(
        "UPDATE products SET name = unicode_nfc(:name), price_gross = :price_gross, tax_id = :tax_id, category_id = "
        ":category_id, "
        "priority = :priority WHERE id = :id",
        db::arg(":name", data.name), db::arg(":price_gross", data.priceGross), db::arg(":tax_id", data.taxId),
        db::arg(":category_id", data.categoryId), db::arg(":priority", data.priority), db::arg(":id", id));
    audit::log_audit(state, "PRODUCT_UPDATED", audit::Severity::Info,
                     updated_details(data.name, data.priceGross.minor, id));
}

void add_voucher(AppState& state, const CreateVoucherDto& data) {
    auto pool = state.db_pool();
    pool->exec(
        "INSERT INTO products (id, name, price_gross, type, tax_id, category_id, priority, is_variable_price, "
        "is_archived) VALUES (:id, unicode_nfc(:name), :price_gross, 'VOUCHER', :tax_id, :category_id, :priority, "
        ":is_variable_price, 0)",
        db::arg(":id", new_id()), db::arg(":name", data.name), db::arg(":price_gross", stored_voucher_price(data)),
        db::arg(":tax_id", data.taxId), db::arg(":category_id", data.categoryId), db::arg(":priority", data.priority),
        db::arg(":is_variable_price", data.isVariablePrice));
    // The price as received, also when 0 was stored.
    audit::log_audit(state, "PRODUCT_CREATED", audit::Severity::Info,
                     {{"name", data.name}, {"priceGross", data.priceGross}});
}

// Switching a voucher to a variable price overwrites the stored price with 0. The old value is
// then gone from the row, so switching back needs the price in data again.
void update_voucher(AppState& state, const ProductId& id, const CreateVoucherDto& data) {
    auto pool = state.db_pool();
    pool->exec(
        "UPDATE products SET name = unicode_nfc(:name), price_gross = :price_gross, tax_id = :tax_id, category_id = "
        ":category_id, "
        "priority = :priority, is_variable_price = :is_variable_price WHERE id = :id",
        db::arg(":name", data.name), db::arg(":price_gross", stored_voucher_price(data)),
        db::arg(":tax_id", data.taxId), db::arg(":category_id", data.categoryId), db::arg(":priority", data.priority),
        db::arg(":is_variable_price", data.isVariablePrice), db::arg(":id", id));
    // As on creation, the entry holds the received price: 5000 with isVariablePrice set is logged
    // as 5000 though the row has 0.
    audit::log_audit(state, "PRODUCT_UPDATED", audit::Severity::Info,
                     updated_details(data.name, data.priceGross.minor, id));
}

// The row stays in the table, so find_product still returns it by id, while the voucher selection
// leaves it out. Archiving again stores the same value but adds another audit entry. The severity
// is Warn, where the other writes here use Info.
void archive_product(AppState& state, const ProductId& id) {
    auto pool = state.db_pool();
    pool->exec("UPDATE products SET is_archived = 1 WHERE id = ?", id);
    audit::log_audit(state, "PRODUCT_ARCHIVED", audit::Severity::Warn, {{"productId", id.value}});
}

ProductPage search_products(AppState& state, const ProductSearchQuery& filter, const std::optional<std::string>& cursor,
                            std::int64_t limit) {
    const std::int64_t offset = parse_offset_cursor(cursor);
    auto pool = state.db_pool();
    ProductPage page;
    // A limit below 1 is an empty last page; asking the database for limit + 1 <= 0 rows would
    // either return nothing or, for -1, everything.
    auto fetch = rows_to_fetch(limit);
    if (!fetch) return page;

    TextCondition text = TextCondition::None;
    std::string pattern;
    // An absent query and an empty one both mean no text condition; the pattern then stays empty
    // but is bound all the same.
    if (filter.query && !filter.query->empty()) {
        text = is_code_query(*filter.query) ? TextCondition::NameOrCodes : TextCondition::NameOnly;
        // The query's own "%" and "_" stay wildcards.
        pattern = "%" + db::unicode_lower(*filter.query) + "%";
    }
    const bool show_archived = filter.showArchived.value_or(false);
    // Stands in for an absent sort, so that search_sql gets a list in either case.
    const std::vector<ProductSort> no_sort;

    std::vector<ProductRow> rows;
    {
        // The block ends the life of the connection and the statement before the page is put
        // together.
        auto conn = pool->acquire();
        // A scanned or typed code: the products holding it, when they are few, are the only
        // ones the search needs to test.
        std::optional<std::string> candidates;
        if (text == TextCondition::NameOrCodes && filter.query->size() >= kCodeLookupMinLength)
            candidates = code_candidates(*conn, *filter.query);
        // The text of the statement and the bindings below must agree: 1 is the pattern, 2 the row
        // count, 3 the offset. Parameter 4 is bound only when candidates has a value, which is the
        // same condition that search_sql is told here.
        const std::string sql =
            search_sql(text, show_archived, filter.sort ? *filter.sort : no_sort, candidates.has_value());
        auto statement = conn->prepare(sql);
        statement.bind(1, pattern);
        statement.bind(2, *fetch);
        statement.bind(3, offset);
        if (candidates) statement.bind(4, *candidates);
        while (statement.step()) rows.push_back(decode_product_row(statement.row()));
    }
    // One row more than the limit was asked for, and that surplus row shows that another page
    // follows. The cursor is made from offset and limit alone, so the lambda ignores its row.
    // Products added or removed between two calls can therefore shift rows from one page to
    // another. This must run before the items are filled.
    page.nextCursor = take_page(rows, limit, [&](const ProductRow&) { return next_offset_cursor(offset, limit); });
    page.items.reserve(rows.size());
    for (auto& row : rows) page.items.push_back(product_from_row(std::move(row)));
    return page;
}

// Archived products are found too, since the id is the only condition. An unknown id gives no
// value.
std::optional<Product> find_product(AppState& state, const ProductId& id) {
    auto pool = state.db_pool();
    static const std::string sql = "SELECT " + std::string(kProductColumns) + " FROM products WHERE id = ?";
    auto row = pool->optional<db::Row>(sql, id);
    if (!row) return std::nullopt;
    return product_from_row(decode_product_row_by_position(*row));
}

// Returns a list because several products may hold the same code; both statements cap it at
// kCodeMatchesListed.
std::vector<Product> find_products_by_code(AppState& state, const std::string& code) {
    std::vector<Product> found;
    // Codes may be stored empty; an empty scan is no code of any product.
    if (code.empty()) return found;
    static const std::string indexed_lookup = code_lookup_sql(true);
    static const std::string scanned_lookup = code_lookup_sql(false);
    // The index's runs are of three characters, not bytes: "Č1" is three bytes and no run.
    const auto characters = static_cast<std::size_t>(
        std::count_if(code.begin(), code.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    auto pool = state.db_pool();
    // A code with too few characters has no run to look up in the index, so it goes to the
    // scanning statement, which takes no :phrase. "Č1" counts as two: its bytes are C4 8C 31, and
    // 8C is a continuation byte (8C & C0 is 80) that is not counted.
    const auto rows =
        characters >= kCodeLookupMinLength
            ? pool->all<db::Row>(indexed_lookup, db::arg(":phrase", code_phrase_expression(code)),
                                 db::arg(":code", code), db::arg(":limit", kCodeMatchesListed))
            : pool->all<db::Row>(scanned_lookup, db::arg(":code", code), db::arg(":limit", kCodeMatchesListed));
    found.reserve(rows.size());
    for (const auto& row : rows) found.push_back(product_from_row(decode_product_row(row)));
    return found;
}

// Vouchers with a variable price are listed as well, because the condition looks only at the type
// and the archive flag.
std::vector<IdNameRef<ProductId>> get_voucher_products_for_select(AppState& state) {
    auto pool = state.db_pool();
    auto rows = pool->all<std::tuple<ProductId, std::string>>(
        "SELECT id, name FROM products WHERE type = 'VOUCHER' AND is_archived = 0 ORDER BY name");
    std::vector<IdNameRef<ProductId>> refs;
    refs.reserve(rows.size());
    // The loop takes the rows by reference and moves their texts out, so rows must not be read
    // afterwards.
    for (auto& [id, name] : rows) refs.push_back({std::move(id), std::move(name)});
    return refs;
}

}  // namespace pos::products
