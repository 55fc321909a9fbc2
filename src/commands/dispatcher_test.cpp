#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

namespace pos::commands {
namespace {

using namespace std::chrono_literals;

// Carries the reply out of the worker together with the id of the thread that delivered it, so a
// test can compare that thread with its own.
struct Answer {
    bool ok;
    std::string json;
    std::thread::id thread;
};

// Atomic because the bodies increment it on worker threads while the tests reset and read it on
// theirs. A test reads it only after the reply has arrived, so an increment made by that call is
// already visible.
std::atomic<int> body_runs{0};

// The empty optional is encoded as null, the same reply text as a command that returns void.
std::optional<std::string> find_cart(AppState&) {
    ++body_runs;
    return std::nullopt;
}
std::string add_product_to_cart(AppState&, const std::string& product_id) {
    ++body_runs;
    return "added " + product_id;
}
// Absent values come back as -1, which makes the decoding visible in the reply: a limit of 5 and
// an offset of 2 give [5,2], while no arguments give [-1,-1].
std::vector<std::int64_t> list_audit_logs(AppState&, std::optional<std::int64_t> limit,
                                          std::optional<std::int64_t> offset) {
    return {limit.value_or(-1), offset.value_or(-1)};
}
void update_category(AppState&, const std::string&, const std::string&) { ++body_runs; }
void park_active_cart(AppState&) {}
// Throws instead of returning, so the reply must be not ok and carry the error's text as a JSON
// string.
bool refuse(AppState&) { throw AppError::validation("Platební terminál není vybrán"); }
bool refuse_auth(AppState&) { throw AppError::auth_failed(); }

std::mutex gate_mutex;
std::condition_variable gate_cv;
// Read and written only under gate_mutex. It outlives a single test, so a test that wants
// slow_command to block has to close it first.
bool gate_open = false;
bool slow_command(AppState&) {
    std::unique_lock lock(gate_mutex);
    // The predicate is checked before waiting, so a gate opened before this thread gets here is
    // not missed, and a spurious wake-up goes back to waiting.
    gate_cv.wait(lock, [] { return gate_open; });
    return true;
}

class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest()
        : dispatcher({
              command("find_cart", find_cart, Guard::none()),
              command("add_product_to_cart", add_product_to_cart, Guard::none(), {"productId"}),
              command("list_audit_logs", list_audit_logs, Guard::none(), {"limit", "offset"}),
              command("update_category", update_category, Guard::none(), {"id", "data"}),
              command("park_active_cart", park_active_cart, Guard::none()),
              command("refuse_me", refuse, Guard::none()),
              command("refuse_auth", refuse_auth, Guard::none()),
              command("slow_command", slow_command, Guard::none()),
          }) {
        // The bodies in this table never touch their AppState, so one built from two null pointers
        // is enough; it still has to exist because run_call dereferences it.
        dispatcher.set_state(std::make_shared<AppState>(nullptr, nullptr));
    }
    // A test that stopped early must not leave a task waiting behind the gate.
    ~DispatcherTest() override {
        {
            std::lock_guard lock(gate_mutex);
            gate_open = true;
        }
        gate_cv.notify_all();
    }

    // Dispatches through the runtime and waits for the one reply.
    std::optional<Answer> call(const std::string& name, Payload payload) {
        // A promise can only be moved, while std::function needs a callable it can copy, so the
        // callback shares ownership of the promise.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        bool handled = dispatcher.invoke(name, std::move(payload), [promise](bool ok, std::string json) {
            promise->set_value({ok, std::move(json), std::this_thread::get_id()});
        });
        // For an unknown name the callback is dropped without being called, so waiting on the
        // future would not give an answer; the empty result means "not handled".
        if (!handled) return std::nullopt;
        return future.get();  // no deadline of its own: ctest's timeout ends a hang
    }
    std::optional<Answer> call(const std::string& name, const std::string& json) {
        return call(name, Payload{false, json});
    }

    Dispatcher dispatcher;
};

TEST_F(DispatcherTest, NamesMatchExactlyOverTheirFullLength) {
    // The near misses differ from a real name by case, a space, one character more or less, or a
    // hyphen. The last one is built with an explicit length of 11 (nine letters, a NUL and an x)
    // so the NUL stays inside the string; a comparison that stopped at the NUL would wrongly match
    // find_cart.
    struct Case {
        std::string name;
        bool handled;
    };
    const Case cases[] = {
        {"find_cart", true},
        {"Find_cart", false},
        {"FIND_CART", false},
        {"find_cart ", false},
        {" find_cart", false},
        {"find_car", false},
        {"find_carts", false},
        {"find-cart", false},
        {"", false},
        {std::string(40, 'a'), false},
        {std::string("find_cart\0x", 11), false},
    };
    for (const auto& c : cases) {
        body_runs = 0;
        auto answer = call(c.name, "{}");
        EXPECT_EQ(answer.has_value(), c.handled) << c.name;
        if (!c.handled) {
            EXPECT_EQ(body_runs, 0) << c.name;
        }
    }
    EXPECT_EQ(not_found_text("Find_cart"), "Command Find_cart not found");
}

