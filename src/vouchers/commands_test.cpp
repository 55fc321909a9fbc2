// The voucher commands through the real command table: the shown status, the list's pages,
// the lookup by code, the detail, the changes by hand and the redemption check.
#include <sqlite3.h>

#include "cart/test_fixture.hpp"
#include "vouchers/commands.hpp"

namespace pos::vouchers {
namespace {

using cart::testing::Register;
using nlohmann::json;

struct Vouchers : Register {
    Vouchers() {
        product("pv", 500, "VOUCHER");
        product("pw", 1000, "VOUCHER");
    }
    // A voucher row as checkout leaves it, issued by a sale line that is not there.
    std::string voucher(const std::string& code, std::int64_t remaining, const std::string& status = "ACTIVE",
                        const std::optional<std::string>& expires = std::nullopt,
                        const std::string& created = "2026-03-01T10:00:00Z", const std::string& product_id = "pv",
                        const std::string& id = new_id()) {
        auto conn = db::Connection::open({app.db_file()});
        conn->exec("PRAGMA foreign_keys = OFF");
        conn->exec(
            "INSERT INTO vouchers (id, code, product_id, issued_sale_item_id, initial_value, remaining_value, "
            "status, created_at, expires_at, tax_rate) VALUES (?, ?, ?, 'si', 500, ?, ?, ?, ?, 21.0)",
            id, code, product_id, remaining, status, created, expires);
        return id;
    }
    json list(const json& filter, const json& cursor = nullptr, std::int64_t limit = 50) {
        return ok("search_vouchers", {{"filter", filter}, {"cursor", cursor}, {"limit", limit}});
    }
    std::vector<std::string> ids(const json& page) {
        std::vector<std::string> out;
        for (const auto& v : page["items"]) out.push_back(v["id"].get<std::string>());
        return out;
    }
    std::string stored(const std::string& id) {
        return app.db()->one<std::string>("SELECT status FROM vouchers WHERE id = ?", id);
    }
    std::optional<std::string> expiry(const std::string& id) {
        return app.db()->one<std::optional<std::string>>("SELECT expires_at FROM vouchers WHERE id = ?", id);
    }
    std::int64_t events(const std::string& id) {
        return app.db()->one<std::int64_t>("SELECT COUNT(*) FROM voucher_events WHERE voucher_id = ?", id);
    }
};

std::string past() { return Time(Time::now().seconds() - std::chrono::seconds(1), std::uint32_t{0}).text(); }

TEST(VoucherLookup, ShowsTheEffectiveStatusEverywhereButFiltersTheStoredOne) {
    Vouchers shop;
    const std::string lapsed = shop.voucher("LAPSED01", 500, "ACTIVE", past());
    const std::string cancelled = shop.voucher("CANCEL01", 500, "CANCELLED");
    const std::string open = shop.voucher("OPEN0001", 500, "ACTIVE", std::string("2099-01-01T00:00:00Z"));
    shop.app.login_manager();

    EXPECT_EQ(shop.ok("find_voucher_by_code", {{"code", "LAPSED01"}})["status"], "EXPIRED");
    EXPECT_EQ(shop.ok("find_voucher_detail", {{"id", lapsed}})["status"], "EXPIRED");
    EXPECT_EQ(shop.ok("find_voucher_by_code", {{"code", "CANCEL01"}})["status"], "CANCELED");
    EXPECT_EQ(shop.ok("find_voucher_by_code", {{"code", "OPEN0001"}})["status"], "ACTIVE");

    using V = std::vector<std::string>;
    struct Case {
        json status;
        V found;
    };
    for (const auto& c : {Case{"ACTIVE", V{open, lapsed}}, Case{"EXPIRED", V{}}, Case{"CANCELED", V{cancelled}},
                          Case{nullptr, V{open, lapsed, cancelled}}, Case{"", V{open, lapsed, cancelled}}}) {
        SCOPED_TRACE(c.status.dump());
        auto found = shop.ids(shop.list({{"productId", nullptr}, {"status", c.status}}));
        std::sort(found.begin(), found.end());
        V want = c.found;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(found, want);
    }
    const auto items = shop.list({{"productId", "pv"}, {"status", "ACTIVE"}})["items"];
    for (const auto& item : items)
        if (item["id"] == lapsed) {
            EXPECT_EQ(item["status"], "EXPIRED");
        }
}

TEST(VoucherLookup, PagesByTimeThenId) {
    Vouchers shop;
    std::vector<std::string> all;
    for (int i = 0; i < 3; ++i) all.push_back(shop.voucher("SAME000" + std::to_string(i), 500));
    all.push_back(shop.voucher("LATE0001", 500, "ACTIVE", std::nullopt, "2026-03-02T10:00:00.5Z", "pw"));
    shop.app.login_manager();

    std::vector<std::string> seen;
    json cursor = nullptr;
    for (int i = 0; i < 5 && (i == 0 || !cursor.is_null()); ++i) {
        const auto page = shop.list({{"productId", nullptr}, {"status", nullptr}}, cursor, 2);
        for (const auto& id : shop.ids(page)) seen.push_back(id);
        cursor = page["nextCursor"];
    }
    std::vector<std::string> want = {all[3]};
    std::vector<std::string> same(all.begin(), all.begin() + 3);
    std::sort(same.rbegin(), same.rend());
    want.insert(want.end(), same.begin(), same.end());
    EXPECT_EQ(seen, want);

    const auto first = shop.list({{"productId", ""}, {"status", nullptr}}, nullptr, 1);
    EXPECT_EQ(first["nextCursor"], "2026-03-02T10:00:00.5Z|" + all[3]);
    EXPECT_EQ(shop.list({{"productId", nullptr}, {"status", nullptr}}, nullptr, 4)["nextCursor"], nullptr);
    EXPECT_EQ(shop.ids(shop.list({{"productId", "pw"}, {"status", nullptr}})), (std::vector<std::string>{all[3]}));
    EXPECT_TRUE(shop.ids(shop.list({{"productId", "none"}, {"status", nullptr}})).empty());
    EXPECT_EQ(shop.ids(shop.list({{"productId", nullptr}, {"status", nullptr}}, "not a time|x")).size(), 4U);
    EXPECT_TRUE(shop.ids(shop.list({{"productId", nullptr}, {"status", nullptr}}, nullptr, 0)).empty());
}

// Every page of a table of filters, walked to its end once through the list's index and once
// after dropping it, lists the same vouchers in the same order. The vouchers share creation
// times (as the vouchers of one sale line do), carry times with and without a fraction of a
// second ("." sorts before "Z") and are stored in an order unlike the list's.
TEST(VoucherLookup, SamePagesWithAndWithoutTheListIndex) {
    Vouchers shop;
    const char* times[] = {"2026-03-01T10:00:00Z", "2026-03-01T10:00:00.5Z", "2026-03-01T10:00:00.25Z",
                           "2026-02-28T23:59:59.999Z", "2026-03-02T08:00:00Z"};
    const char* statuses[] = {"ACTIVE", "REDEEMED", "CANCELLED", "EXPIRED"};
    for (int i = 0; i < 40; ++i) {
        const int k = (i * 17) % 40;  // a fixed shuffle of 0..39
        shop.voucher("CODE" + std::to_string(1000 + k), 500, statuses[k % 4], std::nullopt, times[k % 5],
                     k % 3 == 0 ? "pw" : "pv", "v" + std::to_string((k * 7) % 40 + 100));
    }
    shop.app.login_manager();

    auto walk = [&] {
        std::vector<json> pages;
        for (const json& product : {json(nullptr), json("pv")})
            for (const json& status : {json(nullptr), json("ACTIVE"), json("CANCELED")}) {
                json cursor = nullptr;
                do {
                    const json page = shop.list({{"productId", product}, {"status", status}}, cursor, 3);
                    pages.push_back(page);
                    cursor = page["nextCursor"];
                } while (!cursor.is_null() && pages.size() < 200);
            }
        return pages;
    };

    // The list does read through the index, or the comparison below proves nothing. Read with
    // SQLite's own calls: a plan listing stays "busy" after its last row.
    std::string plan;
    {
        auto conn = shop.app.db()->acquire();
        const std::string sql = "EXPLAIN QUERY PLAN " + kSearchVouchersSql;
        sqlite3_stmt* explain = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(conn->handle(), sql.c_str(), -1, &explain, nullptr), SQLITE_OK);
        while (sqlite3_step(explain) == SQLITE_ROW)
            plan += reinterpret_cast<const char*>(sqlite3_column_text(explain, 3)) + std::string("\n");
        sqlite3_finalize(explain);
    }
    EXPECT_NE(plan.find("idx_vouchers_created_at_id"), std::string::npos) << plan;

