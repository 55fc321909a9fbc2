// Category commands through the real dispatcher: byte-order listing, colours, the foreign-key
// refusal of delete_category, who may change them, and their audit entries.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace pos::categories {
namespace {

using nlohmann::json;
using test_support::TestApp;

// The commands' error texts are compared word for word, so rewording one in the program means
// changing it here too.
constexpr const char* kAuthFailed = "Authentication failed";
// Raised when `one` gets no row, as when an UPDATE with RETURNING matches no id.
constexpr const char* kNoRows = "no rows returned by a query that expected to return at least one row";
// A category still in use is refused in words the manager can act on, never with the database's text.
constexpr const char* kInUse =
    "Kategorii používají produkty, nelze ji smazat. Nejprve produktům nastavte jinou kategorii.";

// Creates a category through the command and returns its id. EXPECT is used because gtest's ASSERT
// macros need a function returning void; a reply object without an id gives an empty string.
std::string add_category(TestApp& app, const json& data) {
    auto r = app.call("add_category", {{"data", data}});
    EXPECT_TRUE(r.ok) << r.json;
    return r.json.value("id", "");
}

// Counts in the table itself, so a check does not depend on the listing command under test.
std::int64_t categories(TestApp& app) { return app.db()->one<std::int64_t>("SELECT COUNT(*) FROM categories"); }

// Nobody logs in here, so this also shows that listing needs no user. The reply must be an empty
// array, not null.
TEST(GetCategories, EmptyTableGivesEmptyArray) {
    TestApp app;
    auto r = app.call("get_categories");
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json, json::array());
}

TEST(GetCategories, ByNameInByteOrderDuplicatesKept) {
    TestApp app;
    app.login_manager();
    // Added out of order on purpose. The first bytes in UTF-8 are B 0x42, a 0x61, b 0x62 and Č
    // 0xC4, which gives B, a, a, b, Č. The second "a" shows that names need not be unique.
    for (const char* name : {"b", "Č", "B", "a", "a"}) add_category(app, {{"name", name}});
    auto r = app.call("get_categories");
    ASSERT_TRUE(r.ok) << r.json;
    std::vector<std::string> names;
    for (const auto& c : r.json) names.push_back(c["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "a", "b", "Č"}));
}

// One accepted request and the colour it must leave behind; a null `color` stands for JSON null in
// the reply and NULL in the column.
struct AddCase {
    const char* label;
    json data;
    json color;  // reply and column
};

class AddCategoryStores : public testing::TestWithParam<AddCase> {};

TEST_P(AddCategoryStores, ReplyRowAndAudit) {
    const auto& c = GetParam();
    TestApp app;
    auto manager = app.login_manager();
    auto r = app.call("add_category", {{"data", c.data}});
    ASSERT_TRUE(r.ok) << r.json;
    const std::string id = r.json["id"];
    EXPECT_EQ(r.json["color"], c.color);
    // Only presence is compared with the column; the text was already checked in the reply, which
    // is read back from the inserted row.
    auto stored = app.db()->one<std::optional<std::string>>("SELECT color FROM categories WHERE id = ?", id);
    EXPECT_EQ(stored.has_value(), !c.color.is_null());
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "CATEGORY_CREATED");
    EXPECT_EQ(entry.severity, "INFO");
    EXPECT_EQ(entry.user_id, manager.id);
    // Compared as text: nlohmann's json sorts object keys, so categoryId comes before name on both
    // sides.
    EXPECT_EQ(entry.details, json({{"categoryId", id}, {"name", c.data["name"]}}).dump());
}

// A missing colour and a null one end up the same. "tyrkysová " keeps its trailing space, as the
// colour is free text and is not trimmed, and an empty name is accepted. The labels become part of
// the gtest names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddCategoryStores,
    testing::Values(AddCase{"colorMissing", {{"name", "Nápoje"}}, nullptr},
                    AddCase{"colorNull", {{"name", "Nápoje"}, {"color", nullptr}}, nullptr},
                    AddCase{"colorFreeText", {{"name", "Nápoje"}, {"color", "tyrkysová "}}, "tyrkysová "},
                    AddCase{"emptyName", {{"name", ""}, {"color", "red"}}, "red"}),
    [](const auto& info) { return std::string(info.param.label); });