TEST_F(DispatcherTest, ArgumentsDecodeByKeyWithExactErrorTexts) {
    // Texts only, no std::string: an array of that many strings built at run time makes GCC 12
    // at -O3 report their clean-up path as reading uninitialised memory.
    struct Sent {
        bool bytes;
        std::string_view json;
    };
    struct Case {
        std::string_view name;
        Sent payload;
        bool ok;
        std::string_view json;
    };
    // The escaped quotes at both ends belong to the expected text, because an error is sent as a
    // JSON string and compared in its encoded form.
    constexpr std::string_view missing =
        "\"invalid args `productId` for command `add_product_to_cart`: command add_product_to_cart "
        "missing required key productId\"";
    // A key that is absent and a key that holds null are different cases. For a required string,
    // {} reports a missing key while an explicit null reports a wrong type; for an optional
    // argument both mean no value. Arguments that are not an object count as having no keys, so 7
    // is accepted by list_audit_logs but ["p-1"] is a missing productId. With {} update_category
    // names only id, since decoding stops at the first failure.
    constexpr Case cases[] = {
        {"add_product_to_cart", {false, R"({"productId":"p-1"})"}, true, R"("added p-1")"},
        {"add_product_to_cart", {false, R"({"productId":"p-1","extra":1})"}, true, R"("added p-1")"},
        {"add_product_to_cart", {false, "{}"}, false, missing},
        {"add_product_to_cart", {false, R"({"product_id":"p-1"})"}, false, missing},
        {"add_product_to_cart", {false, R"(["p-1"])"}, false, missing},
        {"add_product_to_cart", {false, "null"}, false, missing},
        {"add_product_to_cart",
         {false, R"({"productId":null})"},
         false,
         "\"invalid args `productId` for command `add_product_to_cart`: invalid type: null, expected a "
         "string\""},
        {"add_product_to_cart",
         {false, R"({"productId":5})"},
         false,
         "\"invalid args `productId` for command `add_product_to_cart`: invalid type: integer `5`, "
         "expected a string\""},
        {"add_product_to_cart",
         {true, ""},
         false,
         "\"invalid args `productId` for command `add_product_to_cart`: command add_product_to_cart "
         "expected a value for key productId but the IPC call used a bytes payload\""},
        {"list_audit_logs", {false, "{}"}, true, "[-1,-1]"},
        {"list_audit_logs", {false, R"({"limit":null})"}, true, "[-1,-1]"},
        {"list_audit_logs", {false, R"({"limit":5,"offset":2})"}, true, "[5,2]"},
        {"list_audit_logs", {false, "7"}, true, "[-1,-1]"},
        {"update_category",
         {false, "{}"},
         false,
         "\"invalid args `id` for command `update_category`: command update_category missing required "
         "key id\""},
        {"update_category",
         {false, R"({"id":"c"})"},
         false,
         "\"invalid args `data` for command `update_category`: command update_category missing required "
         "key data\""},
        // A command without arguments ignores whatever it was sent.
        {"find_cart", {true, ""}, true, "null"},
        {"find_cart", {false, "[1,2]"}, true, "null"},
        {"park_active_cart", {false, "{}"}, true, "null"},
        {"refuse_me", {false, "{}"}, false, "\"Platební terminál není vybrán\""},
        {"refuse_auth", {false, "{}"}, false, "\"Authentication failed\""},
    };
    for (const auto& c : cases) {
        body_runs = 0;
        auto answer = call(std::string(c.name), Payload{c.payload.bytes, std::string(c.payload.json)});
        ASSERT_TRUE(answer.has_value()) << c.name;
        EXPECT_EQ(answer->ok, c.ok) << c.name << " " << c.payload.json;
        EXPECT_EQ(answer->json, c.json) << c.name << " " << c.payload.json;
        // A failed call of this command can only be a decoding failure, because its guard lets
        // anybody through and its body does not throw, so the counter must still be zero.
        if (!c.ok && c.name == "add_product_to_cart") {
            EXPECT_EQ(body_runs, 0);
        }
    }
}