    const auto with_index = walk();
    shop.app.db()->exec("DROP INDEX idx_vouchers_created_at_id");
    const auto without_index = walk();
    ASSERT_EQ(with_index.size(), without_index.size());
    for (std::size_t i = 0; i < with_index.size(); ++i) EXPECT_EQ(with_index[i], without_index[i]) << i;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < 14; ++i) listed += with_index[i]["items"].size();  // every voucher, 14 pages
    EXPECT_EQ(listed, 40U);
}

TEST(VoucherLookup, CodeIsMatchedInAnyCaseAndNeedsALogin) {
    Vouchers shop;
    const std::string id = shop.voucher("ABCD1234", 300);
    const auto v = shop.ok("find_voucher_by_code", {{"code", "ABCD1234"}});
    EXPECT_EQ(v, (json{{"id", id},
                       {"code", "ABCD1234"},
                       {"productId", "pv"},
                       {"issuedSaleItemId", "si"},
                       {"initialValue", 500},
                       {"remainingValue", 300},
                       {"taxRate", 21.0},
                       {"status", "ACTIVE"},
                       {"createdAt", "2026-03-01T10:00:00Z"},
                       {"expiresAt", nullptr}}));
    // Typed in lower or mixed case it is the same code; anything more or less is not.
    for (const char* typed : {"abcd1234", "AbCd1234"})
        EXPECT_EQ(shop.ok("find_voucher_by_code", {{"code", typed}}), v) << typed;
    for (const char* typed : {"ABCD1234 ", "ABCD123", "ABCD12345", "ábcd1234"})
        EXPECT_EQ(shop.ok("find_voucher_by_code", {{"code", typed}}), nullptr) << typed;
    // The cashier's lookup is refused for a manager's screens.
    EXPECT_EQ(shop.fails("find_voucher_detail", {{"id", id}}), "Authentication failed");
    EXPECT_EQ(shop.fails("search_vouchers", {{"filter", json::object()}, {"cursor", nullptr}, {"limit", 5}}),
              "Authentication failed");
    shop.app.log_out();
    EXPECT_EQ(shop.fails("find_voucher_by_code", {{"code", "ABCD1234"}}), "Authentication failed");
    EXPECT_EQ(shop.fails("redeem_voucher", {{"id", id}, {"amount", 1}}), "Authentication failed");
}

