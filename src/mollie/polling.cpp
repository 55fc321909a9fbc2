#include "mollie/polling.hpp"

#include <asio/steady_timer.hpp>

#include "base/app_error.hpp"
#include "state/app_state.hpp"
#include "state/runtime.hpp"

namespace pos::mollie {

namespace {

struct Poller : std::enable_shared_from_this<Poller> {
    Poller(std::shared_ptr<AppState> s, std::chrono::milliseconds i)
        : state(std::move(s)), interval(i), timer(runtime::pool()) {}

    void arm() {
        timer.expires_after(interval);
        timer.async_wait([self = shared_from_this()](const std::error_code& ec) {
            if (ec) return;
            poll_pending_card_payments(*self->state);
            self->arm();
        });
    }

    std::shared_ptr<AppState> state;
    std::chrono::milliseconds interval;
    asio::steady_timer timer;
};

}  // namespace

void start_polling(std::shared_ptr<AppState> state, std::chrono::milliseconds interval) {
    std::make_shared<Poller>(std::move(state), interval)->arm();
}

void poll_pending_card_payments(AppState& state) {
    db::PoolHandle pool = state.db_pool();
    if (!pool) return;
    // The refresh of pending card payments at the card payment service joins here.
}

}  // namespace pos::mollie
