#pragma once
// The one event the back end sends to the page: the customer display should clear, because
// the cart it showed has been parked. It carries no data; its payload on the wire is null.
#include <string_view>

#include "state/app_state.hpp"
#include "wire/record.hpp"

namespace pos::events {

inline constexpr std::string_view kCustomerDisplayClear = "customer-display-clear-event";

struct CustomerDisplayClearEvent {};
POS_RECORD(CustomerDisplayClearEvent);

// Sends the event to every window. Does not wait for listeners; a failed send is ignored, so
// the caller's answer never depends on delivery.
void send_customer_display_clear(const AppState& state);

}  // namespace pos::events
