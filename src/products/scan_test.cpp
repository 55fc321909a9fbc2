// A service as a catalogue item (made, listed, found, edited, archived) and the register's
// lookup of a scanned code, through the real dispatcher.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace pos::products {
namespace {

using nlohmann::json;
using test_support::TestApp;

struct Counter {
    TestApp app;
    Counter() {
        app.login_manager();
        app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES ('t21', 'Základní', 21.0), ('t12', 'Snížená', 12.0)");
        app.db()->exec("INSERT INTO categories (id, name) VALUES ('c1', 'Kadeřnictví')");
    }
    json ok(std::string_view command, const json& args) {
        auto r = app.call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.json;
        return r.json;
    }
    json search(const json& query) {
        return ok("search_products", {{"filter", {{"query", query}}}, {"limit", 50}})["items"];
    }
    std::vector<std::string> by_code(const std::string& code) {
        std::vector<std::string> names;
        for (const auto& p : ok("find_products_by_code", {{"code", code}})) names.push_back(p["name"]);
        return names;
    }
    void goods(const std::string& name, const json& plu, const json& sku, const json& ean, int archived = 0) {
        app.db()->exec(
            "INSERT INTO products (id, name, price_gross, type, tax_id, plu, sku, ean, is_archived) "
            "VALUES (:id, :name, 100, 'GOODS', 't21', :plu, :sku, :ean, :archived)",
            db::arg(":id", "g-" + name), db::arg(":name", name),
            db::arg(":plu", plu.is_null() ? std::optional<std::string>() : plu.get<std::string>()),
            db::arg(":sku", sku.is_null() ? std::optional<std::string>() : sku.get<std::string>()),
            db::arg(":ean", ean.is_null() ? std::optional<std::string>() : ean.get<std::string>()),
            db::arg(":archived", archived));
    }
};

TEST(ServiceRecord, MadeListedFoundEditedAndArchived) {
    Counter c;
    c.ok(
        "add_service",
        {{"data",
          {{"name", "Střih dámský"}, {"priceGross", 45000}, {"taxId", "t21"}, {"categoryId", "c1"}, {"priority", 5}}}});
    c.ok("add_service", {{"data", {{"name", "Foukaná"}, {"priceGross", 20000}, {"taxId", "t21"}}}});

    // Listed by the catalogue (no text) and found by name in any case, with what its row holds.
    const json listed = c.search(nullptr);
    ASSERT_EQ(listed.size(), 2u);
    const json found = c.search("STŘIH");
    ASSERT_EQ(found.size(), 1u);
    const std::string id = found[0]["id"];
    EXPECT_EQ(found[0], (json{{"type", "SERVICE"},
                              {"id", id},
                              {"name", "Střih dámský"},
                              {"priceGross", 45000},
                              {"taxId", "t21"},
                              {"categoryId", "c1"},
                              {"priority", 5},
                              {"isArchived", false}}));

    c.ok("update_service",
         {{"id", id}, {"data", {{"name", "Střih dámský dlouhé vlasy"}, {"priceGross", 52000}, {"taxId", "t12"}}}});
    const json edited = c.ok("find_product", {{"id", id}});
    EXPECT_EQ(edited["name"], "Střih dámský dlouhé vlasy");
    EXPECT_EQ(edited["priceGross"], 52000);
    EXPECT_EQ(edited["taxId"], "t12");
    EXPECT_EQ(edited["categoryId"], nullptr);  // an edit without the key clears it
    EXPECT_EQ(edited["priority"], nullptr);

    const std::string blow_dry = c.search("Foukaná")[0]["id"];
    c.ok("archive_product", {{"id", blow_dry}});
    const json active = c.search(nullptr);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0]["id"], id);
    EXPECT_TRUE(c.search("Foukaná").empty());
    EXPECT_EQ(c.ok("find_product", {{"id", blow_dry}})["isArchived"], true);
}

TEST(ScannedCode, OnlyWholeCodesOfActiveProducts) {
    Counter c;
    c.goods("Šampon", "7", "SH-200", "8594001110011");
    c.goods("Kondicionér", "77", nullptr, "8594009999999");
    c.goods("Lak starý", nullptr, nullptr, "8590000000001", 1);
    c.goods("Lak", nullptr, "LAK\"1", "8590000000001");
    c.goods("Gel A", nullptr, "GEL", nullptr);
    c.goods("Gel B", "GEL", nullptr, nullptr);
    c.goods("Prázdný", "", "", "");
    c.goods("Hřeben", "Č1", nullptr, nullptr);
    struct Case {
        const char* code;
        std::vector<std::string> names;
    };
    for (const auto& k : std::vector<Case>{
             {"8594001110011", {"Šampon"}},
             {"859400111001", {}},  // a part of an EAN is no code
             {"85940011100118594009999999", {}},
             {"7", {"Šampon"}},  // a short PLU, not the PLU that contains it
             {"77", {"Kondicionér"}},
             {"SH-200", {"Šampon"}},
             {"sh-200", {}},               // codes are matched as they are written
             {"8590000000001", {"Lak"}},   // the archived product holding the same EAN is not offered
             {"LAK\"1", {"Lak"}},          // a quote is a character of the code, not of the index's syntax
             {"Č1", {"Hřeben"}},           // three bytes, two characters: too short for the index's runs
             {"GEL", {"Gel A", "Gel B"}},  // two products of one code: both, for the person to choose
             {"", {}},
             {"Šampon", {}},  // a name is no code
         }) {
        SCOPED_TRACE(k.code);
        EXPECT_EQ(c.by_code(k.code), k.names);
    }
}

}  // namespace
}  // namespace pos::products
