#pragma once
// Who may reach the bridge and where the window may go: decisions kept free of GTK so they
// can be checked without a display.
#include <string>
#include <string_view>

namespace pos::shell {

// The one origin the page is served from.
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kAppStartUri = "app://localhost/";

// Whether `uri` is a document of the app origin (scheme "app", host "localhost", no port, no
// user info). Anything else, "app://localhost.evil/" and "app://user@localhost/" included, is not.
bool is_app_uri(std::string_view uri);

// Whether a bridge message may be served: the web view's main frame shows a document of the
// app origin, and the message carries the key that only the bridge script knows (the script
// is injected into the main frame of app pages only, so frames and pages of any other origin
// never see it).
bool bridge_message_allowed(std::string_view main_frame_uri, std::string_view message_key,
                            std::string_view expected_key);

// What to do with a navigation the page starts.
enum class Navigation {
    Allow,         // a document of the app origin in the window
    OpenExternal,  // hand the address to the desktop's default handler
    Refuse,
};

struct NavigationRequest {
    std::string_view uri;
    bool new_window = false;    // target "_blank" or window.open
    unsigned mouse_button = 0;  // 1 is the main button; 0 when no button started it
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

// Links to http:, https:, mailto: and tel: clicked with the main button (neither meta nor alt
// held) that target a new window or are clicked with control or shift open outside; app
// documents load in the window (never in a new one); everything else is refused.
Navigation decide_navigation(const NavigationRequest& request);

// Event names the shell delivers: letters, digits, "-", "/", ":" and "_", at least one.
bool valid_event_name(std::string_view name);

}  // namespace pos::shell