TEST(VoucherLookup, DetailListsUsagesAndEvents) {
    Vouchers shop;
    const std::string id = shop.voucher("ABCD1234", 300);
    shop.app.login_manager();
    const auto fresh = shop.ok("find_voucher_detail", {{"id", id}});
    EXPECT_EQ(fresh["usages"], json::array());
    EXPECT_EQ(fresh["events"], json::array());
    EXPECT_EQ(fresh["product"], (json{{"id", "pv"}, {"name", "Zboží pv"}}));
    EXPECT_EQ(shop.ok("find_voucher_detail", {{"id", "nothing"}}), nullptr);

    // A sale paid 200 with it.
    const std::string sale = shop.sale("S-1");
    const std::string payment = new_id();
    shop.app.db()->exec(
        "INSERT INTO payments (id, method, amount, timestamp, voucher_id) VALUES (?, 'VOUCHER', 200, "
        "'2026-03-01T12:00:00Z', ?)",
        payment, id);
    auto conn = db::Connection::open({shop.app.db_file()});
    conn->exec("PRAGMA foreign_keys = OFF");
    conn->exec("UPDATE sales SET cashier_id = ? WHERE id = ?", shop.user.id, sale);
    conn->exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES (?, ?, 200)", sale, payment);
    shop.ok("expire_voucher", {{"id", id}});

    const auto detail = shop.ok("find_voucher_detail", {{"id", id}});
    ASSERT_EQ(detail["usages"].size(), 1U);
    EXPECT_EQ(detail["usages"][0], (json{{"saleId", sale},
                                         {"saleSequenceNumber", "S-1"},
                                         {"saleTimestamp", "2026-03-01T12:00:00Z"},
                                         {"transactionType", "SALE"},
                                         {"usedAmount", 200},
                                         {"cashier", {{"id", shop.user.id}, {"name", "Jana"}}}}));
    ASSERT_EQ(detail["events"].size(), 1U);
    EXPECT_EQ(detail["events"][0]["eventType"], "EXPIRED");
    EXPECT_EQ(detail["events"][0]["oldExpiresAt"], nullptr);
    EXPECT_EQ(detail["status"], "EXPIRED");
}

