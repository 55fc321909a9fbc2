// Opening and closing shifts through the real dispatcher: replies, stored rows, audit entries,
// the one-open-shift rule under concurrent calls, the refused second close and the backup
// that follows a close.
#include "closures/commands.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "closures/test_fixture.hpp"

namespace pos::closures {
namespace {

using namespace testing;

// Compared in full by the refusal cases. The same text answers a request with nobody logged in and
// one naming a user other than the logged-in one, so a caller cannot tell the two apart by the
// message.
constexpr const char* kAuthFailed = "Authentication failed";
// Expected for an unknown fiscal period at opening and for an unknown shift id at closing; both
// refusals surface as a query that found no row.
constexpr const char* kNoRows = "no rows returned by a query that expected to return at least one row";
// 2067 is SQLite's extended code for a broken UNIQUE constraint. The text names closures.status,
// so the refusal of a second open shift comes from the database itself, and changing the
// constraint or its column changes this message.
constexpr const char* kSecondOpen =
    "error returned from database: (code: 2067) UNIQUE constraint failed: closures.status";

std::size_t backup_files(TestApp& app) {
    std::size_t n = 0;
    std::error_code ec;
    // With the error code passed in, a missing backups folder gives an end iterator instead of an
    // exception, so the loop does not run and the count is 0. Tests that expect no backup rely on
    // this, as the folder may not exist yet.
    for (const auto& e : std::filesystem::directory_iterator(app.dir() / "backups", ec))
        if (e.path().extension() == ".db") ++n;
    return n;
}

// The year in the number comes from the fiscal period, not from the opening time: a shift opened
// on 2025-03-01 in the default period is still numbered C-DEV1-2026-0001. A negative starting cash
// is accepted and kept with its sign.
TEST(OpenClosure, RepliesTheNewShiftAsStoredAndAudits) {
    TestApp app;
    auto user = app.login_cashier("Jana");
    auto period = add_period(app);
    auto r = open_shift(app, user.id, period, "2025-03-01T08:00:00.000Z", -500);
    const std::string id = r["id"];
    // Comparing the dumped texts is stricter than comparing json values, which treat -500 and
    // -500.0 as equal. The closing fields must be present as nulls, not left out. The zero
    // fraction .000 sent above is gone from openedAt.
    EXPECT_EQ(r.dump(), json({{"id", id},
                              {"sequenceNumber", "C-DEV1-2026-0001"},
                              {"status", "OPEN"},
                              {"openedAt", "2025-03-01T08:00:00Z"},
                              {"closedAt", nullptr},
                              {"openedBy", user.id},
                              {"fiscalPeriodId", period},
                              {"closedBy", nullptr},
                              {"startingCash", -500},
                              {"actualCash", nullptr}})
                            .dump());
    // Reads the row itself, so the shortened time is shown to be what is stored and not just how
    // the reply formats it.
    auto [opened_at, status] =
        app.db()->one<std::tuple<std::string, std::string>>("SELECT opened_at, status FROM closures WHERE id = ?", id);
    EXPECT_EQ(opened_at, "2025-03-01T08:00:00Z");
    EXPECT_EQ(status, "OPEN");
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "CLOSURE_OPENED");
    EXPECT_EQ(entry.severity, "INFO");
    EXPECT_EQ(entry.user_id, user.id);
    // The keys stand in alphabetical order because the json type sorts them; the literal must keep
    // that order to match the stored text.
    EXPECT_EQ(entry.details,
              R"({"closureId":")" + id + R"(","sequenceNumber":"C-DEV1-2026-0001","startingCash":-500})");

