// Product write commands, find_product and the voucher select through the real dispatcher:
// the stored row and the audit entry of each command, the manager check, foreign-key and
// argument refusals, and the reply text of every product type.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace pos::products {
namespace {

using nlohmann::json;
using test_support::TestApp;

// Compared as a whole reply, and the same text is expected whether nobody or a cashier is logged
// in, so the reply does not tell the two apart.
constexpr const char* kAuthFailed = "Authentication failed";
// The reply carries SQLite's own failure text, so the commands pass the database's refusal on. 787
// is SQLite's extended code for a foreign key: 19 (constraint) + 3 * 256.
constexpr const char* kForeignKey = "error returned from database: (code: 787) FOREIGN KEY constraint failed";

// A shop with two rates, two categories and a logged-in manager.
struct Shop {
    // Tests count products from zero right after building a Shop, so they rely on a new TestApp
    // starting with an empty products table.
    TestApp app;
    SessionUser manager;
    // The manager is logged in here because the write commands refuse anyone else; a test about
    // another actor has to change the session itself. The rate and category ids inserted below are
    // the only ones the product rows of the tests can refer to.
    Shop() {
        manager = app.login_manager();
        app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES ('t21', 'Základní', 21.0), ('t12', 'Snížená', 12.0)");
        app.db()->exec("INSERT INTO categories (id, name) VALUES ('c1', 'Nápoje'), ('c2', 'Pečivo')");
    }
    std::int64_t products() { return app.db()->one<std::int64_t>("SELECT COUNT(*) FROM products"); }
    // Every column but the id, as one JSON object.
    json row(const std::string& where = "1 = 1") {
        // Built by SQLite rather than by the command's own reader, so the stored values are
        // checked independently. NULL comes out as JSON null and the two flags as the numbers 0
        // and 1. The condition is pasted into the SQL as it stands; the default suits a table
        // holding exactly one product.
        auto text = app.db()->one<std::string>(
            "SELECT json_object('name', name, 'price_gross', price_gross, 'type', type, 'tax_id', tax_id, "
            "'category_id', category_id, 'priority', priority, 'plu', plu, 'sku', sku, 'ean', ean, "
            "'is_variable_price', is_variable_price, 'is_archived', is_archived) FROM products WHERE " +
            where);
        return json::parse(text);
    }
    // Writes straight to the table, past the commands, so a test can start from rows no add
    // command would store, such as goods with the variable-price flag set. `values` is eleven SQL
    // literals in the column order below after the id; the caller quotes the texts and writes NULL
    // for an empty column.
    void insert(const std::string& id, const std::string& values) {
        app.db()->exec(
            "INSERT INTO products (id, name, price_gross, type, tax_id, category_id, priority, plu, sku, ean, "
            "is_variable_price, is_archived) VALUES ('" +
            id + "', " + values + ")");
    }
    // The reply text exactly as the page receives it.
    std::string raw(std::string_view command, const json& args) {
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void. The undecoded text is returned so that callers also check the order of
        // the keys, which comparing parsed objects would hide.
        auto r = app.call(command, args);
        EXPECT_TRUE(r.ok) << r.text;
        return r.text;
    }
};

// The expected counterpart of Shop::row(), with the arguments in the same order as the values of
// Shop::insert(). The nullable columns are json parameters so that nullptr can stand for NULL. The
// flags are int, since a JSON boolean would not compare equal to the number SQLite returns.
json columns(const char* name, std::int64_t price, const char* type, const char* tax, json category, json priority,
             json plu, json sku, json ean, int variable, int archived) {
    return {{"name", name},
            {"price_gross", price},
            {"type", type},
            {"tax_id", tax},
            {"category_id", category},
            {"priority", priority},
            {"plu", plu},
            {"sku", sku},
            {"ean", ean},
            {"is_variable_price", variable},
            {"is_archived", archived}};
}

// `data` is what the page sends, `row` what the table must hold afterwards and `details` the exact
// audit text. They are kept apart because the three may disagree: a code can be dropped or a price
// replaced on the way to the table. `label` becomes part of the test name, so it must be unique
// and made of letters and digits.
struct CreateCase {
    const char* label;
    const char* command;
    json data;
    json row;
    const char* details;
};

class CreateProduct : public testing::TestWithParam<CreateCase> {};

// Each case gets its own Shop, so the row read back can only come from the command under test.
TEST_P(CreateProduct, StoredRowAndAudit) {
    const auto& c = GetParam();
    Shop shop;
    auto r = shop.app.call(c.command, {{"data", c.data}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_TRUE(r.json.is_null());  // the new id is not returned
    // Fatal on purpose: row() reads without naming a product, so the comparison below means
    // something only when there is exactly one.
    ASSERT_EQ(shop.products(), 1);
    EXPECT_EQ(shop.row(), c.row);
    auto entry = shop.app.last_audit();
    EXPECT_EQ(entry.action, "PRODUCT_CREATED");
    EXPECT_EQ(entry.severity, "INFO");
    EXPECT_EQ(entry.user_id, shop.manager.id);
    // Compared as text, so the key order and the lack of spaces count too, not just the values.
    EXPECT_EQ(entry.details, c.details);
}

// The cases fix what is stored unchanged: an empty name, surrounding spaces, a negative price and
// an empty PLU, which stays '' while an absent or null code becomes NULL. The audit entry keeps
// the requested price: the variable voucher is sent with 5000, stored with 0 and recorded with
// 5000. Only goods entries have a `sku` key, null when no SKU was given; services and vouchers
// accept codes in the data but do not store them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateProduct,
    testing::Values(
        CreateCase{"goodsFull",
                   "add_goods",
                   {{"name", "Káva"},
                    {"priceGross", 4900},
                    {"taxId", "t21"},
                    {"categoryId", "c1"},
                    {"priority", 5},
                    {"plu", "11"},
                    {"sku", "K-1"},
                    {"ean", "8590001"}},
                   columns("Káva", 4900, "GOODS", "t21", "c1", 5, "11", "K-1", "8590001", 0, 0),
                   R"({"name":"Káva","priceGross":4900,"sku":"K-1"})"},
        CreateCase{"goodsWithoutCodes",
                   "add_goods",
                   {{"name", "Čaj"}, {"priceGross", 3500}, {"taxId", "t12"}},
                   columns("Čaj", 3500, "GOODS", "t12", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
                   R"({"name":"Čaj","priceGross":3500,"sku":null})"},
        CreateCase{"goodsEmptyPluStaysEmpty",
                   "add_goods",
                   {{"name", ""}, {"priceGross", 0}, {"taxId", "t21"}, {"plu", ""}, {"sku", nullptr}},
                   columns("", 0, "GOODS", "t21", nullptr, nullptr, "", nullptr, nullptr, 0, 0),
                   R"({"name":"","priceGross":0,"sku":null})"},
        CreateCase{"goodsNegativeValues",
                   "add_goods",
                   {{"name", " Sleva "}, {"priceGross", -100}, {"taxId", "t21"}, {"priority", -3}},
                   columns(" Sleva ", -100, "GOODS", "t21", nullptr, -3, nullptr, nullptr, nullptr, 0, 0),
                   R"({"name":" Sleva ","priceGross":-100,"sku":null})"},
        CreateCase{"serviceIgnoresCodes",
                   "add_service",
                   {{"name", "Střih"},
                    {"priceGross", 25000},
                    {"taxId", "t21"},
                    {"categoryId", "c2"},
                    {"priority", 1},
                    {"plu", "9"},
                    {"sku", "S"},
                    {"ean", "1"}},
                   columns("Střih", 25000, "SERVICE", "t21", "c2", 1, nullptr, nullptr, nullptr, 0, 0),
                   R"({"name":"Střih","priceGross":25000})"},
        CreateCase{"voucherVariableStoredAtZero",
                   "add_voucher",
                   {{"name", "Dárkový poukaz"}, {"priceGross", 5000}, {"taxId", "t21"}, {"isVariablePrice", true}},
                   columns("Dárkový poukaz", 0, "VOUCHER", "t21", nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0),
                   R"({"name":"Dárkový poukaz","priceGross":5000})"},
        CreateCase{"voucherFixed",
                   "add_voucher",
                   {{"name", "Poukaz 500"},
                    {"priceGross", 50000},
                    {"categoryId", "c1"},
                    {"priority", 2},
                    {"taxId", "t12"},
                    {"isVariablePrice", false},
                    {"sku", "ignored"}},
                   columns("Poukaz 500", 50000, "VOUCHER", "t12", "c1", 2, nullptr, nullptr, nullptr, 0, 0),
                   R"({"name":"Poukaz 500","priceGross":50000})"}),
    [](const auto& info) { return std::string(info.param.label); });

// There is no expected audit text here, because the test derives it from `data`. Each `data` must
// therefore hold `name` and `priceGross`: reading an absent key of a const json object is
// undefined.
struct EditCase {
    const char* label;
    const char* stored;  // the values of the product 'p1' before the edit
    const char* command;
    json data;
    json row;
};

// Every nullable column is filled, so a case shows for each one whether an edit cleared it,
// replaced it or left it alone.
constexpr const char* kGoods = "'Káva', 4900, 'GOODS', 't21', 'c1', 5, '11', 'K-1', '859', 0, 0";
constexpr const char* kService = "'Střih', 25000, 'SERVICE', 't21', NULL, NULL, NULL, NULL, NULL, 0, 0";
// Starts at price 0 with the flag set, the state add_voucher leaves for a variable price, so
// turning it into a fixed voucher must change both columns.
constexpr const char* kVariableVoucher = "'Poukaz', 0, 'VOUCHER', 't21', NULL, NULL, NULL, NULL, NULL, 1, 0";
// The last value, 1, marks the row as archived; it shows whether an edit brings an archived
// product back.
constexpr const char* kArchivedGoods = "'Stará káva', 4000, 'GOODS', 't21', NULL, NULL, NULL, NULL, NULL, 0, 1";

class EditProduct : public testing::TestWithParam<EditCase> {};

// Stores 'p1' directly, edits it through the dispatcher and compares the whole row, so a column
// changed by mistake fails the case as well as one left unwritten.
TEST_P(EditProduct, StoredRowAndAudit) {
    const auto& c = GetParam();
    Shop shop;
    shop.insert("p1", c.stored);
    auto r = shop.app.call(c.command, {{"id", "p1"}, {"data", c.data}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_TRUE(r.json.is_null());
    EXPECT_EQ(shop.row(), c.row);
    auto entry = shop.app.last_audit();
    EXPECT_EQ(entry.action, "PRODUCT_UPDATED");
    EXPECT_EQ(entry.severity, "INFO");
    // json keeps its keys sorted, which gives name, priceGross, productId. The price is the one
    // sent, not the one stored: the case voucherVariableStoresZero expects 20000 here although its
    // row holds 0.
    EXPECT_EQ(entry.details,
              json({{"name", c.data["name"]}, {"priceGross", c.data["priceGross"]}, {"productId", "p1"}}).dump());
}

// An edit replaces every column its command writes, so an absent key clears the old value instead
// of keeping it. Columns the command does not write survive: a service or voucher edit of goods
// keeps '11', 'K-1' and '859'. The stored type is neither checked nor changed, so update_goods on
// a service writes the EAN and leaves it a SERVICE. The archived flag is not touched either.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditProduct,
    testing::Values(
        EditCase{"goodsAbsentKeysClear",
                 kGoods,
                 "update_goods",
                 {{"name", "Káva zrnková"}, {"priceGross", 5900}, {"taxId", "t12"}},
                 columns("Káva zrnková", 5900, "GOODS", "t12", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0)},
        EditCase{"serviceEditOfGoodsKeepsCodesAndType",
                 kGoods,
                 "update_service",
                 {{"name", "Káva"},
                  {"priceGross", 100},
                  {"taxId", "t12"},
                  {"categoryId", "c2"},
                  {"priority", 1},
                  {"sku", "not-written"}},
                 columns("Káva", 100, "GOODS", "t12", "c2", 1, "11", "K-1", "859", 0, 0)},
        EditCase{"goodsEditOfServiceWritesCodes",
                 kService,
                 "update_goods",
                 {{"name", "Střih"}, {"priceGross", 30000}, {"taxId", "t21"}, {"ean", "123"}},
                 columns("Střih", 30000, "SERVICE", "t21", nullptr, nullptr, nullptr, nullptr, "123", 0, 0)},
        EditCase{"voucherBecomesFixed",
                 kVariableVoucher,
                 "update_voucher",
                 {{"name", "Poukaz"}, {"priceGross", 20000}, {"taxId", "t12"}, {"isVariablePrice", false}},
                 columns("Poukaz", 20000, "VOUCHER", "t12", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0)},
        EditCase{"voucherVariableStoresZero",
                 kVariableVoucher,
                 "update_voucher",
                 {{"name", "Poukaz"}, {"priceGross", 20000}, {"taxId", "t21"}, {"isVariablePrice", true}},
                 columns("Poukaz", 0, "VOUCHER", "t21", nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0)},
        EditCase{"voucherEditOfGoodsSetsFlag",
                 kGoods,
                 "update_voucher",
                 {{"name", "Káva"}, {"priceGross", 4900}, {"taxId", "t21"}, {"isVariablePrice", true}},
                 columns("Káva", 0, "GOODS", "t21", nullptr, nullptr, "11", "K-1", "859", 1, 0)},
        EditCase{"archivedStaysArchived",
                 kArchivedGoods,
                 "update_goods",
                 {{"name", "Nová káva"}, {"priceGross", 4100}, {"taxId", "t21"}},
                 columns("Nová káva", 4100, "GOODS", "t21", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1)}),
    [](const auto& info) { return std::string(info.param.label); });

// An edit that matches no row still succeeds and is recorded, so neither an ok reply nor a
// PRODUCT_UPDATED entry proves that a product changed.
TEST(EditProduct, UnknownIdChangesNothingAndIsStillRecorded) {
    for (const char* command : {"update_goods", "update_service", "update_voucher"}) {
        Shop shop;
        shop.insert("p1", kGoods);
        json before = shop.row();
        // One set of data serves all three commands: update_voucher requires `isVariablePrice`,
        // and the other two accept it without using it.
        auto r = shop.app.call(
            command, {{"id", "nikde"},
                      {"data", {{"name", "X"}, {"priceGross", 1}, {"taxId", "t21"}, {"isVariablePrice", false}}}});
        ASSERT_TRUE(r.ok) << command << r.json;
        EXPECT_EQ(shop.row(), before) << command;
        // The entry names the id that was asked for, not that of the product in the table.
        EXPECT_EQ(shop.app.last_audit().details, R"({"name":"X","priceGross":1,"productId":"nikde"})") << command;
    }
}

// Archiving does not look at the current state: the second call succeeds like the first and adds
// an entry of its own, while the flag stays 1.
TEST(ArchiveProduct, TwiceStaysArchivedWithTwoEntries) {
    Shop shop;
    shop.insert("p1", kGoods);
    // Taken after the setup, so the difference at the end counts the two archive calls alone.
    auto before = shop.app.audit_count();
    for (int i = 0; i < 2; ++i) {
        auto r = shop.app.call("archive_product", {{"id", "p1"}});
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_TRUE(r.json.is_null());
        auto entry = shop.app.last_audit();
        EXPECT_EQ(entry.action, "PRODUCT_ARCHIVED");
        EXPECT_EQ(entry.severity, "WARN");
        EXPECT_EQ(entry.details, R"({"productId":"p1"})");
    }
    EXPECT_EQ(shop.app.audit_count(), before + 2);
    EXPECT_EQ(shop.row()["is_archived"], 1);
    // As with the edits, an unknown id is not an error and is recorded under the id given.
    ASSERT_TRUE(shop.app.call("archive_product", {{"id", "nikde"}}).ok);
    EXPECT_EQ(shop.app.last_audit().details, R"({"productId":"nikde"})");
}

// Holds only `data`, since the cases are add commands, which take no id; the refusal of an edit
// has a test of its own further down.
struct RefusedReference {
    const char* label;
    const char* command;
    json data;
};

class ForeignKeysRefuse : public testing::TestWithParam<RefusedReference> {};

// A refused insert must leave neither a product nor an audit entry; a PRODUCT_CREATED entry
// without its product would make the log claim something that did not happen.
TEST_P(ForeignKeysRefuse, NothingStoredNoAudit) {
    const auto& c = GetParam();
    Shop shop;
    // Creates and removes a category so that 'gone' is an id that was once valid, as when a page
    // still shows a category deleted in the meantime.
    shop.app.db()->exec("INSERT INTO categories (id, name) VALUES ('gone', 'Zrušená')");
    shop.app.db()->exec("DELETE FROM categories WHERE id = 'gone'");
    auto before = shop.app.audit_count();
    EXPECT_EQ(shop.app.call(c.command, {{"data", c.data}}).error(), kForeignKey);
    EXPECT_EQ(shop.products(), 0);
    EXPECT_EQ(shop.app.audit_count(), before);
}

// An empty category id does not mean "no category". It reaches the database as the text '' and is
// refused, because no category has that id, whereas an absent key is stored as NULL, which a
// foreign key does not check.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignKeysRefuse,
    testing::Values(
        RefusedReference{"serviceDeletedCategory",
                         "add_service",
                         {{"name", "Střih"}, {"priceGross", 1}, {"taxId", "t21"}, {"categoryId", "gone"}}},
        RefusedReference{"goodsEmptyCategory",
                         "add_goods",
                         {{"name", "Káva"}, {"priceGross", 1}, {"taxId", "t21"}, {"categoryId", ""}}},
        RefusedReference{"goodsUnknownRate", "add_goods", {{"name", "Káva"}, {"priceGross", 1}, {"taxId", "t0"}}},
        RefusedReference{"voucherUnknownRate",
                         "add_voucher",
                         {{"name", "Poukaz"}, {"priceGross", 1}, {"taxId", "t0"}, {"isVariablePrice", true}}}),
    [](const auto& info) { return std::string(info.param.label); });

// The same refusal for an edit: 't0' is not among the shop's rates, so the statement fails as a
// whole, and even the new name and price, valid in themselves, are not written.
TEST(EditProduct, UnknownRateRefusedAndRowKept) {
    Shop shop;
    shop.insert("p1", kGoods);
    json before = shop.row();
    auto count = shop.app.audit_count();
    EXPECT_EQ(shop.app
                  .call("update_voucher",
                        {{"id", "p1"},
                         {"data", {{"name", "X"}, {"priceGross", 1}, {"taxId", "t0"}, {"isVariablePrice", false}}}})
                  .error(),
              kForeignKey);
    EXPECT_EQ(shop.row(), before);
    EXPECT_EQ(shop.app.audit_count(), count);
}

// The two ways of not being a manager: no session at all, and a session with too low a role.
enum class Actor { Nobody, Cashier };

class WriteCommandsNeedManager : public testing::TestWithParam<std::tuple<const char*, Actor>> {};

// The arguments are valid for every command, so a refusal can only come from the manager check and
// not from reading the arguments.
TEST_P(WriteCommandsNeedManager, RefusedNothingStored) {
    auto [command, actor] = GetParam();
    Shop shop;
    shop.insert("p1", kGoods);
    json before = shop.row();
    // Both branches replace the manager's session that Shop opened. The 'c1' here is a user id and
    // has nothing to do with the category of the same id.
    if (actor == Actor::Nobody) shop.app.log_out();
    else shop.app.login({"c1", "Pokladní", UserRole::Cashier});
    // Counted after the session change, so that anything logging in or out may record is not taken
    // for an entry of the refused command.
    auto count = shop.app.audit_count();
    json data = {{"name", "X"}, {"priceGross", 1}, {"taxId", "t21"}, {"isVariablePrice", false}};
    // One argument object for all seven commands: the add commands do not need the id and
    // archive_product does not need the data.
    json args = {{"id", "p1"}, {"data", data}};
    EXPECT_EQ(shop.app.call(command, args).error(), kAuthFailed);
    // Catches an add command that stored something; the row comparison after it catches an edit or
    // an archiving.
    EXPECT_EQ(shop.products(), 1);
    EXPECT_EQ(shop.row(), before);
    EXPECT_EQ(shop.app.audit_count(), count);
}

// Pairs each of the seven write commands with both actors, 14 cases in all. The list is written by
// hand, so a new write command is covered only once it is added here.
INSTANTIATE_TEST_SUITE_P(Cases, WriteCommandsNeedManager,
                         testing::Combine(testing::Values("add_goods", "update_goods", "add_service", "update_service",
                                                          "add_voucher", "update_voucher", "archive_product"),
                                          testing::Values(Actor::Nobody, Actor::Cashier)));

// `args` is raw JSON text and not a json value, because the spelling matters: `1e3` and an integer
// beyond 64 bits must reach the argument reader just as written.
struct ArgumentCase {
    const char* label;
    const char* command;
    const char* args;
    const char* error;
};

class ProductArguments : public testing::TestWithParam<ArgumentCase> {};

// The manager stays logged in, so the refusal is due to the arguments alone. The whole message is
// compared, including the argument and command it names.
TEST_P(ProductArguments, RefusedBeforeTheCommandRuns) {
    const auto& c = GetParam();
    Shop shop;
    auto count = shop.app.audit_count();
    EXPECT_EQ(shop.app.call_text(c.command, c.args).error(), c.error);
    EXPECT_EQ(shop.products(), 0);
    EXPECT_EQ(shop.app.audit_count(), count);
}

// Prices must be written as integers: `1e3` equals 1000 but reads as floating point and is
// refused, and 9223372036854775808 is one more than the largest i64. With several keys missing
// only the first is named: `{"taxId":"t21"}` lacks both name and price and reports `name`. Nothing
// is converted, so "100" is not a price and 1 is not a flag. A missing top-level argument is
// worded differently from a missing field inside `data`.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProductArguments,
    testing::Values(
        ArgumentCase{"priceWithFraction", "add_goods", R"({"data":{"name":"K","priceGross":12.5,"taxId":"t21"}})",
                     "invalid args `data` for command `add_goods`: invalid type: floating point `12.5`, expected i64"},
        ArgumentCase{
            "priceWithExponent", "add_goods", R"({"data":{"name":"K","priceGross":1e3,"taxId":"t21"}})",
            "invalid args `data` for command `add_goods`: invalid type: floating point `1000.0`, expected i64"},
        ArgumentCase{"priceOutOfRange", "add_voucher",
                     R"({"data":{"name":"P","priceGross":9223372036854775808,"taxId":"t21","isVariablePrice":true}})",
                     "invalid args `data` for command `add_voucher`: invalid value: integer `9223372036854775808`, "
                     "expected i64"},
        ArgumentCase{"priceAsText", "add_service", R"({"data":{"name":"K","priceGross":"100","taxId":"t21"}})",
                     "invalid args `data` for command `add_service`: invalid type: string \"100\", expected i64"},
        ArgumentCase{"voucherWithoutFlag", "add_voucher", R"({"data":{"name":"P","priceGross":100,"taxId":"t21"}})",
                     "invalid args `data` for command `add_voucher`: missing field `isVariablePrice`"},
        ArgumentCase{"voucherWithoutRate", "add_voucher",
                     R"({"data":{"name":"P","priceGross":100,"isVariablePrice":true}})",
                     "invalid args `data` for command `add_voucher`: missing field `taxId`"},
        ArgumentCase{"firstMissingKeyNamed", "add_goods", R"({"data":{"taxId":"t21"}})",
                     "invalid args `data` for command `add_goods`: missing field `name`"},
        ArgumentCase{"goodsDataNotObject", "add_goods", R"({"data":"Káva"})",
                     "invalid args `data` for command `add_goods`: invalid type: string \"Káva\", expected struct "
                     "CreateGoodsDto"},
        ArgumentCase{"serviceDataNotObject", "update_service", R"({"id":"p1","data":7})",
                     "invalid args `data` for command `update_service`: invalid type: integer `7`, expected struct "
                     "CreateServiceDto"},
        ArgumentCase{"voucherDataNotObject", "update_voucher", R"({"id":"p1","data":true})",
                     "invalid args `data` for command `update_voucher`: invalid type: boolean `true`, expected "
                     "struct CreateVoucherDto"},
        ArgumentCase{"flagAsNumber", "add_voucher",
                     R"({"data":{"name":"P","priceGross":1,"taxId":"t21","isVariablePrice":1}})",
                     "invalid args `data` for command `add_voucher`: invalid type: integer `1`, expected a boolean"},
        ArgumentCase{"archiveIdMissing", "archive_product", "{}",
                     "invalid args `id` for command `archive_product`: command archive_product missing required key "
                     "id"},
        ArgumentCase{"updateIdNotText", "update_goods", R"({"id":5,"data":{"name":"K","priceGross":1,"taxId":"t21"}})",
                     "invalid args `id` for command `update_goods`: invalid type: integer `5`, expected a string"}),
    [](const auto& info) { return std::string(info.param.label); });

// Compares raw text because each type has its own set and order of keys: a voucher has `taxId`
// after `priority`, the other two have it right after the price. Goods always show their codes, as
// null when empty.
TEST(FindProduct, ReplyTextOfEachTypeArchivedIncluded) {
    Shop shop;
    // The variable-price flag is set on goods here to show that it does not appear in their reply.
    shop.insert("g1", "'Káva', 4900, 'GOODS', 't21', NULL, NULL, NULL, NULL, NULL, 1, 0");
    // Archived, yet still found: looking up by id does not filter on the flag, so products that
    // were archived remain readable.
    shop.insert("s1", "'Střih', 25000, 'SERVICE', 't21', 'c1', 4, '1', '2', '3', 0, 1");
    shop.insert("v1", "'Poukaz', 0, 'VOUCHER', 't12', 'c2', 7, '1', '2', '3', 1, 0");
    EXPECT_EQ(shop.raw("find_product", {{"id", "g1"}}),
              R"({"type":"GOODS","id":"g1","name":"Káva","priceGross":4900,"taxId":"t21","categoryId":null,)"
              R"("priority":null,"plu":null,"sku":null,"ean":null,"isArchived":false})");
    // A service's codes stay in its row: it is sold by name, never scanned.
    EXPECT_EQ(shop.raw("find_product", {{"id", "s1"}}),
              R"({"type":"SERVICE","id":"s1","name":"Střih","priceGross":25000,"taxId":"t21","categoryId":"c1",)"
              R"("priority":4,"isArchived":true})");
    EXPECT_EQ(shop.raw("find_product", {{"id", "v1"}}),
              R"({"type":"VOUCHER","id":"v1","name":"Poukaz","priceGross":0,"categoryId":"c2","priority":7,)"
              R"("taxId":"t12","isVariablePrice":true,"isArchived":false})");
    // An unknown id is a normal answer, null, and not an error.
    EXPECT_EQ(shop.raw("find_product", {{"id", "nikde"}}), "null");
}

// Rows that the CHECK would keep out, stored behind its back.
void insert_unchecked(Shop& shop, const std::string& values) {
    auto conn = shop.app.db()->acquire();
    conn->execute_batch("PRAGMA ignore_check_constraints = ON");
    conn->exec("INSERT INTO products (id, name, price_gross, type, tax_id, is_variable_price, is_archived) VALUES " +
               values);
    // Restored before the connection is released, so that later users of it have the CHECK
    // constraints again.
    conn->execute_batch("PRAGMA ignore_check_constraints = OFF");
}

// A row that cannot be decoded fails the command instead of being skipped or given a default, so
// damaged data shows up as an error and not as a product missing from the list.
TEST(ReadingRows, BadColumnsFailTheWholeCommand) {
    Shop shop;
    // The type is matched with its case: 'goods' is not GOODS.
    insert_unchecked(shop, "('x1', 'Káva', 100, 'goods', 't21', 0, 0)");
    // find_product names the column by position, the search by name.
    EXPECT_EQ(shop.app.call("find_product", {{"id", "x1"}}).error(),
              "error occurred while decoding column 3: invalid value \"goods\" for enum ProductType");
    // The empty filter lets the search reach the bad row. The error names the column
    // `product_type`, the search's name for the column the table calls `type`.
    auto search = shop.app.call("search_products", {{"filter", json::object()}, {"limit", 10}});
    EXPECT_EQ(search.error(),
              "error occurred while decoding column \"product_type\": invalid value \"goods\" for enum ProductType");

    // A second shop, because the row 'x1' would already fail the search in the first one.
    Shop other;
    other.insert("ok", "'A', 1, 'GOODS', 't21', NULL, NULL, NULL, NULL, NULL, 0, 0");
    // SQLite keeps text that does not look like a number even in an integer column, so 'sto' is
    // stored and the failure comes only when the price is read. The valid product beside it shows
    // that one bad row costs the whole page.
    insert_unchecked(other, "('x2', 'B', 'sto', 'GOODS', 't21', 0, 0)");
    auto r = other.app.call("search_products", {{"filter", json::object()}, {"limit", 10}});
    EXPECT_FALSE(r.ok);  // no partial page
    // rfind with position 0 matches only at the start, so this is a "begins with" test; the text
    // after the colon is left open.
    EXPECT_EQ(r.error().rfind("error occurred while decoding column \"price_gross\": ", 0), 0u) << r.error();
}

// Flags are read as "not 0" and not as "equal to 1", so the 2 stored as is_archived here counts as
// archived.
TEST(ReadingRows, AnyNonZeroFlagIsTrue) {
    Shop shop;
    shop.insert("g1", "'Káva', 4900, 'GOODS', 't21', NULL, NULL, NULL, NULL, NULL, 0, 2");
    auto r = shop.app.call("find_product", {{"id", "g1"}});
    ASSERT_TRUE(r.ok) << r.json;
    // The reply must hold a JSON boolean: the stored number 2 would not compare equal to true.
    EXPECT_EQ(r.json["isArchived"], true);
}

// Neither the archived voucher nor the goods and the service may appear, though all of them share
// the table; fixed and variable vouchers are listed alike.
TEST(GetVoucherProductsForSelect, ActiveVouchersByNameOnly) {
    Shop shop;
    // With no vouchers the reply is an empty array, not null, so the page can always go through it
    // as a list.
    EXPECT_EQ(shop.raw("get_voucher_products_for_select", json::object()), "[]");
    shop.insert("v1", "'poukaz', 0, 'VOUCHER', 't21', NULL, NULL, NULL, NULL, NULL, 1, 0");
    shop.insert("v2", "'Poukaz', 50000, 'VOUCHER', 't21', NULL, NULL, NULL, NULL, NULL, 0, 0");
    shop.insert("v3", "'Archivovaný', 100, 'VOUCHER', 't21', NULL, NULL, NULL, NULL, NULL, 0, 1");
    shop.insert("v4", "'Čokoládový', 100, 'VOUCHER', 't21', NULL, NULL, NULL, NULL, NULL, 0, 0");
    shop.insert("g1", "'Dárek', 100, 'GOODS', 't21', NULL, NULL, NULL, NULL, NULL, 0, 0");
    shop.insert("s1", "'Balení', 100, 'SERVICE', 't21', NULL, NULL, NULL, NULL, NULL, 0, 0");
    // The order is by bytes, not by the Czech alphabet: 'P' (0x50) comes before 'p' (0x70), and
    // 'Č' comes last because its first UTF-8 byte is 0xC4. An alphabetical order would put
    // Čokoládový first.
    EXPECT_EQ(shop.raw("get_voucher_products_for_select", json::object()),
              R"([{"id":"v2","name":"Poukaz"},{"id":"v1","name":"poukaz"},{"id":"v4","name":"Čokoládový"}])");
}

// The session is closed before the calls, so a manager check added to one of these commands by
// mistake would fail here.
TEST(ReadCommands, NeedNobodyLoggedInAndWriteNoAudit) {
    Shop shop;
    shop.insert("g1", kGoods);
    shop.app.log_out();
    // Counted after the logout, so only the three reads could change the number.
    auto count = shop.app.audit_count();
    EXPECT_TRUE(shop.app.call("find_product", {{"id", "g1"}}).ok);
    EXPECT_TRUE(shop.app.call("get_voucher_products_for_select").ok);
    EXPECT_TRUE(shop.app.call("search_products", {{"filter", json::object()}, {"limit", 5}}).ok);
    EXPECT_EQ(shop.app.audit_count(), count);
}

}  // namespace
}  // namespace pos::products
