#include "shell/policy.hpp"

#include <gtest/gtest.h>

namespace {

using pos::shell::bridge_message_allowed;
using pos::shell::decide_navigation;
using pos::shell::is_app_uri;
using pos::shell::Navigation;
using pos::shell::NavigationRequest;

TEST(AppOrigin, OnlyAppLocalhostDocuments) {
    const std::pair<const char*, bool> cases[] = {
        {"app://localhost/", true},
        {"app://localhost/register?x=1#top", true},
        {"app://localhost", true},
        {"APP://LOCALHOST/index.html", true},
        {"app://localhost:8080/", false},
        {"app://user@localhost/", false},
        {"app://localhost.evil.example/", false},
        {"app://evil/localhost/", false},
        {"app:/localhost/", false},
        {"http://localhost/", false},
        {"https://app.localhost/", false},
        {"about:blank", false},
        {"data:text/html,app://localhost/", false},
        {"file:///app/localhost", false},
        {"", false},
        {"not a uri", false},
    };
    for (const auto& [uri, expected] : cases) EXPECT_EQ(is_app_uri(uri), expected) << uri;
}

TEST(BridgeAccess, NeedsTheAppPageAndTheKey) {
    EXPECT_TRUE(bridge_message_allowed("app://localhost/register", "k3y", "k3y"));
    EXPECT_FALSE(bridge_message_allowed("app://localhost/register", "other", "k3y"));
    EXPECT_FALSE(bridge_message_allowed("app://localhost/register", "", "k3y"));
    EXPECT_FALSE(bridge_message_allowed("app://localhost/register", "", ""));
    EXPECT_FALSE(bridge_message_allowed("https://example.com/", "k3y", "k3y"));
    EXPECT_FALSE(bridge_message_allowed("", "k3y", "k3y"));
}

TEST(Navigation, LinksOutsideOpenInTheDesktopHandler) {
    struct Case {
        const char* uri;
        bool new_window;
        unsigned button;
        bool ctrl, shift, alt, meta;
        Navigation expected;
    };
    const Case cases[] = {
        // The page's own documents stay in the window.
        {"app://localhost/settings", false, 1, false, false, false, false, Navigation::Allow},
        {"app://localhost/", false, 0, false, false, false, false, Navigation::Allow},
        {"app://localhost/x", false, 1, true, false, false, false, Navigation::Allow},
        {"app://localhost/x", true, 1, false, false, false, false, Navigation::Refuse},
        // Outside links open outside when they target a new window or carry ctrl/shift.
        {"https://www.mollie.com/", true, 1, false, false, false, false, Navigation::OpenExternal},
        {"http://example.com/", false, 1, true, false, false, false, Navigation::OpenExternal},
        {"mailto:shop@example.com", false, 1, false, true, false, false, Navigation::OpenExternal},
        {"tel:+420123456789", true, 1, false, false, false, false, Navigation::OpenExternal},
        {"HTTPS://example.com/", true, 1, false, false, false, false, Navigation::OpenExternal},
        // ... and never replace the page.
        {"https://example.com/", false, 1, false, false, false, false, Navigation::Refuse},
        {"https://example.com/", true, 2, false, false, false, false, Navigation::Refuse},
        {"https://example.com/", true, 0, false, false, false, false, Navigation::Refuse},
        {"https://example.com/", true, 1, false, false, true, false, Navigation::Refuse},
        {"https://example.com/", true, 1, false, false, false, true, Navigation::Refuse},
        {"ftp://example.com/", true, 1, false, false, false, false, Navigation::Refuse},
        {"file:///etc/passwd", true, 1, false, false, false, false, Navigation::Refuse},
        {"file:///etc/passwd", false, 1, false, false, false, false, Navigation::Refuse},
        {"javascript:alert(1)", true, 1, false, false, false, false, Navigation::Refuse},
        {"about:blank", false, 0, false, false, false, false, Navigation::Refuse},
    };
    for (const auto& c : cases) {
        NavigationRequest request{c.uri, c.new_window, c.button, c.ctrl, c.shift, c.alt, c.meta};
        EXPECT_EQ(decide_navigation(request), c.expected)
            << c.uri << " new_window=" << c.new_window << " button=" << c.button << " ctrl=" << c.ctrl
            << " shift=" << c.shift << " alt=" << c.alt << " meta=" << c.meta;
    }
}

TEST(EventNames, LettersDigitsAndFewMarks) {
    EXPECT_TRUE(pos::shell::valid_event_name("customer-display-clear-event"));
    EXPECT_TRUE(pos::shell::valid_event_name("a/b:c_D9"));
    EXPECT_FALSE(pos::shell::valid_event_name(""));
    EXPECT_FALSE(pos::shell::valid_event_name("bad name"));
    EXPECT_FALSE(pos::shell::valid_event_name("x\");alert(1);//"));
    EXPECT_FALSE(pos::shell::valid_event_name("příliš"));
}

}  // namespace