    auto active = app.call("find_active_closure");
    ASSERT_TRUE(active.ok) << active.json;
    EXPECT_EQ(active.json, r);
}

// Only the trailing zero of the fraction goes: .120 becomes .12, while +01:00 is neither dropped
// nor converted to UTC. Stored times can therefore carry different offsets, and their text order
// is not their time order: 08:00:00.12+01:00 is 07:00:00.12Z, yet it sorts after 07:30:00Z.
TEST(OpenClosure, KeepsTheOffsetAndFractionAsSent) {
    TestApp app;
    auto user = app.login_cashier();
    auto r = open_shift(app, user.id, add_period(app), "2025-03-01T08:00:00.120+01:00");
    EXPECT_EQ(r["openedAt"], "2025-03-01T08:00:00.12+01:00");
    EXPECT_EQ(app.db()->one<std::string>("SELECT opened_at FROM closures"), "2025-03-01T08:00:00.12+01:00");
}

// Opening does not look at whether the period is closed. The number starts at 0001 in the 2025
// series, the year of the period handed to it.
TEST(OpenClosure, AClosedPeriodStillOpensAShift) {
    TestApp app;
    auto user = app.login_cashier();
    auto r = open_shift(app, user.id, add_period(app, "2025", "Loni", "CLOSED"));
    EXPECT_EQ(r["sequenceNumber"], "C-DEV1-2025-0001");
}

// One broken precondition per case; the rest of the request stays valid, so the expected error can
// only come from that one.
struct RefusedOpenCase {
    // Becomes part of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* label;
    int who;  // 0 nobody logged in, 1 another user named, 2 unknown period, 3 a shift already open
    const char* error;
};

class OpenClosureRefused : public ::testing::TestWithParam<RefusedOpenCase> {};

// Takes counts, breaks one precondition, sends the request and expects the counts unchanged. The
// request goes through app.call and not open_shift, because the refusal itself is what is
// examined.
TEST_P(OpenClosureRefused, StoresNothingAndTakesNoNumber) {
    const auto& c = GetParam();
    TestApp app;
    auto user = app.login_cashier();
    auto period = add_period(app);
    std::string named = user.id;
    std::string period_id = period;
    // Must run before the counts are taken: the first shift and its audit entry then belong to the
    // starting state, and only traces of the refused call could change the numbers.
    if (c.who == 3) open_shift(app, user.id, period);
    std::int64_t audits = app.audit_count();
    std::int64_t shifts = count(app, "SELECT COUNT(*) FROM closures");
    if (c.who == 0) app.log_out();
    // The comma makes two steps: first the manager's id is kept as the named user, then the
    // cashier is logged in again. Without the second step the named user would be the logged-in
    // one and the request would be valid. The audit count was taken earlier, so the check below
    // also relies on logins writing no audit entries.
    if (c.who == 1) named = app.login_manager().id, app.login(user);
    if (c.who == 2) period_id = "no-such-period";
    auto r = app.call("open_closure", {{"data",
                                        {{"openedAt", "2026-03-02T08:00:00Z"},
                                         {"openedBy", named},
                                         {"fiscalPeriodId", period_id},
                                         {"startingCash", 0}}}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM closures"), shifts);
    // The counter equals the number of stored shifts: 0 in the first three cases and 1 with a
    // shift already open. A number taken by the refused call and not given back would make it 1 or
    // 2 instead.
    EXPECT_EQ(counter(app, "C-DEV1-2026"), shifts);
    EXPECT_EQ(app.audit_count(), audits);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenClosureRefused,
                         ::testing::Values(RefusedOpenCase{"nobody_logged_in", 0, kAuthFailed},
                                           RefusedOpenCase{"other_user_named", 1, kAuthFailed},
                                           RefusedOpenCase{"unknown_period", 2, kNoRows},
                                           RefusedOpenCase{"second_open_shift", 3, kSecondOpen}),
                         [](const auto& info) { return std::string(info.param.label); });

// The starting cash is required: a request without it (or with null, or with text) opens no
// shift with 0 in the drawer and takes no number.
TEST(OpenClosure, AMissingStartingCashOpensNothing) {
    TestApp app;
    auto user = app.login_cashier();
    auto period = add_period(app);
    const json base = {{"openedAt", "2026-03-01T08:00:00Z"}, {"openedBy", user.id}, {"fiscalPeriodId", period}};
    // An empty optional leaves the key out of the request, while an optional holding nullptr sends
    // the key with a null value. The text "0" is refused too, so numbers in quotes are not
    // converted.
    for (const std::optional<json>& cash :
         {std::optional<json>(), std::optional<json>(nullptr), std::optional<json>(""), std::optional<json>("0")}) {
        SCOPED_TRACE(cash ? cash->dump() : "missing");
        json data = base;
        if (cash) data["startingCash"] = *cash;
        auto r = app.call("open_closure", {{"data", data}});
        EXPECT_FALSE(r.ok);
        // Only the beginning is compared, since what follows depends on which of the four values
        // was sent. The prefix shows that the arguments were refused while being read.
        EXPECT_TRUE(r.error().starts_with("invalid args `data` for command `open_closure`: ")) << r.error();
        EXPECT_EQ(count(app, "SELECT COUNT(*) FROM closures"), 0);
        EXPECT_EQ(counter(app, "C-DEV1-2026"), 0);
    }
}

// The first shift gets 0001, the refused opening gets nothing and the next one gets 0002. A result
// of 0003 would mean that the failed insert had left its number used up.
TEST(OpenClosure, AfterARefusedSecondOpeningTheNextShiftTakesTheNextNumber) {
    TestApp app;
    auto user = app.login_cashier();
    auto period = add_period(app);
    auto first = open_shift(app, user.id, period);
    auto refused = app.call("open_closure", {{"data",
                                              {{"openedAt", "2026-03-01T09:00:00Z"},
                                               {"openedBy", user.id},
                                               {"fiscalPeriodId", period},
                                               {"startingCash", 0}}}});
    ASSERT_FALSE(refused.ok);
    // The first shift has to be closed here, otherwise the opening below would break the
    // one-open-shift rule as well.
    ASSERT_TRUE(close_shift(app, first["id"], user.id, 0).ok);
    EXPECT_EQ(open_shift(app, user.id, period)["sequenceNumber"], "C-DEV1-2026-0002");
}

// Two threads send valid openings for the same user and period to one database. Each round starts
// from a fresh app, as a finished round leaves an open shift behind that would refuse both calls
// of the next.
TEST(OpenClosure, TwoConcurrentOpeningsLeaveOneOpenShiftAndOneNumber) {
    for (int round = 0; round < 3; ++round) {
        TestApp app;
        auto user = app.login_cashier();
        auto period = add_period(app);
        test_support::CallResult results[2];
        std::thread threads[2];
        for (int i = 0; i < 2; ++i)
            threads[i] = std::thread([&, i] {
                results[i] = app.call("open_closure", {{"data",
                                                        {{"openedAt", "2026-03-01T08:00:00Z"},
                                                         {"openedBy", user.id},
                                                         {"fiscalPeriodId", period},
                                                         {"startingCash", i}}}});
            });
        for (auto& t : threads) t.join();
        // Unequal flags mean exactly one success; two successes or two refusals both fail here.
        EXPECT_NE(results[0].ok, results[1].ok) << results[0].json << results[1].json;
        const auto& failed = results[0].ok ? results[1] : results[0];
        // The loser must get the constraint error and not, say, a message about a locked database,
        // so the two calls have to wait for each other and not fail on the lock.
        EXPECT_EQ(failed.error(), kSecondOpen);
        EXPECT_EQ(count(app, "SELECT COUNT(*) FROM closures WHERE status = 'OPEN'"), 1);
        EXPECT_EQ(count(app, "SELECT COUNT(*) FROM closures"), 1);
        // The loser's number was undone together with its insert; otherwise the counter would
        // stand at 2 with a single shift stored.
        EXPECT_EQ(counter(app, "C-DEV1-2026"), 1);
    }
}

TEST(CloseClosure, StoresTheCountAuditsAndWritesABackup) {
    TestApp app;
    auto opener = app.login_cashier("Jana");
    auto shift = open_shift(app, opener.id, add_period(app), "2026-03-01T08:00:00Z", 1000);
    auto closer = app.login_manager("Petr");  // the closing user need not be the opener
    auto r = close_shift(app, shift["id"], closer.id, 1450, "2026-03-01T18:30:00.500Z");
    ASSERT_TRUE(r.ok) << r.json;
    // Starts from the opening reply and changes just the four closing fields, so the comparison
    // also proves that the number, opener, opening time and starting cash survive the close. The
    // closing time loses trailing zeros like the opening one: .500 becomes .5.
    auto expected = shift;
    expected["status"] = "CLOSED";
    expected["closedAt"] = "2026-03-01T18:30:00.5Z";
    expected["closedBy"] = closer.id;
    expected["actualCash"] = 1450;
    EXPECT_EQ(r.json, expected);
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "CLOSURE_CLOSED");
    EXPECT_EQ(entry.severity, "INFO");
    EXPECT_EQ(entry.details, R"({"actualCash":1450,"closureId":")" + shift["id"].get<std::string>() + R"("})");
    EXPECT_EQ(backup_files(app), 1u);
    auto active = app.call("find_active_closure");
    EXPECT_TRUE(active.ok && active.json.is_null()) << active.json;
}

// The second attempt differs from the first in user, amount and time, so an overwrite of any of
// the three stored columns would show.
TEST(CloseClosure, ASecondCloseIsRefusedAndChangesNothing) {
    TestApp app;
    auto user = app.login_cashier();
    auto shift = open_shift(app, user.id, add_period(app));
    ASSERT_TRUE(close_shift(app, shift["id"], user.id, 700, "2026-03-01T18:00:00Z").ok);
    using Closing = std::tuple<std::string, std::string, std::int64_t>;
    // The closing columns are read as one tuple before the second attempt and compared as a whole
    // after it. The query has no WHERE because this database holds a single shift.
    auto before = app.db()->one<Closing>("SELECT closed_at, closed_by, actual_cash FROM closures");
    auto audits = app.audit_count();
    auto other = app.login_manager();
    auto r = close_shift(app, shift["id"], other.id, 9999, "2026-03-02T07:00:00Z");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), kClosureAlreadyClosed);
    EXPECT_EQ(app.db()->one<Closing>("SELECT closed_at, closed_by, actual_cash FROM closures"), before);
    EXPECT_EQ(app.audit_count(), audits);
    EXPECT_EQ(backup_files(app), 1u) << "no second backup";
}

