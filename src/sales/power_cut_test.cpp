// The power cut at a sync during a short day of checkouts: a kill keeps what the process wrote
// in the page cache, a power cut loses everything not yet synced. The register's connections
// write through a file layer that plays that disk (support/power_cut_vfs.hpp). After each cut
// the register opens both databases afresh on the files as the machine would find them: every
// sale whose checkout answered is there as its cart held it, the books' rules hold and the
// audit trail verifies.
//
// make check cuts at the syncs of one checkout and the one after it; POS_POWER_CUT_SWEEP=1
// (`make power-cut-long`) cuts at every sync of the day.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "audit/verify.hpp"
#include "db/location.hpp"
#include "db/migrate.hpp"
#include "sales/test_fixture.hpp"
#include "support/books_rules.hpp"
#include "support/https_stand_in.hpp"
#include "support/power_cut_vfs.hpp"

namespace pos::sales {
namespace {

namespace fs = std::filesystem;
namespace power_cut = test_support::power_cut;
using nlohmann::json;
using test_support::TempDir;
using testing::Shop;

struct Kept {
    std::int64_t total = 0;
    std::int64_t lines = 0;
    std::int64_t payments = 0;
    bool operator==(const Kept&) const = default;
};

// Thrown into the day when the power has failed under a call.
struct PowerOff {};

struct CountedDay {
    std::map<std::string, Kept> answered;  // sale id -> what its cart held
    int syncs = 0;                         // the syncs the day asked for
    std::pair<int, int> checkout_syncs;    // those of the second checkout: first, last
};

class Till {
public:
    explicit Till(Shop& shop, CountedDay& day) : shop_(shop), day_(day) {}

    // A call that the register answers while the power is on must succeed; one the cut falls
    // into ends the day, and its answer never reaches anybody.
    json call(std::string_view command, const json& args = json::object()) {
        auto r = shop_.app.call(command, args);
        if (power_cut::power_failed()) throw PowerOff{};
        if (!r.ok) {
            ADD_FAILURE() << command << " " << args << ": " << r.json;
            throw PowerOff{};
        }
        return r.json;
    }

    std::string checkout() {
        const json cart = call("find_cart");
        const bool refund = cart["transactionType"] == "REFUND";
        const std::int64_t total = cart["totalPriceGross"].get<std::int64_t>();
        const Kept kept{refund ? -total : total, static_cast<std::int64_t>(cart["items"].size()),
                        static_cast<std::int64_t>(cart["payments"].size())};
        std::string sale = call("checkout").get<std::string>();
        day_.answered[sale] = kept;
        return sale;
    }

