#include "events/customer_display.hpp"

#include <string>

namespace pos::events {

void send_customer_display_clear(const AppState& state) { state.emit(std::string(kCustomerDisplayClear), "null"); }

}  // namespace pos::events