struct RefusedCloseCase {
    const char* label;
    bool unknown_id;
    bool other_user;
    const char* error;
};

class CloseClosureRefused : public ::testing::TestWithParam<RefusedCloseCase> {};

// Both cases work on a shift that could be closed, and both must leave it open. With the unknown
// id this also shows that the request does not fall back to the active shift.
TEST_P(CloseClosureRefused, LeavesTheShiftOpenWithoutAuditOrBackup) {
    const auto& c = GetParam();
    TestApp app;
    auto user = app.login_cashier();
    auto shift = open_shift(app, user.id, add_period(app));
    std::string named = user.id;
    // Keeps the manager's id as the named user, then logs the cashier back in, so that the named
    // and the logged-in user differ.
    if (c.other_user) named = app.login_manager().id, app.login(user);
    auto audits = app.audit_count();
    auto r = close_shift(app, c.unknown_id ? "no-such-shift" : shift["id"].get<std::string>(), named, 100);
    EXPECT_EQ(r.error(), c.error);
    // Checks the status and the missing count together, so a close that stored the cash but then
    // failed on the status would be caught as well.
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM closures WHERE status = 'OPEN' AND actual_cash IS NULL"), 1);
    EXPECT_EQ(app.audit_count(), audits);
    EXPECT_EQ(backup_files(app), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseClosureRefused,
                         ::testing::Values(RefusedCloseCase{"unknown_id", true, false, kNoRows},
                                           RefusedCloseCase{"other_user_named", false, true, kAuthFailed}),
                         [](const auto& info) { return std::string(info.param.label); });

// A cart, as the register keeps it, holding one payment of `method`.
std::string add_cart_with_payment(TestApp& app, const std::string& status, const std::optional<std::string>& name,
                                  const std::optional<std::string>& owner, const std::string& method) {
    // Writes straight to the tables, past the cart commands, so it can build carts that no
    // logged-in user made and adds no audit entries. The amount 5000 is in hundredths and appears
    // in the refusals as 50,00 Kč. All carts share one creation time, so among carts of equal
    // status the refusal's order falls to the id, and the expected texts need new_id to give ids
    // that sort in creation order.
    const std::string cart = new_id(), payment = new_id();
    app.db()->exec(
        "INSERT INTO carts (id, name, status, created_at, updated_at, owner_id) "
        "VALUES (:id, :name, :status, :at, :at, :owner)",
        db::arg(":id", cart), db::arg(":name", name), db::arg(":status", status),
        db::arg(":at", "2026-03-01T12:00:00Z"), db::arg(":owner", owner));
    app.db()->exec("INSERT INTO payments (id, method, amount, timestamp) VALUES (?, ?, 5000, '2026-03-01T12:00:00Z')",
                   payment, method);
    app.db()->exec("INSERT INTO cart_payments (cart_id, payment_id) VALUES (?, ?)", cart, payment);
    return cart;
}

// Cash taken into a cart counts in the shift the sale is checked out in; the shift must not
// close while any cart, the register's or a parked one, holds it. The refusal says for each
// cart what can be done about it at this register.
TEST(CloseClosure, RefusedWhileACartHoldsCashSayingWhatToDo) {
    TestApp app;
    auto jana = app.login_cashier("Jana");
    auto eva = app.login_cashier("Eva");
    auto petr = app.login_manager("Petr");
    // The last login counts, so Jana is the logged-in user for the opening and for all the closes
    // below.
    app.login(jana);
    auto shift = open_shift(app, jana.id, add_period(app));
    const std::string id = shift["id"];
    add_cart_with_payment(app, "PARKED", "Stůl 3", petr.id, "CARD");  // no cash: no hindrance
    // Makes sure the card cart really exists, so its absence from the refusals below means that
    // card payments do not count. It stays parked to the end and is part of the parked list in
    // each step.
    ASSERT_EQ(count(app, "SELECT COUNT(*) FROM carts"), 1);
    const std::string kRefused = "Směnu nelze uzavřít, dokud košíky drží hotovost: ";
    // The closing user's own cart is described without a name. It comes first in the lists because
    // it stays ACTIVE, which sorts before PARKED. The amount and the currency are joined by a
    // no-break space, so a plain space would not match.
    const std::string own = "dokončete prodej ve svém košíku nebo z něj odeberte platbu (hotovost 50,00\u00a0Kč)";
    // Petr logged out with cash in his register cart: the close parks it, so Jana can take it over.
    const std::string petrs =
        "převezměte odložený košík uživatele Petr a dokončete prodej nebo odeberte platbu (hotovost 50,00\u00a0Kč)";
    // A cart with a name of its own is called by it, with the owner in brackets; the unnamed ones
    // are called by their owner.
    const std::string hat =
        "převezměte odložený košík „Pan s kloboukem“ (Petr) a dokončete prodej nebo odeberte platbu "
        "(hotovost 50,00\u00a0Kč)";
    const std::string evas =
        "převezměte odložený košík uživatele Eva a dokončete prodej nebo odeberte platbu (hotovost 50,00\u00a0Kč)";

    // The steps build on each other: carts added in one are still there in the next, and the shift
    // stays open throughout, so their order matters.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string refusal;
        std::int64_t parked = 0;  // carts the close parks first, each with its trail entry
    };
    for (const Step& step : {
             Step{"the closing cashier's own cart takes cash",
                  [&] { add_cart_with_payment(app, "ACTIVE", std::nullopt, jana.id, "CASH"); }, kRefused + own + "."},
             Step{"another user's register cart holds cash",
                  [&] { add_cart_with_payment(app, "ACTIVE", std::nullopt, petr.id, "CASH"); },
                  kRefused + own + "; " + petrs + ".", 1},
             Step{"a parked cart holds cash too",
                  [&] { add_cart_with_payment(app, "PARKED", "Pan s kloboukem", petr.id, "CASH"); },
                  kRefused + own + "; " + petrs + "; " + hat + "."},
             Step{"the register carts' cash is removed",
                  [&] {
                      // Petr's register cart was parked by the refused close two steps back, so
                      // only Jana's is still ACTIVE and loses its cash. Deleting the link is
                      // enough, since the cash is summed through cart_payments; the payment row
                      // itself stays.
                      app.db()->exec(
                          "DELETE FROM cart_payments WHERE cart_id IN (SELECT id FROM carts WHERE status = 'ACTIVE')");
                  },
                  kRefused + petrs + "; " + hat + "."},
             Step{"an archived cashier's register cart is parked, so it can be taken over",
                  [&] {
                      add_cart_with_payment(app, "ACTIVE", std::nullopt, eva.id, "CASH");
                      // Sets the flag directly instead of calling archive_user, which would park
                      // the cart itself. This way the cart is still ACTIVE when the close begins,
                      // and the parking is the close's work.
                      app.db()->exec("UPDATE users SET is_archived = 1 WHERE id = ?", eva.id);
                  },
                  kRefused + petrs + "; " + hat + "; " + evas + ".", 1},
         }) {
        SCOPED_TRACE(step.what);
        step.change();
        const auto audits = app.audit_count();
        EXPECT_EQ(close_shift(app, id, jana.id, 100).error(), step.refusal);
        EXPECT_EQ(count(app, "SELECT COUNT(*) FROM closures WHERE status = 'OPEN' AND actual_cash IS NULL"), 1);
        // The parking and its audit entry outlast the refusal. If they were rolled back with the
        // failed close, the message would send the cashier to a parked cart that is not in the
        // list.
        EXPECT_EQ(app.audit_count(), audits + step.parked);
        if (step.parked > 0) {
            EXPECT_EQ(app.last_audit().action, "CART_PARKED");
        }
        // Every cart the refusal names as parked stands in the parked list, to be taken over.
        const auto listed = app.call("get_parked_carts");
        ASSERT_TRUE(listed.ok) << listed.json;
        EXPECT_EQ(static_cast<std::int64_t>(listed.json.size()),
                  count(app, "SELECT COUNT(*) FROM carts WHERE status = 'PARKED'"));
        for (const auto& name : {"Petr", "Eva"}) {
            // The searched phrase occurs only for unnamed carts called by their owner, so the loop
            // skips a user whose cart the refusal does not name this way.
            if (step.refusal.find("košík uživatele " + std::string(name)) == std::string::npos) continue;
            bool shown = false;
            for (const auto& cart : listed.json)
                shown = shown || (cart["owner"].is_object() && cart["owner"]["name"] == name);
            EXPECT_TRUE(shown) << name;
        }
        EXPECT_EQ(backup_files(app), 0u);
    }
    // The archived cashier's cart stayed parked although the close was refused.
    EXPECT_EQ(app.db()->one<std::string>("SELECT status FROM carts WHERE owner_id = ?", eva.id), "PARKED");

    // Removes the cash from all carts at once. The carts themselves and the card payment remain,
    // and the close then succeeds, so only cash holds it back.
    app.db()->exec("DELETE FROM cart_payments WHERE payment_id IN (SELECT id FROM payments WHERE method = 'CASH')");
    auto closed = close_shift(app, id, jana.id, 100);
    ASSERT_TRUE(closed.ok) << closed.json;
    EXPECT_EQ(closed.json["status"], "CLOSED");
}