TEST(VoucherChanges, ExtendSetsTheExpiryInUtcAndRecordsIt) {
    struct Case {
        const char* name;
        std::string status;
        std::optional<std::string> old_expiry;
        json new_expiry;
        std::string stored_status;
        std::optional<std::string> stored_expiry;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"expiry removed", "ACTIVE", std::string("2026-06-01T00:00:00Z"), nullptr, "ACTIVE", std::nullopt, "ACTIVE"},
        {"expired by hand", "EXPIRED", std::nullopt, "2099-01-01T00:00:00.000Z", "ACTIVE",
         std::string("2099-01-01T00:00:00Z"), "ACTIVE"},
        {"in the past", "ACTIVE", std::nullopt, "2020-01-01T00:00:00Z", "ACTIVE", std::string("2020-01-01T00:00:00Z"),
         "EXPIRED"},
        {"another offset", "ACTIVE", std::nullopt, "2099-01-01T02:30:00+02:00", "ACTIVE",
         std::string("2099-01-01T00:30:00Z"), "ACTIVE"},
        {"redeemed stays", "REDEEMED", std::nullopt, "2099-01-01T00:00:00Z", "REDEEMED", std::nullopt, "REDEEMED"},
        {"cancelled stays", "CANCELLED", std::nullopt, "2099-01-01T00:00:00Z", "CANCELLED", std::nullopt, "CANCELED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vouchers shop;
        const std::string id = shop.voucher("ABCD1234", 300, c.status, c.old_expiry);
        const SessionUser manager = shop.app.login_manager();
        EXPECT_EQ(shop.ok("extend_voucher", {{"id", id}, {"data", {{"newExpiresAt", c.new_expiry}}}}), nullptr);
        EXPECT_EQ(shop.stored(id), c.stored_status);
        EXPECT_EQ(shop.expiry(id), c.stored_expiry);
        EXPECT_EQ(shop.ok("find_voucher_by_code", {{"code", "ABCD1234"}})["status"], c.shown);
        auto [type, user, old_e, new_e] =
            shop.app.db()
                ->one<std::tuple<std::string, std::string, std::optional<std::string>, std::optional<std::string>>>(
                    "SELECT event_type, user_id, old_expires_at, new_expires_at FROM voucher_events WHERE voucher_id = "
                    "?",
                    id);
        EXPECT_EQ(type, "EXTENDED");
        EXPECT_EQ(user, manager.id);
        EXPECT_EQ(old_e, c.old_expiry);
        const auto entry = shop.app.last_audit();
        EXPECT_EQ(entry.action, "VOUCHER_EXTENDED");
        EXPECT_EQ(entry.severity, "WARN");
        if (c.new_expiry.is_null()) {
            EXPECT_EQ(new_e, std::nullopt);
            EXPECT_EQ(entry.details, R"({"newExpiresAt":null,"voucherId":")" + id + R"("})");
        }
        if (std::string(c.name) == "another offset") {
            EXPECT_EQ(new_e, "2099-01-01T00:30:00Z");
            EXPECT_EQ(entry.details, R"({"newExpiresAt":[2099,1,0,30,0,0,0,0,0],"voucherId":")" + id + R"("})");
        }
    }
}