// The reply text as the page receives it: keys in record order, a null colour written.
TEST(AddCategory, ReplyTextInRecordOrder) {
    TestApp app;
    app.login_manager();
    // Raw text is needed here: parsing into json would sort the keys to color, id, name and hide
    // the order being tested.
    auto r = app.call_text("add_category", R"({"data":{"name":"Pečivo"}})");
    EXPECT_TRUE(r.ok) << r.text;
    const std::string& text = r.text;
    // The table holds just the one row added above, so no WHERE is needed.
    std::string id = app.db()->one<std::string>("SELECT id FROM categories");
    EXPECT_EQ(text, R"({"id":")" + id + R"(","name":"Pečivo","color":null})");
}

TEST(UpdateCategory, NullColourClearsAndUnchangedValuesStillAudit) {
    TestApp app;
    app.login_manager();
    std::string id = add_category(app, {{"name", "Nápoje"}, {"color", "blue"}});
    auto r = app.call("update_category", {{"id", id}, {"data", {{"name", "Pití"}, {"color", nullptr}}}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json["name"], "Pití");
    EXPECT_TRUE(r.json["color"].is_null());
    // Must be NULL in the column; an empty string would give an optional with a value and fail
    // here.
    EXPECT_FALSE(app.db()->one<std::optional<std::string>>("SELECT color FROM categories WHERE id = ?", id));
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "CATEGORY_UPDATED");
    EXPECT_EQ(entry.severity, "INFO");
    EXPECT_EQ(entry.details, R"({"categoryId":")" + id + R"(","name":"Pití"})");

    auto before = app.audit_count();
    // Same name again, this time with the colour key left out: the row does not change, yet the
    // UPDATE still matches it, so exactly one more entry is written.
    ASSERT_TRUE(app.call("update_category", {{"id", id}, {"data", {{"name", "Pití"}}}}).ok);
    EXPECT_EQ(app.audit_count(), before + 1);
    EXPECT_EQ(app.last_audit().action, "CATEGORY_UPDATED");
}

TEST(UpdateCategory, UnknownIdFailsWithoutAudit) {
    TestApp app;
    app.login_manager();
    auto before = app.audit_count();
    auto r = app.call("update_category", {{"id", "nikde"}, {"data", {{"name", "X"}}}});
    EXPECT_EQ(r.error(), kNoRows);
    EXPECT_EQ(app.audit_count(), before);
    // The update must not create the row it failed to find.
    EXPECT_EQ(categories(app), 0);
}

TEST(DeleteCategory, DeletesUnknownIdSucceedsBothAudited) {
    TestApp app;
    app.login_manager();
    std::string id = add_category(app, {{"name", "Nápoje"}});
    // The real id goes first, then one that never existed. Both give a null reply and a WARN entry
    // holding the id as it was sent, since deletion does not check whether a row was removed.
    for (const std::string& target : {id, std::string("nikde")}) {
        auto r = app.call("delete_category", {{"id", target}});
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_TRUE(r.json.is_null());
        auto entry = app.last_audit();
        EXPECT_EQ(entry.action, "CATEGORY_DELETED");
        EXPECT_EQ(entry.severity, "WARN");
        EXPECT_EQ(entry.details, R"({"categoryId":")" + target + R"("})");
    }
    EXPECT_EQ(categories(app), 0);
}

TEST(DeleteCategory, RefusedWhileAnArchivedProductUsesIt) {
    TestApp app;
    app.login_manager();
    std::string id = add_category(app, {{"name", "Nápoje"}});
    // The product below refers to tax t1, so the tax goes in first.
    app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES ('t1', 'DPH', 21.0)");
    app.db()->exec(
        "INSERT INTO products (id, name, price_gross, type, tax_id, category_id, is_archived) "
        "VALUES ('p1', 'Káva', 100, 'GOODS', 't1', ?, 1)",
        id);
    // Counted after the category was added, so only an entry from the refused deletion could
    // change it.
    auto before = app.audit_count();
    auto r = app.call("delete_category", {{"id", id}});
    EXPECT_EQ(r.error(), kInUse);
    EXPECT_EQ(app.audit_count(), before);
    EXPECT_EQ(categories(app), 1);

    // Clearing the reference is enough: the archived product stays, and the same deletion now
    // succeeds.
    app.db()->exec("UPDATE products SET category_id = NULL WHERE id = 'p1'");
    EXPECT_TRUE(app.call("delete_category", {{"id", id}}).ok);
}