// A cashier archived while her register cart holds cash: nobody can log in as her again, so the
// archive parks the cart, a manager takes it over and empties it, and the shift closes.
TEST(CloseClosure, AnArchivedCashiersCartIsTakenOverAndTheShiftCloses) {
    TestApp app;
    auto jana = app.login_cashier("Jana");
    auto petr = app.login_manager("Petr");
    // Uses EXPECT and not ASSERT because the fatal assertions return without a value, which a
    // lambda returning json cannot do. After a failure the test therefore runs on with whatever
    // reply came back.
    auto ok = [&](const std::string& command, const json& args = json::object()) {
        auto r = app.call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.json;
        return r.json;
    };
    const std::string tax = ok("add_tax", {{"data", {{"name", "Základní"}, {"rate", 21.0}}}})["id"];
    app.login(jana);
    const std::string shift = open_shift(app, jana.id, add_period(app))["id"];
    ok("add_manual_to_cart", {{"name", "Broušení nožů"}, {"unitPriceGross", 15000}, {"taxId", tax}});
    // The reply is the payment's id as plain text, kept for the removal after the takeover.
    const std::string payment = ok("add_cart_payment", {{"payment", {{"method", "CASH"}, {"amount", 15000}}}});
    const std::string cart = ok("find_cart")["id"];

    app.login(petr);
    ok("archive_user", {{"id", jana.id}});
    // The archiving entry itself names the parked cart in parkedCartId, a key that is left out
    // when no cart was parked.
    EXPECT_EQ(app.last_audit().details, json({{"name", "Jana"}, {"parkedCartId", cart}, {"userId", jana.id}}).dump());
    const json parked = ok("get_parked_carts");
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(parked[0]["id"], cart);
    EXPECT_EQ(parked[0]["owner"]["name"], "Jana");
    EXPECT_EQ(close_shift(app, shift, petr.id, 0).error(),
              "Směnu nelze uzavřít, dokud košíky drží hotovost: převezměte odložený košík uživatele Jana a dokončete "
              "prodej nebo odeberte platbu (hotovost 150,00\u00a0Kč).");

    ok("take_over_cart", {{"cartId", cart}});
    // The cart still holds the manual item after this; with the cash gone it no longer stands in
    // the way of the close. The payment is named without its cart, so the takeover comes first.
    ok("remove_cart_payment", {{"paymentId", payment}});
    auto closed = close_shift(app, shift, petr.id, 0);
    ASSERT_TRUE(closed.ok) << closed.json;
    EXPECT_EQ(closed.json["status"], "CLOSED");
}

