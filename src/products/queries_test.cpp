// The pieces the product queries are made of: the offset cursor, the code-query rule,
// the ORDER BY built from the sort enumeration, and the reply record of each row type.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db.hpp"
#include "db/unicode_lower.hpp"
#include "models/page_cursor.hpp"
#include "products/queries.hpp"
#include "support/temp_db.hpp"
#include "wire/record.hpp"

namespace pos::products {
namespace {

struct CursorCase {
    std::optional<std::string> cursor;
    std::int64_t offset;
};

TEST(ParseOffsetCursor, StrictDecimalElseFirstPage) {
    const std::vector<CursorCase> cases = {
        {std::nullopt, 0},
        {"0", 0},
        {"2", 2},
        {"+2", 2},
        {"0050", 50},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 0},  // out of range
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"abc", 0},
        {"1.5", 0},
        {" 2", 0},
        {"2 ", 0},
        {"2a", 0},
        {"++2", 0},
        {"0x10", 0},
        {"٣", 0},  // a digit, but not an ASCII one
        // A negative offset skips nothing: it must not make the next cursor point before row 0.
        {"-2", 0},
        {"-9223372036854775808", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_offset_cursor(c.cursor), c.offset) << (c.cursor ? "\"" + *c.cursor + "\"" : "null");
}

TEST(IsCodeQuery, AsciiDigitsOnly) {
    EXPECT_TRUE(is_code_query("0123"));
    EXPECT_TRUE(is_code_query("7"));
    for (const char* text : {"", "12a", "a12", "12 3", " 123", "+12", "1.5", "１２", "٣"})
        EXPECT_FALSE(is_code_query(text)) << text;
}

TEST(SearchSql, OrderByFromTheEnumerationOnly) {
    using F = ProductSortField;
    using D = SortDirection;
    struct Case {
        std::vector<ProductSort> sort;
        std::string order_by;
    };
    const std::vector<Case> cases = {
        {{}, "name ASC"},
        {{{F::Priority, D::Desc}, {F::Name, D::Asc}}, "priority DESC, name ASC"},
        {{{F::PriceGross, D::Asc}}, "price_gross ASC"},
        // A repeated field cannot decide between rows its first use found equal.
        {{{F::Priority, D::Asc}, {F::Priority, D::Desc}, {F::Name, D::Desc}}, "priority ASC, name DESC"},
        {{{F::Name, D::Desc}, {F::PriceGross, D::Desc}, {F::Priority, D::Asc}, {F::Name, D::Asc}},
         "name DESC, price_gross DESC, priority ASC"},
    };
    for (const auto& c : cases) {
        std::string sql = search_sql(TextCondition::None, true, c.sort);
        // Ties in every key come in row order; the page's rows are then put in the same order.
        EXPECT_NE(sql.find(" ORDER BY " + c.order_by + ", rowid LIMIT ?2 OFFSET ?3"), std::string::npos) << sql;
        EXPECT_NE(sql.find(" ORDER BY " + c.order_by + ", products.rowid"), std::string::npos) << sql;
    }
}

TEST(SearchSql, ConditionsPerQueryKind) {
    std::string none = search_sql(TextCondition::None, false, {});
    EXPECT_EQ(none.find("LIKE"), std::string::npos);
    EXPECT_NE(none.find("+is_archived = 0"), std::string::npos);
    EXPECT_EQ(search_sql(TextCondition::None, true, {}).find("is_archived = 0"), std::string::npos);
    std::string names = search_sql(TextCondition::NameOnly, false, {});
    EXPECT_NE(names.find("name_lower LIKE ?1 AND"), std::string::npos) << names;
    EXPECT_EQ(names.find("sku"), names.find("sku, ean"));  // only in the column list
    EXPECT_NE(names.find("ORDER BY name ASC"), std::string::npos) << names;
    std::string codes = search_sql(TextCondition::NameOrCodes, false, {});
    EXPECT_NE(codes.find("(name LIKE ?1 OR sku LIKE ?1 OR ean LIKE ?1 OR plu LIKE ?1)"), std::string::npos) << codes;
    EXPECT_NE(codes.find("ORDER BY name ASC, rowid"), std::string::npos) << codes;
    // Priority alone names its own row-ordered index, but only where no text is tested.
    std::vector<ProductSort> by_priority = {{ProductSortField::Priority, SortDirection::Desc}};
    EXPECT_NE(search_sql(TextCondition::NameOrCodes, true, by_priority).find("ORDER BY priority DESC, rowid"),
              std::string::npos);
    EXPECT_NE(search_sql(TextCondition::None, false, by_priority).find("ORDER BY +priority DESC, rowid"),
              std::string::npos);
    by_priority.push_back({ProductSortField::Name, SortDirection::Asc});
    EXPECT_NE(search_sql(TextCondition::None, false, by_priority).find("ORDER BY priority DESC, name ASC, rowid"),
              std::string::npos);
}

// The code search leaves lower() and COALESCE out of its tests; that is only sound while
// lower(x) LIKE p and x LIKE p agree on the connection the program really opens, and while a
// NULL code fails a code pattern just as the empty text does.
TEST(SearchSql, TestsWithoutLowerAgreeWithLowerCasedColumns) {
    test_support::TempDb db;
    const std::vector<std::optional<std::string>> values = {std::nullopt, "",      "Káva",  "KÁVA",     "káva",
                                                            "kÁva",       "ABC",   "a_c",   "a%c",      "0123",
                                                            "X0123",      "Ärger", "ΣΟΦΙΑ", "İstanbul", "Kelvin K"};
    const std::vector<std::string> queries = {"a", "káva", "KÁVA", "0123", "a_c", "%", "abc", "σοφια", "k", ""};
    auto conn = db.pool()->acquire();
    for (const auto& value : values) {
        for (const auto& query : queries) {
            // Only codes are NULL, and only code queries (at least one digit) test them.
            if (!value && !is_code_query(query)) continue;
            const std::string pattern = "%" + db::unicode_lower(query) + "%";
            auto [with_lower, without] = conn->one<std::tuple<std::int64_t, std::int64_t>>(
                "SELECT COALESCE(lower(COALESCE(?1, '')) LIKE ?2, 0), COALESCE(?1 LIKE ?2, 0)", value, pattern);
            EXPECT_EQ(with_lower, without) << (value ? *value : "NULL") << " / " << query;
        }
    }
}

ProductRow full_row(ProductType type) {
    ProductRow r;
    r.id = ProductId("p1");
    r.name = "Káva";
    r.product_type = type;
    r.price_gross = 4900;
    r.tax_id = TaxId("t1");
    r.category_id = CategoryId("c1");
    r.priority = 3;
    r.plu = "11";
    r.sku = "K-1";
    r.ean = "859";
    r.is_variable_price = true;
    r.is_archived = false;
    return r;
}

TEST(ProductFromRow, EachTypeWritesItsOwnKeys) {
    EXPECT_EQ(wire::to_text(product_from_row(full_row(ProductType::Goods))),
              R"({"type":"GOODS","id":"p1","name":"Káva","priceGross":4900,"taxId":"t1","categoryId":"c1",)"
              R"("priority":3,"plu":"11","sku":"K-1","ean":"859","isArchived":false})");
    EXPECT_EQ(wire::to_text(product_from_row(full_row(ProductType::Service))),
              R"({"type":"SERVICE","id":"p1","name":"Káva","priceGross":4900,"taxId":"t1","categoryId":"c1",)"
              R"("priority":3,"isArchived":false})");
    EXPECT_EQ(wire::to_text(product_from_row(full_row(ProductType::Voucher))),
              R"({"type":"VOUCHER","id":"p1","name":"Káva","priceGross":4900,"categoryId":"c1","priority":3,)"
              R"("taxId":"t1","isVariablePrice":true,"isArchived":false})");

    ProductRow bare;
    bare.id = ProductId("p2");
    bare.product_type = ProductType::Goods;
    bare.tax_id = TaxId("t1");
    bare.is_archived = true;
    EXPECT_EQ(wire::to_text(product_from_row(bare)),
              R"({"type":"GOODS","id":"p2","name":"","priceGross":0,"taxId":"t1","categoryId":null,)"
              R"("priority":null,"plu":null,"sku":null,"ean":null,"isArchived":true})");
}

}  // namespace
}  // namespace pos::products
