// PIN login cost: one authenticate_user (a bcrypt check at cost 12, the session swap and the
// audit entry) and five logins at the same moment, as when several stations' worth of staff
// hit the register at once. Run from a Release build.
#include <benchmark/benchmark.h>

#include <memory>

#include "audit/trail.hpp"
#include "state/app_state.hpp"
#include "support/temp_db.hpp"
#include "users/commands.hpp"
#include "users/pin.hpp"

namespace {

using namespace pos;

struct Shop {
    test_support::TempDb db;
    std::unique_ptr<AppState> state;
    Shop() {
        state = std::make_unique<AppState>(db.pool(), audit::init_audit_db(db.dir() / "audit.db"));
        for (int i = 0; i < 5; ++i)
            db.pool()->exec("INSERT INTO users (id, name, role, pin) VALUES (?, ?, 'CASHIER', ?)",
                            "u" + std::to_string(i), "Pokladní " + std::to_string(i), users::hash_pin("1234"));
    }
};

Shop& shop() {
    static Shop instance;
    return instance;
}

void BM_AuthenticateUser(benchmark::State& st) {
    auto& s = shop();
    const UserId id("u" + std::to_string(st.thread_index() % 5));
    for (auto _ : st) benchmark::DoNotOptimize(users::authenticate_user(*s.state, id, "1234"));
}
BENCHMARK(BM_AuthenticateUser)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(5);

void BM_AuthenticateUnknownId(benchmark::State& st) {
    auto& s = shop();
    const UserId id("nobody");
    for (auto _ : st) {
        try {
            users::authenticate_user(*s.state, id, "1234");
        } catch (const AppError&) {
        }
    }
}
BENCHMARK(BM_AuthenticateUnknownId)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
