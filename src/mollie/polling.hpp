#pragma once
// The card-payment polling task: for the life of the process, a pass every 2 seconds (the
// pause comes before each pass). The task waits on a timer of the runtime, so it holds no
// worker thread between passes.
#include <chrono>
#include <memory>

namespace pos {
class AppState;
}

namespace pos::mollie {

inline constexpr std::chrono::seconds kPollInterval{2};

// Starts the task on the shared runtime; it keeps `state` for as long as it runs.
void start_polling(std::shared_ptr<AppState> state, std::chrono::milliseconds interval = kPollInterval);

// One pass over the pending card payments. Takes the main pool afresh (a pass after a
// restore works on the restored database); ends quietly when there is none.
void poll_pending_card_payments(AppState& state);

}  // namespace pos::mollie