    // Two sales and a refund of part of the first, then the next cart.
    void run() {
        call("add_product_to_cart", {{"productId", "p1"}});
        call("add_product_to_cart", {{"productId", "p1"}});
        call("add_product_to_cart", {{"productId", "p2"}});
        call("add_cart_payment", {{"payment", {{"method", "CASH"}, {"amount", 20000}}}});
        const std::string first = checkout();

        call("add_product_to_cart", {{"productId", "p2"}});
        call("add_cart_payment", {{"payment", {{"method", "QR"}, {"amount", 4250}}}});
        const int before = static_cast<int>(power_cut::syncs().size());
        checkout();
        day_.checkout_syncs = {before + 1, static_cast<int>(power_cut::syncs().size())};

        const std::string line = shop_.line_of(first, "p1");
        const std::string cash = shop_.payment_of(first, "CASH");
        call("start_refund_mode", {{"parentSaleId", first}});
        call("add_refund_item_to_cart", {{"saleItemId", line}, {"quantity", 1}});
        call("add_sale_refund_payment_to_cart", {{"payment", {{"originalPaymentId", cash}, {"amount", 5900}}}});
        checkout();
        call("find_cart");
    }

private:
    Shop& shop_;
    CountedDay& day_;
};

// The shop set up and everything on disk, then the day until its end or the cut at sync
// `cut_at` (0: none). Returns what was answered and leaves the disk as found afterwards in
// `disk`.
CountedDay run_day(int cut_at, const fs::path& disk) {
    power_cut::install();
    power_cut::arm(0);
    CountedDay day;
    test_support::ScopedEnv vfs{{"POS_TEST_SQLITE_VFS", std::string(power_cut::kVfsName)}};
    Shop shop;
    // The shift numbered in its series, as opening it through the register numbers it.
    shop.app.db()->exec("UPDATE closures SET sequence_number = 'C-DEV1-26-0001' WHERE id = ?", shop.shift);
    shop.app.db()->exec("INSERT INTO sequences (name, value) VALUES ('C-DEV1-26', 1)");
    shop.product("p1", 5900);
    shop.product("p2", 4250, "GOODS", false, "t12");
    power_cut::arm(cut_at);
    Till till(shop, day);
    try {
        till.run();
    } catch (const PowerOff&) {
    }
    day.syncs = static_cast<int>(power_cut::syncs().size());
    // What the disk holds now is what a restarted machine finds.
    fs::copy(shop.app.dir(), disk, fs::copy_options::recursive);
    return day;
}

// The register's databases opened afresh on `disk`, and what they must hold.
void check_disk(const fs::path& disk, const CountedDay& day) {
    auto pool = db::init_db(db::database_url(disk / "pos.db"));
    auto audit_pool = audit::init_audit_db(disk / "audit.db");
    EXPECT_EQ(pool->one<std::string>("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(audit_pool->one<std::string>("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(pool->all<std::string>("SELECT \"table\" FROM pragma_foreign_key_check"), std::vector<std::string>{});
    for (const auto& rule : test_support::books_rules())
        EXPECT_EQ(pool->all<std::string>(rule), std::vector<std::string>{}) << rule;

    for (const auto& [sale, kept] : day.answered) {
        auto stored = pool->optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>>(
            "SELECT total_amount, (SELECT COUNT(*) FROM sale_items WHERE sale_id = s.id), "
            "(SELECT COUNT(*) FROM sale_payments WHERE sale_id = s.id) FROM sales s WHERE id = ?",
            sale);
        ASSERT_TRUE(stored.has_value()) << "the answered sale " << sale << " is gone";
        EXPECT_EQ((Kept{std::get<0>(*stored), std::get<1>(*stored), std::get<2>(*stored)}), kept) << sale;
    }
    // At most the one sale whose checkout the cut fell into is there unanswered.
    const auto sales = pool->one<std::int64_t>("SELECT COUNT(*) FROM sales");
    EXPECT_GE(sales, static_cast<std::int64_t>(day.answered.size()));
    EXPECT_LE(sales, static_cast<std::int64_t>(day.answered.size()) + 1);

    // A sale the register answered has its entry in the trail too: the trail is committed
    // before the reply, and a commit outlives the power.
    for (const auto& [sale, kept] : day.answered)
        EXPECT_EQ(audit_pool->one<std::int64_t>(
                      "SELECT COUNT(*) FROM audit_logs WHERE action IN ('SALE_CHECKOUT', 'SALE_REFUND') "
                      "AND json_extract(details_json, '$.saleId') = ?",
                      sale),
                  1)
            << "the audit entry of the answered sale " << sale << " is gone";
    const auto check = audit::verify_audit_chain(audit_pool);
    EXPECT_TRUE(check.is_valid) << check.error_message.value_or("");
    pool->close();
    audit_pool->close();
}

TEST(PowerCut, AnsweredSalesSurviveACutAtAnySync) {
    // The whole day without a cut, for its syncs and as the measure of the checks.
    TempDir whole;
    const CountedDay full = run_day(0, whole.path() / "disk");
    ASSERT_EQ(full.answered.size(), 3u);
    check_disk(whole.path() / "disk", full);
    // A checkout syncs pos.db's journal and file, then audit.db's.
    ASSERT_GE(full.checkout_syncs.second - full.checkout_syncs.first + 1, 6);

    std::vector<int> cuts;
    if (std::getenv("POS_POWER_CUT_SWEEP") != nullptr) {
        for (int at = 1; at <= full.syncs; ++at) cuts.push_back(at);
    } else {
        for (int at = full.checkout_syncs.first; at <= full.checkout_syncs.second + 1; ++at) cuts.push_back(at);
    }
    std::set<std::size_t> answered_counts;
    for (int at : cuts) {
        SCOPED_TRACE("power cut at sync " + std::to_string(at));
        TempDir after;
        const CountedDay day = run_day(at, after.path() / "disk");
        EXPECT_EQ(day.syncs, at) << "the power failed at the chosen sync";
        answered_counts.insert(day.answered.size());
        check_disk(after.path() / "disk", day);
    }
    // The cuts fell before the checkout answered and after it.
    EXPECT_GE(answered_counts.size(), 2u);
}

}  // namespace
}  // namespace pos::sales