TEST_F(DispatcherTest, TasksRunOffTheCallingThreadAndASlowCallDelaysNoOther) {
    {
        // The gate may still be open, since the destructor of an earlier fixture opens it. Without
        // closing it here slow_command could finish at once and the checks below would fail.
        std::lock_guard lock(gate_mutex);
        gate_open = false;
    }
    auto slow_reply = std::make_shared<std::promise<Answer>>();
    auto slow_future = slow_reply->get_future();
    ASSERT_TRUE(dispatcher.invoke("slow_command", Payload{}, [slow_reply](bool ok, std::string json) {
        slow_reply->set_value({ok, std::move(json), std::this_thread::get_id()});
    }));
    // invoke() only matched the name and posted the task: the body waits behind the closed
    // gate, so an invoke() that ran it here would never have returned.
    EXPECT_EQ(slow_future.wait_for(0s), std::future_status::timeout);

    // This call has to complete while the slow one still occupies its worker. If calls were run
    // one after another, it would wait behind the closed gate and the test would hang.
    auto fast = call("add_product_to_cart", R"({"productId":"x"})");
    ASSERT_TRUE(fast.has_value());
    EXPECT_TRUE(fast->ok);
    EXPECT_NE(fast->thread, std::this_thread::get_id());
    // Asked again after the fast reply, this shows that the two calls really overlapped and the
    // slow one had not finished first.
    EXPECT_EQ(slow_future.wait_for(0s), std::future_status::timeout);

    {
        // The gate has to open before the get() below, which would otherwise block for good.
        std::lock_guard lock(gate_mutex);
        gate_open = true;
    }
    gate_cv.notify_all();
    EXPECT_EQ(slow_future.get().json, "true");  // no deadline of its own: ctest's timeout ends a hang
}

TEST_F(DispatcherTest, ArgumentDecodingHappensInTheTask) {
    // Even a payload that fails to decode is only looked at on the worker.
    auto answer = call("add_product_to_cart", "{not json");
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_NE(answer->thread, std::this_thread::get_id());
}

// The guard of an entry runs after its arguments are decoded and before its body: a bad
// argument is reported as such to anybody, a refusal never reaches the body.
TEST(DispatcherGuards, RunAfterTheArgumentsAndBeforeTheBody) {
    // Both entries share one body and one key, so differences between their outcomes come from the
    // guard alone.
    Dispatcher dispatcher({
        command("for_users", add_product_to_cart, Guard::logged_in(), {"productId"}),
        command("for_managers", add_product_to_cart, Guard::manager(), {"productId"}),
    });
    enum class Who { Nobody, Cashier, Manager };
    struct Case {
        std::string name;
        Who who;
        std::string args;
        bool ok;
        std::string json;
    };
    const std::string refused = "\"Authentication failed\"";
    // The last row breaks two rules at once, with nobody logged in and no productId. It expects
    // the argument text, which fixes the order: decoding first, guard second.
    const Case cases[] = {
        {"for_users", Who::Nobody, R"({"productId":"p"})", false, refused},
        {"for_users", Who::Cashier, R"({"productId":"p"})", true, R"("added p")"},
        {"for_users", Who::Manager, R"({"productId":"p"})", true, R"("added p")"},
        {"for_managers", Who::Nobody, R"({"productId":"p"})", false, refused},
        {"for_managers", Who::Cashier, R"({"productId":"p"})", false, refused},
        {"for_managers", Who::Manager, R"({"productId":"p"})", true, R"("added p")"},
        {"for_managers", Who::Nobody, "{}", false,
         "\"invalid args `productId` for command `for_managers`: command for_managers missing required key "
         "productId\""},
    };
    for (const auto& c : cases) {
        // A fresh state for each case keeps the user of one row from still being logged in for the
        // next; Nobody simply leaves it without a user.
        auto state = std::make_shared<AppState>(nullptr, nullptr);
        if (c.who == Who::Cashier) state->set_current_user({"u-c", "Jana", UserRole::Cashier});
        if (c.who == Who::Manager) state->set_current_user({"u-m", "Petr", UserRole::Manager});
        dispatcher.set_state(state);
        body_runs = 0;
        std::optional<std::pair<bool, std::string>> reply;
        // run_call replies before it returns, so the callback may capture the local by reference
        // and no waiting is needed.
        dispatcher.run_call(*dispatcher.find(c.name), Payload{false, c.args},
                            [&](bool ok, std::string json) { reply.emplace(ok, std::move(json)); });
        // The number in the trace is the Who value: 0 for Nobody, 1 for Cashier, 2 for Manager.
        SCOPED_TRACE(c.name + " " + std::to_string(static_cast<int>(c.who)) + " " + c.args);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->first, c.ok);
        EXPECT_EQ(reply->second, c.json);
        EXPECT_EQ(body_runs, c.ok ? 1 : 0);
    }
}

}  // namespace
}  // namespace pos::commands