enum class Actor { Nobody, Cashier };

struct GuardCase {
    const char* command;
    Actor actor;
};

// Runs each changing command without a user and as a cashier; both must get the same refusal.
class ChangingCommandsNeedManager : public testing::TestWithParam<GuardCase> {};

TEST_P(ChangingCommandsNeedManager, RefusedAndTableUnchanged) {
    const auto& c = GetParam();
    TestApp app;
    app.login_manager();
    // Set up as manager, because neither actor under test could add the row.
    std::string id = add_category(app, {{"name", "Nápoje"}, {"color", "blue"}});
    if (c.actor == Actor::Nobody) app.log_out();
    else app.login({"c1", "Pokladní", UserRole::Cashier});
    // Taken after the switch of user, so entries that logging in or out may write do not count.
    auto before = app.audit_count();
    const std::string command = c.command;
    json args = json::object();
    // Each command gets the arguments it requires, so the refusal comes from the role check and
    // not from a missing key: add takes only data, delete only id, update both.
    if (command != "add_category") args["id"] = id;
    if (command != "delete_category") args["data"] = {{"name", "Jiné"}};
    EXPECT_EQ(app.call(command, args).error(), kAuthFailed);
    EXPECT_EQ(app.audit_count(), before);
    // With a single row MAX(name) is simply its name, so one read shows that nothing was added,
    // deleted or renamed.
    auto [count, name] =
        app.db()->one<std::tuple<std::int64_t, std::string>>("SELECT COUNT(*), MAX(name) FROM categories");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(name, "Nápoje");
    // Listing stays open to the same actor who was just refused.
    EXPECT_TRUE(app.call("get_categories").ok);
}

// Three commands times two actors. Without a name generator gtest numbers the cases 0 to 5 in this
// order.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangingCommandsNeedManager,
    testing::Values(GuardCase{"add_category", Actor::Nobody}, GuardCase{"add_category", Actor::Cashier},
                    GuardCase{"update_category", Actor::Nobody}, GuardCase{"update_category", Actor::Cashier},
                    GuardCase{"delete_category", Actor::Nobody}, GuardCase{"delete_category", Actor::Cashier}));

// `args` is raw JSON text and `error` the whole expected message.
struct ArgumentCase {
    const char* label;
    const char* command;
    const char* args;
    const char* error;
};

class CategoryArguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(CategoryArguments, RefusedBeforeTheCommandRuns) {
    const auto& c = GetParam();
    TestApp app;
    // Logged in as manager, so a role refusal cannot stand in for the argument error.
    app.login_manager();
    auto before = app.audit_count();
    EXPECT_EQ(app.call_text(c.command, c.args).error(), c.error);
    // No row and no audit entry: decoding failed before the command body could run.
    EXPECT_EQ(categories(app), 0);
    EXPECT_EQ(app.audit_count(), before);
}

// Covers a required field missing inside data, data itself of the wrong type, a field of the wrong
// type, and a whole argument missing. The last has its own wording, "missing required key", while
// a field inside data is a "missing field".
INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryArguments,
    testing::Values(ArgumentCase{"nameMissing", "add_category", R"({"data":{"color":"red"}})",
                                 "invalid args `data` for command `add_category`: missing field `name`"},
                    ArgumentCase{"dataNotObject", "add_category", R"({"data":null})",
                                 "invalid args `data` for command `add_category`: invalid type: null, expected "
                                 "struct CreateCategoryDto"},
                    ArgumentCase{"colorNumber", "add_category", R"({"data":{"name":"A","color":3}})",
                                 "invalid args `data` for command `add_category`: invalid type: integer `3`, "
                                 "expected a string"},
                    ArgumentCase{"updateIdMissing", "update_category", R"({"data":{"name":"A"}})",
                                 "invalid args `id` for command `update_category`: command update_category missing "
                                 "required key id"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pos::categories