// Eva leaves cash in her register cart and logs out (the back end never hears of it): until the
// close she finds her cart as she left it when she logs in again; the close by another cashier
// parks it in the trail, lists it among the parked carts and sends the closer there; taken over
// and emptied, the shift closes. The closer's own cart is never parked.
TEST(CloseClosure, ALoggedOutCashiersCartIsParkedTakenOverAndTheShiftCloses) {
    TestApp app;
    auto eva = app.login_cashier("Eva Horáková");
    auto jana = app.login_cashier("Jana");
    auto ok = [&](const std::string& command, const json& args = json::object()) {
        auto r = app.call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.json;
        return r.json;
    };
    const std::string tax = new_id();
    // Both users here are cashiers, so the tax is put in directly instead of through the add_tax
    // command.
    app.db()->exec("INSERT INTO taxes (id, name, rate) VALUES (?, 'Základní', 21.0)", tax);
    app.login(eva);
    const std::string shift = open_shift(app, eva.id, add_period(app))["id"];
    ok("add_manual_to_cart", {{"name", "Kytice"}, {"unitPriceGross", 5000}, {"taxId", tax}});
    const std::string payment = ok("add_cart_payment", {{"payment", {{"method", "CASH"}, {"amount", 5000}}}});
    const std::string evas_cart = ok("find_cart")["id"];

    app.login(jana);
    // Gives Jana a cart with goods but no payment, so the check after the close can tell that her
    // cart was left alone and not merely absent.
    ok("add_manual_to_cart", {{"name", "Stuha"}, {"unitPriceGross", 1000}, {"taxId", tax}});
    const std::string janas_cart = ok("find_cart")["id"];
    app.login(eva);
    EXPECT_EQ(ok("find_cart")["id"], evas_cart) << "she keeps her cart until the close";
    EXPECT_EQ(ok("get_parked_carts").size(), 0u);

    app.login(jana);
    const auto audits = app.audit_count();
    EXPECT_EQ(close_shift(app, shift, jana.id, 0).error(),
              "Směnu nelze uzavřít, dokud košíky drží hotovost: převezměte odložený košík uživatele Eva Horáková a "
              "dokončete prodej nebo odeberte platbu (hotovost 50,00\u00a0Kč).");
    // Exactly one entry for two register carts: Eva's was parked, the closer's was not, and the
    // refused close adds none of its own.
    EXPECT_EQ(app.audit_count(), audits + 1);
    const auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "CART_PARKED");
    // The entry is booked to the closing user, who caused the parking; the cart's owner is found
    // in the details.
    EXPECT_EQ(entry.user_id, jana.id);
    EXPECT_EQ(entry.details, json({{"cartId", evas_cart}, {"ownerId", eva.id}}).dump());
    EXPECT_EQ(app.db()->one<std::string>("SELECT status FROM carts WHERE id = ?", janas_cart), "ACTIVE");
    const json parked = ok("get_parked_carts");
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(parked[0]["id"], evas_cart);
    EXPECT_EQ(parked[0]["owner"]["name"], "Eva Horáková");

    ok("take_over_cart", {{"cartId", evas_cart}});
    ok("remove_cart_payment", {{"paymentId", payment}});
    auto closed = close_shift(app, shift, jana.id, 0);
    ASSERT_TRUE(closed.ok) << closed.json;
    EXPECT_EQ(closed.json["status"], "CLOSED");
}

