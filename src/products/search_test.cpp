// The catalogue search through the real dispatcher: which products a query finds, the sort
// orders with their NULL placement, the offset cursor and the page boundaries.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/migrate.hpp"
#include "products/commands.hpp"
#include "products/queries.hpp"
#include "support/temp_db.hpp"
#include "support/test_app.hpp"
#include "wire/codec.hpp"

namespace pos::products {
namespace {

using nlohmann::json;
using test_support::TestApp;
using Names = std::vector<std::string>;

// Products go straight into the table by SQL and only the search runs through the dispatcher, so
// these tests do not lean on the commands that write products. The tax row 't' is stored first
// because add puts that tax on each product.
struct Catalogue {
    TestApp app;
    Catalogue() { app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES ('t', 'DPH', 21.0)"); }
    // The codes are taken in the order sku, ean, plu. Nothing is said of name_lower here: the
    // database keeps it on every write of a name, so a row put in this way is still found in any
    // case. A category is never given.
    void add(const std::string& name, json price = 100, json priority = nullptr, json sku = nullptr, json ean = nullptr,
             json plu = nullptr, int archived = 0) {
        // JSON null becomes an empty optional, bound as SQL NULL, while "" stays an empty text.
        // The difference matters to the code conditions, where NULL LIKE p is NULL and not false.
        auto text = [](const json& v) { return v.is_null() ? std::optional<std::string>() : v.get<std::string>(); };
        std::optional<std::int64_t> prio;
        if (!priority.is_null()) prio = priority.get<std::int64_t>();
        app.db()->exec(
            "INSERT INTO products (id, name, price_gross, type, tax_id, priority, sku, ean, plu, is_archived) "
            "VALUES (:id, :name, :price_gross, 'GOODS', 't', :priority, :sku, :ean, :plu, :is_archived)",
            db::arg(":id", "id-" + std::to_string(next_++)), db::arg(":name", name),
            db::arg(":price_gross", price.get<std::int64_t>()), db::arg(":priority", prio), db::arg(":sku", text(sku)),
            db::arg(":ean", text(ean)), db::arg(":plu", text(plu)), db::arg(":is_archived", archived));
    }
    // A null cursor is left out of the arguments instead of being sent as null. The default limit
    // of 50 is larger than the text catalogue's 20 rows, so those queries get their whole answer
    // in one page. A refused call fails the test but does not stop it, and the reply is still
    // handed back.
    json search(const json& filter, const json& cursor = nullptr, std::int64_t limit = 50) {
        json args = {{"filter", filter}, {"limit", limit}};
        if (!cursor.is_null()) args["cursor"] = cursor;
        auto r = app.call("search_products", args);
        EXPECT_TRUE(r.ok) << r.json;
        return r.json;
    }
    // Keeps the order of the page, so comparing with a list of names checks the sorting as well as
    // the matches.
    static Names names(const json& page) {
        Names out;
        for (const auto& item : page["items"]) out.push_back(item["name"]);
        return out;
    }

private:
    // Numbers the ids "id-0", "id-1" and so on, which lets the same name be added more than once.
    int next_ = 0;
};

// ---- which products a query finds ------------------------------------------------------------

void fill_text_catalogue(Catalogue& c) {
    c.add("Káva");
    c.add("káva");
    c.add("KÁVA");
    c.add("kávovar");
    c.add("abc");
    c.add("a_c");
    c.add("a%c");
    // The digits 0123 stand at the end of this SKU, at the end of the next EAN and at the start of
    // the PLU after it. The query "0123" therefore passes only if codes are matched anywhere
    // inside, not just whole or from the start.
    c.add("Mléko", 100, nullptr, /*sku*/ "X0123");
    c.add("Rohlík", 100, nullptr, nullptr, /*ean*/ "8590123");
    c.add("Chléb", 100, nullptr, nullptr, nullptr, /*plu*/ "01234");
    c.add("Sada 0123");
    // These two SKUs must not be found. "12a" and "ab" hold a letter, so is_code_query is false
    // for them and only names are tested: "12a" gives Rum 12a without Sýr, and "ab" gives abc
    // without Máslo.
    c.add("Sýr", 100, nullptr, /*sku*/ "12a");
    c.add("Máslo", 100, nullptr, /*sku*/ "ab");
    c.add("Rum 12a");
    c.add("Stará káva", 100, nullptr, nullptr, nullptr, nullptr, /*archived*/ 1);
    c.add("Archiv 0123", 100, nullptr, nullptr, nullptr, nullptr, 1);
    // Names that open on a Czech capital: a large share of a Czech catalogue.
    c.add("Čaj černý");
    c.add("Čokoláda");
    c.add("Šunka");
    c.add("Řízek");
}

// The label becomes part of the test's name, so it has to be unique within its suite and made of
// letters and digits.
struct QueryCase {
    const char* label;
    json filter;
    Names found;  // by name ascending, byte order
};

// Each case builds and fills a catalogue of its own, so no case can see rows left by another.
class SearchFinds : public testing::TestWithParam<QueryCase> {};

TEST_P(SearchFinds, Names) {
    const auto& c = GetParam();
    Catalogue cat;
    fill_text_catalogue(cat);
    EXPECT_EQ(Catalogue::names(cat.search(c.filter)), c.found);
}

// The 18 products that are not archived, in the order of their UTF-8 bytes and not of the Czech
// alphabet. "KÁVA" precedes "Káva" because Á is C3 81 and á is C3 A1; "Mléko" precedes "Máslo"
// because l is 6C and á starts with C3; names opening on Č, Ř or Š follow the ASCII ones.
const Names kAllActive = {"Chléb", "KÁVA", "Káva", "Mléko", "Máslo",   "Rohlík",    "Rum 12a",  "Sada 0123", "Sýr",
                          "a%c",   "a_c",  "abc",  "káva",  "kávovar", "Čaj černý", "Čokoláda", "Řízek",     "Šunka"};

// An empty or null query adds no text condition, but two spaces are a real pattern, and no stored
// name has two spaces in a row. "a_c" also finds "abc" and "a%c", since the underscore stands for
// one character of whatever kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFinds,
    testing::Values(
        // Digits alone: name, SKU, EAN and PLU are all tested.
        QueryCase{"digitsInFourColumns", {{"query", "0123"}}, {"Chléb", "Mléko", "Rohlík", "Sada 0123"}},
        QueryCase{"digitsIncludingArchived",
                  {{"query", "0123"}, {"showArchived", true}},
                  {"Archiv 0123", "Chléb", "Mléko", "Rohlík", "Sada 0123"}},
        // Not only digits: the name alone.
        QueryCase{"digitsAndLetterNamesOnly", {{"query", "12a"}}, {"Rum 12a"}},
        QueryCase{"lettersNamesOnly", {{"query", "ab"}}, {"abc"}},
        // The query and the stored names are both lowered fully: any case finds any case,
        // diacritics kept as typed.
        QueryCase{"czechCapitalsInQuery", {{"query", "KÁVA"}}, {"KÁVA", "Káva", "káva"}},
        QueryCase{"czechLowerQuery", {{"query", "káva"}}, {"KÁVA", "Káva", "káva"}},
        QueryCase{"czechMixedCaseQuery", {{"query", "kÁvA"}}, {"KÁVA", "Káva", "káva"}},
        QueryCase{"prefixOfLongerName", {{"query", "KÁV"}}, {"KÁVA", "Káva", "káva", "kávovar"}},
        QueryCase{"czechFirstLetterLower", {{"query", "čaj"}}, {"Čaj černý"}},
        QueryCase{"czechFirstLetterAsStored", {{"query", "Čaj"}}, {"Čaj černý"}},
        QueryCase{"czechFirstLetterCapitals", {{"query", "ČAJ"}}, {"Čaj černý"}},
        QueryCase{"czechSecondWordCapitals", {{"query", "ČERNÝ"}}, {"Čaj černý"}},
        QueryCase{"czechNameAsStoredC", {{"query", "Čokoláda"}}, {"Čokoláda"}},
        QueryCase{"czechNameAsStoredS", {{"query", "Šunka"}}, {"Šunka"}},
        QueryCase{"czechNameAsStoredR", {{"query", "Řízek"}}, {"Řízek"}},
        QueryCase{"diacriticsKeptAsTyped", {{"query", "cokolada"}}, {}},
        QueryCase{"asciiCaseInsensitive", {{"query", "ABC"}}, {"abc"}},
        // "%" and "_" in the query are wildcards.
        QueryCase{"underscoreMatchesOneCharacter", {{"query", "a_c"}}, {"a%c", "a_c", "abc"}},
        QueryCase{"percentMatchesEverything", {{"query", "%"}}, kAllActive},
        QueryCase{"emptyQueryNoCondition", {{"query", ""}}, kAllActive},
        QueryCase{"nullQueryNoCondition", {{"query", nullptr}}, kAllActive},
        QueryCase{"emptyFilter", json::object(), kAllActive}, QueryCase{"spacesAreAQuery", {{"query", "  "}}, {}},
        QueryCase{"showArchivedFalseHides", {{"query", "káva"}, {"showArchived", false}}, {"KÁVA", "Káva", "káva"}},
        QueryCase{"showArchivedTrueShowsBoth",
                  {{"query", "káva"}, {"showArchived", true}},
                  {"KÁVA", "Káva", "Stará káva", "káva"}},
        QueryCase{"nothingFound", {{"query", "pivo"}}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// The first product has NULL in its three code columns, so its condition reads true OR NULL OR
// NULL OR NULL, which is true. The second is found by its codes alone. Three digits are also just
// enough for the code index, whose shortest lookup is kCodeLookupMinLength.
TEST(Search, ProductsWithoutCodesStillTestedOnTheirName) {
    Catalogue cat;
    cat.add("Bez kódu 777");
    cat.add("Kód", 100, nullptr, "777", "777", "777");
    cat.add("Nic");
    EXPECT_EQ(Catalogue::names(cat.search({{"query", "777"}})), (Names{"Bez kódu 777", "Kód"}));
}

// A name written decomposed (C + combining caron) by a command is stored composed, and found by
// the query typed in either form and in either case.
TEST(Search, NamesAndQueriesMeetInOneNormalForm) {
    Catalogue cat;
    // The literal is cut after \x8c because a hex escape takes in as many hex digits as follow,
    // and the "a" of "aj" is one. Joined, the escape would read \x8ca and no longer be one byte.
    // The same holds for the other split strings of this test.
    const std::string decomposed =
        "C\xcc\x8c"
        "aj zeleny\xcc\x81";  // Čaj zelený
    const std::string composed =
        "\xc4\x8c"
        "aj zelen\xc3\xbd";
    // The product is made with add_goods, after a manager has logged in, because Catalogue::add
    // would write the decomposed bytes into the table directly, past the command whose effect is
    // tested here.
    cat.app.login_manager();
    auto added = cat.app.call("add_goods", {{"data",
                                             {{"name", decomposed},
                                              {"priceGross", 4900},
                                              {"taxId", "t"},
                                              {"categoryId", nullptr},
                                              {"priority", nullptr},
                                              {"plu", nullptr},
                                              {"sku", nullptr},
                                              {"ean", nullptr}}}});
    ASSERT_TRUE(added.ok) << added.json;
    // No WHERE is needed, as the product just added is the only row. The stored bytes are compared
    // before the searches, so a name kept decomposed shows up here and not only as a search that
    // finds nothing.
    EXPECT_EQ(cat.app.db()->one<std::string>("SELECT name FROM products"), composed);
    // The whole name in both forms, then parts of it: lower-case "čaj" composed, "ČAJ" decomposed,
    // and the second word in decomposed capitals, which has to match in the middle of the name.
    for (const std::string& query : {composed, decomposed,
                                     std::string("\xc4\x8d"
                                                 "aj"),
                                     std::string("C\xcc\x8c"
                                                 "AJ"),
                                     std::string("ZELENY\xcc\x81")}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(Catalogue::names(cat.search({{"query", query}})), (Names{composed}));
    }
}

// ---- sort orders -----------------------------------------------------------------------------

struct SortCase {
    const char* label;
    json sort;
    Names order;
};

class SearchSorts : public testing::TestWithParam<SortCase> {};

// The rows tie in pairs: b and d at price 300, a and č at 100, b and č at priority 2, a and d with
// no priority. A second sort key therefore has something to decide, and the insertion order
// matches none of the expected results.
TEST_P(SearchSorts, Order) {
    const auto& c = GetParam();
    Catalogue cat;
    //       name       price  priority
    cat.add("b", 300, 2);
    cat.add("a", 100, nullptr);
    cat.add("C", 200, 5);
    cat.add("č", 100, 2);
    cat.add("d", 300, nullptr);
    EXPECT_EQ(Catalogue::names(cat.search({{"sort", c.sort}})), c.order);
}

// Builds one entry of the sort list as the client sends it. The strings are not checked here,
// which is what lets the refusal cases below pass a wrong field or direction.
json key(const char* field, const char* direction) { return {{"field", field}, {"direction", direction}}; }

// Price ascending and then priority descending puts č (100, 2) before a (100, NULL), then C (200),
// then b (300, 2) before d (300, NULL). In the repeated-field case the second use of priority is
// dropped: the NULL rows d and a still come first, and the name descending orders them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchSorts,
    testing::Values(SortCase{"nullSortByName", nullptr, {"C", "a", "b", "d", "č"}},
                    SortCase{"emptySortByName", json::array(), {"C", "a", "b", "d", "č"}},
                    SortCase{"nameDesc", json::array({key("name", "desc")}), {"č", "d", "b", "a", "C"}},
                    // NULL before every value ascending, after every value descending.
                    SortCase{"priorityDescNullsLast",
                             json::array({key("priority", "desc"), key("name", "asc")}),
                             {"C", "b", "č", "a", "d"}},
                    SortCase{"priorityAscNullsFirst",
                             json::array({key("priority", "asc"), key("name", "asc")}),
                             {"a", "d", "b", "č", "C"}},
                    SortCase{"priceDescThenNameDesc",
                             json::array({key("priceGross", "desc"), key("name", "desc")}),
                             {"d", "b", "C", "č", "a"}},
                    SortCase{"priceAscThenPriorityDesc",
                             json::array({key("priceGross", "asc"), key("priority", "desc"), key("name", "asc")}),
                             {"č", "a", "C", "b", "d"}},
                    SortCase{"repeatedFieldDecidesNothing",
                             json::array({key("priority", "asc"), key("priority", "desc"), key("name", "desc")}),
                             {"d", "a", "č", "b", "C"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The reason is only the tail of the message; the test puts the common start in front of it.
struct BadSort {
    const char* label;
    json sort;
    const char* reason;
};

class SearchRefusesSort : public testing::TestWithParam<BadSort> {};

TEST_P(SearchRefusesSort, ArgumentError) {
    const auto& c = GetParam();
    Catalogue cat;
    // The sort list sits inside the filter, so the error names the argument `filter` and not the
    // sort. The catalogue is empty: the refusal has to come from reading the arguments, not from
    // the rows.
    auto r = cat.app.call("search_products", {{"filter", {{"sort", c.sort}}}, {"limit", 5}});
    EXPECT_EQ(r.error(), std::string("invalid args `filter` for command `search_products`: ") + c.reason);
}

// "price_gross" is the name of the database column, while the wire name is "priceGross". Refusing
// it shows that column names are not accepted from the client.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchRefusesSort,
    testing::Values(BadSort{"upperCaseDirection", json::array({key("name", "DESC")}),
                            "unknown variant `DESC`, expected `asc` or `desc`"},
                    BadSort{"unknownField", json::array({key("price_gross", "asc")}),
                            "unknown variant `price_gross`, expected one of `name`, `priceGross`, `priority`"},
                    BadSort{"directionMissing", json::array({{{"field", "name"}}}), "missing field `direction`"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- cursor and pages ------------------------------------------------------------------------

struct SearchCursorCase {
    // A null next means that the page is the last one. Otherwise it is the offset of the following
    // page, written as a decimal string.
    const char* label;
    json cursor;
    Names items;
    json next;
};

class SearchCursor : public testing::TestWithParam<SearchCursorCase> {};

// Three products a < b < c, pages of 2.
TEST_P(SearchCursor, Page) {
    const auto& c = GetParam();
    Catalogue cat;
    // Stored as c, a, b, so a page that came in row order instead of name order would be noticed.
    for (const char* name : {"c", "a", "b"}) cat.add(name);
    json page = cat.search(json::object(), c.cursor, 2);
    EXPECT_EQ(Catalogue::names(page), c.items);
    EXPECT_EQ(page["nextCursor"], c.next);
}

// From offset 1 the page holds b and c: it is full, yet nothing follows, so there is no next
// cursor. Text that is no valid offset, a number one above the largest and a negative number start
// again from the first page, whose next is "2". The largest offset itself is valid and gives an
// empty last page.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchCursor,
    testing::Values(SearchCursorCase{"null", nullptr, {"a", "b"}, "2"}, SearchCursorCase{"zero", "0", {"a", "b"}, "2"},
                    SearchCursorCase{"two", "2", {"c"}, nullptr}, SearchCursorCase{"plusTwo", "+2", {"c"}, nullptr},
                    SearchCursorCase{"one", "1", {"b", "c"}, nullptr}, SearchCursorCase{"pastTheEnd", "3", {}, nullptr},
                    SearchCursorCase{"far", "9223372036854775807", {}, nullptr},
                    SearchCursorCase{"letters", "abc", {"a", "b"}, "2"},
                    SearchCursorCase{"loneSign", "+", {"a", "b"}, "2"},
                    SearchCursorCase{"fraction", "1.5", {"a", "b"}, "2"},
                    SearchCursorCase{"empty", "", {"a", "b"}, "2"}, SearchCursorCase{"spaced", " 2", {"a", "b"}, "2"},
                    SearchCursorCase{"outOfRange", "9223372036854775808", {"a", "b"}, "2"},
                    SearchCursorCase{"negative", "-1", {"a", "b"}, "2"}),
    [](const auto& info) { return std::string(info.param.label); });

// "Čaj" is stored first but begins with the byte C4, above every ASCII letter, so it sorts after
// "Mléko" and falls on the second page. The returned cursor is handed back unchanged, as a client
// would do it.
TEST(SearchPages, ThreeSplitTwoPlusOneFollowingTheCursor) {
    Catalogue cat;
    for (const char* name : {"Čaj", "Káva", "Mléko"}) cat.add(name);
    json first = cat.search({{"query", nullptr}}, nullptr, 2);
    EXPECT_EQ(Catalogue::names(first), (Names{"Káva", "Mléko"}));
    ASSERT_EQ(first["nextCursor"], "2");
    json second = cat.search({{"query", nullptr}}, first["nextCursor"], 2);
    EXPECT_EQ(Catalogue::names(second), (Names{"Čaj"}));
    EXPECT_TRUE(second["nextCursor"].is_null());
}

// A full page alone must not produce a cursor: three rows with a limit of 3 leave nothing for a
// next page, and following a cursor there would show an empty one.
TEST(SearchPages, ExactLimitHasNoCursor) {
    Catalogue cat;
    for (const char* name : {"a", "b", "c"}) cat.add(name);
    json page = cat.search(json::object(), nullptr, 3);
    EXPECT_EQ(Catalogue::names(page), (Names{"a", "b", "c"}));
    EXPECT_TRUE(page["nextCursor"].is_null());
}

// SQLite takes a negative LIMIT as no limit, so such a number reaching the statement unchanged
// could return the rest of the table. The cursor "1" leaves b and c still to be listed, so the
// empty page comes from the limit and not from the end of the rows.
TEST(SearchPages, LimitsBelowOneGiveAnEmptyLastPage) {
    Catalogue cat;
    for (const char* name : {"a", "b", "c"}) cat.add(name);
    for (std::int64_t limit :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-2}, std::numeric_limits<std::int64_t>::min()}) {
        json page = cat.search(json::object(), "1", limit);
        EXPECT_EQ(page, json({{"items", json::array()}, {"nextCursor", nullptr}})) << limit;
    }
}

// Adding anything to the largest 64-bit value, be it one extra row or the offset 1, would overflow
// a signed integer. The page must still hold the one row left after the offset and announce no
// further page.
TEST(SearchPages, LargestLimitDoesNotOverflow) {
    Catalogue cat;
    for (const char* name : {"a", "b"}) cat.add(name);
    json page = cat.search(json::object(), "1", std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Catalogue::names(page), (Names{"b"}));
    EXPECT_TRUE(page["nextCursor"].is_null());
}

// Offset 5 is no multiple of the limit 4, which shows that a cursor counts rows and not pages. The
// names run from pa to pl, so the page starts at pf, and 5 + 4 gives "9" with pj, pk and pl still
// to come.
TEST(SearchPages, CursorAddsTheLimitToTheOffset) {
    Catalogue cat;
    for (int i = 0; i < 12; ++i) cat.add("p" + std::string(1, static_cast<char>('a' + i)));
    json page = cat.search(json::object(), "5", 4);
    EXPECT_EQ(Catalogue::names(page), (Names{"pf", "pg", "ph", "pi"}));
    EXPECT_EQ(page["nextCursor"], "9");
}

// The limit and the filter have to be present even though the keys within the filter may be
// missing. The cursor may be left out or null, but a number is refused: it travels as a string.
TEST(SearchArguments, LimitRequiredCursorAndFilterKeysNullable) {
    Catalogue cat;
    cat.add("a");
    EXPECT_EQ(cat.app.call("search_products", {{"filter", json::object()}}).error(),
              "invalid args `limit` for command `search_products`: command search_products missing required key "
              "limit");
    EXPECT_EQ(cat.app.call("search_products", {{"limit", 5}}).error(),
              "invalid args `filter` for command `search_products`: command search_products missing required key "
              "filter");
    EXPECT_EQ(cat.app.call("search_products", {{"filter", json::object()}, {"cursor", 2}, {"limit", 5}}).error(),
              "invalid args `cursor` for command `search_products`: invalid type: integer `2`, expected a string");
    // Null filter keys behave like absent ones, and the unknown key "other" is ignored rather than
    // refused.
    auto ok =
        cat.app.call("search_products",
                     {{"filter", {{"query", nullptr}, {"showArchived", nullptr}, {"sort", nullptr}, {"other", 1}}},
                      {"cursor", nullptr},
                      {"limit", 5}});
    ASSERT_TRUE(ok.ok) << ok.json;
    EXPECT_EQ(Catalogue::names(ok.json), (Names{"a"}));
}

// ---- the search indexes change no page -------------------------------------------------------

// Every page of a table of queries, sorts and cursors, read once through the search indexes and
// once after dropping them, must list the same products in the same order. The catalogue has
// ties in every sort key (and in all of them at once), NULL priorities and codes, archived
// rows, and rows stored in an order unlike any sort order, so the row order that decides ties
// shows.
TEST(SearchIndexes, SamePagesWithAndWithoutThem) {
    Catalogue cat;
    const char* names[] = {"káva", "Káva", "čaj", "a", "Mléko 01", "abc", "a_c", "Zrní"};
    const std::int64_t prices[] = {100, 250, 100, 990};
    for (int i = 0; i < 90; ++i) {
        // 37 and 90 share no factor, so k takes each value from 0 to 89 once. The columns are
        // derived from k, which makes full ties: k = 1 and k = 25 both give "Káva", 250 and
        // priority 1. As k = 25 is stored at i = 25 and k = 1 at i = 73, the row order must list
        // 25 first.
        const int k = (i * 37) % 90;  // a fixed shuffle of 0..89
        json priority = k % 4 == 0 ? json(nullptr) : json(k % 3);
        json sku = k % 5 == 0 ? json("SKU-" + std::to_string(1000 + k % 7)) : json(nullptr);
        json ean = k % 3 == 0 ? json("85901" + std::to_string(k % 4)) : json(nullptr);
        json plu = k % 7 == 0 ? json(std::to_string(k % 2)) : json(nullptr);
        cat.add(names[k % 8], prices[k % 4], priority, sku, ean, plu, k % 11 == 0 ? 1 : 0);
    }

    // "01" is shorter than kCodeLookupMinLength and "85901" is longer, so code queries on both
    // sides of that limit are read. "0123" occurs in no name or code here and gives empty pages.
    const std::vector<json> queries = {nullptr, "a", "káva", "01", "0123", "%", "85901"};
    const std::vector<json> sorts = {
        nullptr,
        json::array({key("name", "asc")}),
        json::array({key("name", "desc")}),
        json::array({key("priceGross", "asc")}),
        json::array({key("priceGross", "desc")}),
        json::array({key("priority", "asc")}),
        json::array({key("priority", "desc")}),
        json::array({key("priority", "desc"), key("priceGross", "asc")}),
        json::array({key("priceGross", "desc"), key("name", "desc"), key("priority", "asc")}),
        json::array({key("name", "asc"), key("name", "desc")}),
    };
    // With nine archived rows among the 90, offset 80 leaves a single active product, or ten when
    // archived ones are shown. The last pages are thus compared as well, a partly filled one and a
    // full one.
    const std::vector<json> cursors = {nullptr, "7", "23", "80"};

    // Reads 7 queries, 2 archive choices, 10 sorts and 4 cursors, 560 pages in all, in the same
    // order on both calls. Each page is stored with the arguments that gave it, so a mismatch
    // prints which search differed.
    auto all_pages = [&] {
        std::vector<json> pages;
        for (const auto& query : queries)
            for (const json& archived : {json(nullptr), json(true)})
                for (const auto& sort : sorts)
                    for (const auto& cursor : cursors) {
                        json page =
                            cat.search({{"query", query}, {"showArchived", archived}, {"sort", sort}}, cursor, 10);
                        pages.push_back({{"query", query},
                                         {"archived", archived},
                                         {"sort", sort},
                                         {"cursor", cursor},
                                         {"page", page}});
                    }
        return pages;
    };

    // The default page does come through an index, or the comparison below proves nothing.
    // Read with SQLite's own calls: a plan listing stays "busy" after its last row in this
    // SQLite, which the statement wrapper takes for a statement left half run.
    std::string detail;
    {
        auto conn = cat.app.db()->acquire();
        // The plan is asked for the text search_sql itself builds, so a change of that statement
        // is checked here too. Nothing is bound: EXPLAIN QUERY PLAN describes the plan and does
        // not run the search.
        const std::string sql = "EXPLAIN QUERY PLAN " + search_sql(TextCondition::NameOnly, false, {});
        sqlite3_stmt* explain = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(conn->handle(), sql.c_str(), -1, &explain, nullptr), SQLITE_OK);
        // Column 3 of a plan row is its readable description, where the name of a chosen index
        // appears. The lines are gathered because the plan of a statement with a CTE and a join
        // has several.
        while (sqlite3_step(explain) == SQLITE_ROW)
            detail += reinterpret_cast<const char*>(sqlite3_column_text(explain, 3)) + std::string("\n");
        sqlite3_finalize(explain);
    }
    EXPECT_NE(detail.find("idx_products_search_name"), std::string::npos) << detail;

    // This pass has to be complete before the indexes are dropped, as both passes use the same
    // database. The code index products_code_search is not among those dropped; CodeLookup below
    // compares that one.
    const auto with_indexes = all_pages();
    for (const char* index : {"idx_products_search_name", "idx_products_search_price", "idx_products_search_priority",
                              "idx_products_priority_asc", "idx_products_priority_desc"})
        cat.app.db()->exec(std::string("DROP INDEX ") + index);
    const auto without_indexes = all_pages();

    // Fatal on purpose, since the loop below reads both lists by the same index.
    ASSERT_EQ(with_indexes.size(), without_indexes.size());
    std::size_t non_empty = 0;
    for (std::size_t i = 0; i < with_indexes.size(); ++i) {
        EXPECT_EQ(with_indexes[i], without_indexes[i]) << with_indexes[i].dump();
        if (!with_indexes[i]["page"]["items"].empty()) ++non_empty;
    }
    // Two empty pages are equal whatever the statements do, so more than half of the pages must
    // hold products for the comparison to mean something.
    EXPECT_GT(non_empty, with_indexes.size() / 2);
}

// A catalogue stored by the program before the search indexes and the lowered names existed is
// brought up to date at the next opening and then answers every search as a catalogue made
// today with the same products: the names already stored are found in any case too.
TEST(SearchIndexes, AnOlderDatabaseGainsThemAndAnswersTheSame) {
    test_support::TempDir dir;
    const auto steps = db::embedded_migrations();
    const std::size_t older = 26;
    // There must be steps beyond the first 26, or the older database would already be up to date
    // and nothing would be upgraded.
    ASSERT_GT(steps.size(), older);

    // Calls search_products directly and joins the 36 replies into one text, so two databases can
    // be compared by a single string. Cursor "3" with a limit of 4 starts inside the first page,
    // which exposes a different order of ties.
    auto searches = [](db::PoolHandle pool) {
        AppState state(pool, nullptr);
        std::string out;
        for (const char* query : {"", "a", "káva", "01", "ČAJ", "KÁVA"})
            for (const char* cursor : {"0", "3"})
                for (const auto& sort :
                     {std::vector<ProductSort>{},
                      std::vector<ProductSort>{{ProductSortField::Priority, SortDirection::Desc}},
                      std::vector<ProductSort>{{ProductSortField::PriceGross, SortDirection::Asc}}}) {
                    ProductSearchQuery filter;
                    filter.query = query;
                    filter.sort = sort;
                    out += wire::to_text(search_products(state, filter, std::string(cursor), 4)) + "\n";
                }
        return out;
    };
    // Both databases are filled in the same shuffled order, so equal rows get equal row numbers
    // and ties fall the same way. The INSERT names only columns that exist in the older schema
    // too; name_lower is left out, and the upgrade has to supply it for these rows.
    auto fill = [](db::Pool& pool) {
        pool.exec("INSERT INTO taxes (id, name, rate) VALUES ('t', 'DPH', 21.0)");
        const char* names[] = {"káva", "Káva", "Čaj", "a", "Mléko 01"};
        for (int i = 0; i < 30; ++i) {
            const int k = (i * 7) % 30;
            pool.exec(
                "INSERT INTO products (id, name, price_gross, type, tax_id, priority, sku, is_archived) "
                "VALUES (?, ?, ?, 'GOODS', 't', ?, ?, ?)",
                "p" + std::to_string(k), names[k % 5], std::int64_t{100} * (k % 3),
                k % 4 == 0 ? std::optional<std::int64_t>() : std::optional<std::int64_t>(k % 2),
                k % 6 == 0 ? std::optional<std::string>("01-" + std::to_string(k)) : std::nullopt, k % 9 == 0);
        }
    };

    // The reference: all migrations run on an empty file and the products are written afterwards.
    // Its answers are what the upgraded database must repeat.
    const auto today = db::init_db("sqlite://" + (dir.path() / "today.db").string());
    fill(*today);
    const std::string expected = searches(today);

    const auto file = dir.path() / "pos.db";
    {
        // Opened as a plain pool and not through init_db, which would apply the remaining
        // migrations at once. The returned count of 26 confirms that no step had been applied
        // before.
        auto pool = db::Pool::open({file, true});
        {
            auto conn = pool->acquire();
            ASSERT_EQ(db::run_migrations(*conn, steps.first(older)), older);
        }
        fill(*pool);
        // The old state is complete and its pool closed before init_db opens the same file again,
        // as a later start of the program would.
        pool->close();
    }

    auto pool = db::init_db("sqlite://" + file.string());
    // One row is recorded for each applied step, so an equal count means that the later steps ran
    // on the filled database and the first 26 were not recorded twice.
    EXPECT_EQ(pool->one<std::int64_t>("SELECT COUNT(*) FROM _schema_migrations"),
              static_cast<std::int64_t>(steps.size()));
    EXPECT_EQ(pool->one<std::int64_t>(
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                  "('idx_products_search_name', 'idx_products_search_price', "
                  "'idx_products_search_priority', 'idx_products_priority_asc', 'idx_products_priority_desc')"),
              5);
    EXPECT_EQ(searches(pool), expected);
    // Guards against two equally empty results: without any hits the comparison above would pass
    // and prove nothing.
    EXPECT_NE(expected.find("Mléko 01"), std::string::npos);
    EXPECT_NE(expected.find("Čaj"), std::string::npos);
}

// A renamed product is found by its new name in any case, and no longer by its old one.
TEST(Search, ARenamedProductIsFoundByItsNewNameInAnyCase) {
    Catalogue cat;
    cat.add("Káva");
    // Only the name is written. If the lowered copy did not follow it, the first search would miss
    // the new name and the second would still find the product under the old one.
    cat.app.db()->exec("UPDATE products SET name = 'Čokoláda hořká'");
    EXPECT_EQ(Catalogue::names(cat.search({{"query", "ČOKOLÁDA"}})), (Names{"Čokoláda hořká"}));
    EXPECT_EQ(Catalogue::names(cat.search({{"query", "káva"}})), (Names{}));
}

// ---- a code looked up among the products holding it ------------------------------------------

// The ids of one page as the whole catalogue gives it: the search statement alone, every row
// tested.
std::vector<std::string> whole_catalogue_page(db::Pool& pool, const std::string& query, bool archived,
                                              const std::vector<ProductSort>& sort, std::int64_t offset,
                                              std::int64_t limit) {
    auto conn = pool.acquire();
    // among_candidates keeps its default of false, so the statement never relies on a candidate
    // list and can serve as the reference. The pattern is bound without lowering because the
    // queries passed here are digits.
    auto statement = conn->prepare(search_sql(TextCondition::NameOrCodes, archived, sort));
    statement.bind(1, "%" + query + "%");
    // One row more than the page is fetched and then removed, so the ids are those of the page
    // itself.
    statement.bind(2, limit + 1);
    statement.bind(3, offset);
    std::vector<std::string> ids;
    while (statement.step()) ids.push_back(statement.row().get<std::string>("id"));
    if (static_cast<std::int64_t>(ids.size()) > limit) ids.pop_back();
    return ids;
}

// Ids are compared and not names, because the generated names repeat and a swap of two rows with
// equal names would go unseen.
std::vector<std::string> ids_of(const json& page) {
    std::vector<std::string> out;
    for (const auto& item : page["items"]) out.push_back(item["id"]);
    return out;
}

// Codes held by a few products (a whole EAN, a PLU that is also part of other codes and names)
// and by more than are tested one by one (a common prefix): every page, sort and archive choice
// lists what the whole catalogue lists, also after codes, names and archive flags change.
TEST(CodeLookup, GivesThePagesOfTheWholeCatalogue) {
    Catalogue cat;
    // More EANs than kCodeLookupMaxCandidates, so that "859" is searched for along the index.
    constexpr int kProducts = 1400;
    // Four of five products get an EAN, as k % 5 == 4 goes without: 1120 of them, above the limit
    // of 1000. If either number changes so that this no longer holds, "859" would stop covering
    // the search along the sort order.
    static_assert(kProducts * 4 / 5 > kCodeLookupMaxCandidates);
    for (int i = 0; i < kProducts; ++i) {
        const int k = (i * 53) % kProducts;  // a fixed shuffle, so row order is unlike any sort order
        json priority = k % 4 == 0 ? json(nullptr) : json(k % 3);
        json ean = k % 5 == 4 ? json(nullptr) : json("859" + std::to_string(1'000'000'000 + k * 7));
        // Only 40 different PLUs are shared out, so one such code is held by several products at
        // once. "1013" belongs to the 11 products whose k is 93, 213, 333 and so on, and also
        // turns up in names made from the same number.
        json plu = k % 3 == 0 ? json(std::to_string(1000 + k % 40)) : json(nullptr);
        json sku = k % 6 == 0 ? json("SKU-" + std::to_string(10'000 + k)) : json(nullptr);
        const std::string name =
            k % 9 == 0 ? "Sada " + std::to_string(1000 + k % 40) : "Zboží " + std::to_string(k % 17);
        cat.add(name, 100 + k % 7 * 10, priority, sku, ean, plu, k % 13 == 0 ? 1 : 0);
    }
    const std::vector<std::vector<ProductSort>> sorts = {
        {},
        {{ProductSortField::PriceGross, SortDirection::Desc}},
        {{ProductSortField::Priority, SortDirection::Desc}, {ProductSortField::Name, SortDirection::Asc}},
    };
    // Puts the same question twice, through the dispatcher and through the reference statement,
    // and expects the same ids in the same order. Offset 150 lies past the end for a code few
    // products hold but well inside the results for "859".
    auto compare = [&](const std::vector<std::string>& queries) {
        for (const auto& query : queries)
            for (bool archived : {false, true})
                for (const auto& sort : sorts)
                    for (std::int64_t offset : {0, 2, 150}) {
                        // The JSON sort is made from the very list given to the reference
                        // statement, so both sides are sorted by the same keys.
                        json sort_json = json::array();
                        for (const auto& k : sort)
                            sort_json.push_back(key(k.field == ProductSortField::PriceGross ? "priceGross"
                                                    : k.field == ProductSortField::Priority ? "priority"
                                                                                            : "name",
                                                    k.direction == SortDirection::Asc ? "asc" : "desc"));
                        const json page =
                            cat.search({{"query", query}, {"showArchived", archived}, {"sort", sort_json}},
                                       offset ? json(std::to_string(offset)) : json(nullptr), 5);
                        EXPECT_EQ(ids_of(page), whole_catalogue_page(*cat.app.db(), query, archived, sort, offset, 5))
                            << query << " archived " << archived << " sort " << sort_json << " offset " << offset;
                    }
    };
    // Holding the last six digits of a long code as two runs apart is not holding the code.
    cat.add("Balení 234 x 999", 100, nullptr, "SKU-999-234");
    // The last six digits of this SKU are 234999, so code_match_expression asks for "234" AND
    // "999". The product above holds both runs apart and comes back as a candidate too; only the
    // LIKE test on the row itself removes it, which is why exactly one hit is expected below.
    cat.add("Dárek", 100, nullptr, "5551234999");
    // This is the EAN of k = 12, 8591000000084. That product has an EAN (12 % 5 is 2) and is not
    // archived (12 % 13 is not 0), as the check for a non-empty page requires.
    const std::string whole_ean = "859" + std::to_string(1'000'000'000 + 12 * 7);
    // "1013": a PLU, the end of a few EANs and SKUs and part of names; "859": every EAN.
    const std::vector<std::string> queries = {whole_ean, "1013",       "10001",  "0000",   "859",
                                              "12",      "5551234999", "999999", "1234999"};
    ASSERT_FALSE(ids_of(cat.search({{"query", whole_ean}})).empty());
    EXPECT_EQ(ids_of(cat.search({{"query", "5551234999"}})).size(), 1u);
    // "12" is too short for the index, "1234999" gives the same index expression as "5551234999",
    // and "999999" asks for "999" twice: products holding that run become candidates although no
    // product holds the six digits.
    compare(queries);

    // The index follows every change: a code replaced, a name given digits, a product archived.
    cat.app.db()->exec("UPDATE products SET ean = '4006381333931' WHERE ean = ?", whole_ean);
    // Row 7 was added at i = 6, where k is 318: an active product other than the one whose EAN was
    // just replaced. That makes two hits for "4006381", one by its new EAN and one by its new
    // name.
    cat.app.db()->exec("UPDATE products SET name = 'Nová 4006381' WHERE rowid = 7");
    cat.app.db()->exec("UPDATE products SET is_archived = 1 WHERE plu = '1013'");
    EXPECT_TRUE(ids_of(cat.search({{"query", whole_ean}})).empty());
    EXPECT_EQ(ids_of(cat.search({{"query", "4006381"}})).size(), 2u);
    // "859" has lost one EAN and still has 1119, so it stays above the candidate limit, while the
    // other codes must show the changed rows. "1013" now differs between the two archive choices.
    compare({whole_ean, "4006381", "1013", "859"});
}

}  // namespace
}  // namespace pos::products