TEST(VoucherChanges, ExtendOrExpireOfNoVoucherWritesNothing) {
    Vouchers shop;
    shop.app.login_manager();
    const auto before = shop.app.audit_count();
    EXPECT_EQ(shop.fails("extend_voucher", {{"id", "nothing"}, {"data", {{"newExpiresAt", nullptr}}}}),
              "no rows returned by a query that expected to return at least one row");
    EXPECT_EQ(shop.fails("expire_voucher", {{"id", "nothing"}}),
              "error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM voucher_events"), 0);
    EXPECT_EQ(shop.app.audit_count(), before);
    EXPECT_NE(shop.fails("extend_voucher", {{"id", "nothing"}, {"data", json::object()}}), "");
}

TEST(VoucherChanges, ExpireEndsOnlyAnActiveVoucherButAlwaysRecords) {
    for (const std::string status : {"ACTIVE", "EXPIRED", "REDEEMED", "CANCELLED"}) {
        SCOPED_TRACE(status);
        Vouchers shop;
        const std::string id = shop.voucher("ABCD1234", 300, status, std::string("2099-01-01T00:00:00Z"));
        shop.app.login_manager();
        EXPECT_EQ(shop.ok("expire_voucher", {{"id", id}}), nullptr);
        EXPECT_EQ(shop.stored(id), status == "ACTIVE" ? "EXPIRED" : status);
        EXPECT_EQ(shop.expiry(id), "2099-01-01T00:00:00Z");
        EXPECT_EQ(shop.events(id), 1);
        EXPECT_EQ(shop.app.last_audit().details, R"({"voucherId":")" + id + R"("})");
    }
    Vouchers shop;
    const std::string id = shop.voucher("ABCD1234", 300);
    EXPECT_EQ(shop.fails("expire_voucher", {{"id", id}}), "Authentication failed");
    EXPECT_EQ(shop.stored(id), "ACTIVE");
}

TEST(VoucherChanges, RedeemOnlyChecks) {
    struct Case {
        const char* status;
        std::optional<std::string> expires;
        std::int64_t amount;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"CANCELLED", std::nullopt, 0, "Částka k uplatnění musí být kladná."},
        {"CANCELLED", std::nullopt, 100, "Tento poukaz nelze použít (Stav: CANCELED)"},
        {"REDEEMED", std::nullopt, 100, "Tento poukaz nelze použít (Stav: REDEEMED)"},
        {"ACTIVE", past(), 100, "Tento poukaz nelze použít (Stav: EXPIRED)"},
        {"ACTIVE", std::nullopt, 301, "Požadovaná částka překračuje zůstatek na poukazu."},
        {"ACTIVE", std::nullopt, 300, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Vouchers shop;
        const std::string id = shop.voucher("ABCD1234", 300, c.status, c.expires);
        const auto before = shop.app.audit_count();
        auto r = shop.app.call("redeem_voucher", {{"id", id}, {"amount", c.amount}});
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(shop.app.audit_count(), before + (c.error.empty() ? 1 : 0));
        if (c.error.empty()) {
            EXPECT_EQ(r.json["method"], "VOUCHER");
            EXPECT_EQ(r.json["amount"], 300);
            EXPECT_EQ(r.json["voucherId"], id);
            EXPECT_EQ(r.json["parentPaymentId"], nullptr);
            EXPECT_EQ(shop.app.last_audit().details, R"({"amount":300,"voucherId":")" + id + R"("})");
            const auto again = shop.ok("redeem_voucher", {{"id", id}, {"amount", 300}});
            EXPECT_NE(again["paymentId"], r.json["paymentId"]);
            EXPECT_EQ(shop.count("SELECT remaining_value FROM vouchers"), 300);
            EXPECT_EQ(shop.count("SELECT COUNT(*) FROM payments"), 0);
        }
    }
    Vouchers shop;
    EXPECT_EQ(shop.fails("redeem_voucher", {{"id", "nothing"}, {"amount", 0}}),
              "no rows returned by a query that expected to return at least one row");
}

}  // namespace
}  // namespace pos::vouchers