// A register cart without an owner (as a release from before carts had owners left it) holding
// cash: nobody could ever log in as its owner, so the close parks it first, in the closing
// user's name in the trail; it can then be taken over and emptied, and the shift closes.
TEST(CloseClosure, AnOwnerlessCartIsParkedSoItCanBeTakenOver) {
    TestApp app;
    auto jana = app.login_cashier("Jana");
    const std::string shift = open_shift(app, jana.id, add_period(app))["id"];
    const std::string cart = add_cart_with_payment(app, "ACTIVE", std::nullopt, std::nullopt, "CASH");
    const auto audits = app.audit_count();
    EXPECT_EQ(close_shift(app, shift, jana.id, 0).error(),
              "Směnu nelze uzavřít, dokud košíky drží hotovost: převezměte odložený košík bez vlastníka a dokončete "
              "prodej nebo odeberte platbu (hotovost 50,00\u00a0Kč).");
    EXPECT_EQ(app.audit_count(), audits + 1);
    const auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "CART_PARKED");
    EXPECT_EQ(entry.user_id, jana.id);
    // The missing owner is written as an explicit null, so the key is there in each parking entry
    // these tests read.
    EXPECT_EQ(entry.details, json({{"cartId", cart}, {"ownerId", nullptr}}).dump());

    const auto parked = app.call("get_parked_carts");
    ASSERT_TRUE(parked.ok) << parked.json;
    ASSERT_EQ(parked.json.size(), 1u);
    EXPECT_EQ(parked.json[0]["id"], cart);
    EXPECT_TRUE(parked.json[0]["owner"].is_null());
    ASSERT_TRUE(app.call("take_over_cart", {{"cartId", cart}}).ok);
    // The helper returns only the cart's id, so the payment is looked up here. The takeover keeps
    // the cart's id and its payments, which is why this works after it.
    const std::string payment =
        app.db()->one<std::string>("SELECT payment_id FROM cart_payments WHERE cart_id = ?", cart);
    ASSERT_TRUE(app.call("remove_cart_payment", {{"paymentId", payment}}).ok);
    auto closed = close_shift(app, shift, jana.id, 0);
    ASSERT_TRUE(closed.ok) << closed.json;
}

