#include "events/customer_display.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace pos::events {
namespace {

TEST(CustomerDisplayClear, SendsOneNullEventUnderItsWireName) {
    AppState state(nullptr, nullptr);
    std::vector<std::pair<std::string, std::string>> sent;
    state.set_event_sink(
        [&](const std::string& name, const std::string& payload) { sent.emplace_back(name, payload); });

    send_customer_display_clear(state);

    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "customer-display-clear-event");
    EXPECT_EQ(sent[0].second, "null");
}

TEST(CustomerDisplayClear, WithoutAWindowNothingFails) {
    AppState state(nullptr, nullptr);
    EXPECT_NO_THROW(send_customer_display_clear(state));
}

}  // namespace
}  // namespace pos::events