// Archiving parks only a cart that holds something; an empty one blocks nothing.
TEST(ArchiveUser, AnEmptyRegisterCartStaysAsItWas) {
    TestApp app;
    auto jana = app.login_cashier("Jana");
    // Called as Jana, this makes her register cart; without it there would be no row for the
    // status query below.
    app.call("find_cart");
    app.login_manager("Petr");
    auto r = app.call("archive_user", {{"id", jana.id}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(app.db()->one<std::string>("SELECT status FROM carts WHERE owner_id = ?", jana.id), "ACTIVE");
    EXPECT_EQ(app.last_audit().details, json({{"name", "Jana"}, {"userId", jana.id}}).dump());
}

TEST(CloseClosure, AFailedBackupStillClosesTheShift) {
    TestApp app;
    auto user = app.login_cashier();
    auto shift = open_shift(app, user.id, add_period(app));
    // A plain file where the backup folder belongs: the folder cannot be made.
    std::ofstream(app.dir() / "backups") << "not a folder";
    ::testing::internal::CaptureStdout();
    auto r = close_shift(app, shift["id"], user.id, 300);
    std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.ok) << r.json;
    // Only the beginning of the warning is compared, as the rest carries the reason of the
    // failure. The output is captured around the close alone, so the line can only come from that
    // call.
    EXPECT_NE(log.find("[WARN] [backup] Automatická záloha po uzavření směny selhala: "), std::string::npos) << log;
    EXPECT_EQ(r.json["status"], "CLOSED");
    EXPECT_EQ(r.json["actualCash"], 300);
    EXPECT_EQ(app.db()->one<std::string>("SELECT status FROM closures"), "CLOSED");
    // The closing entry is still the newest one, so the failed backup leaves its trace in the log
    // and adds nothing to the audit trail after it.
    EXPECT_EQ(app.last_audit().action, "CLOSURE_CLOSED");
    EXPECT_TRUE(std::filesystem::is_regular_file(app.dir() / "backups"));
}

// A fresh database with no user and no shift: the command succeeds with null, so callers must tell
// "no open shift" from a failure by the value and not by an error.
TEST(FindActiveClosure, NullWithoutAnOpenShiftAndNoLoginNeeded) {
    TestApp app;
    auto r = app.call("find_active_closure");
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_TRUE(r.json.is_null());
}

}  // namespace
}  // namespace pos::closures
