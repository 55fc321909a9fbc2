#include "shell/policy.hpp"

#include <glib.h>

namespace pos::shell {

namespace {

std::string scheme_of(std::string_view uri) {
    std::string text(uri);
    char* scheme = g_uri_parse_scheme(text.c_str());
    if (scheme == nullptr) return {};
    std::string out(scheme);
    g_free(scheme);
    for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
    return out;
}

}  // namespace

bool is_app_uri(std::string_view uri) {
    std::string text(uri);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return false;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    bool ok = scheme != nullptr && g_ascii_strcasecmp(scheme, "app") == 0 && host != nullptr &&
              g_ascii_strcasecmp(host, "localhost") == 0 && g_uri_get_port(parsed) == -1 &&
              g_uri_get_userinfo(parsed) == nullptr;
    g_uri_unref(parsed);
    return ok;
}

bool bridge_message_allowed(std::string_view main_frame_uri, std::string_view message_key,
                            std::string_view expected_key) {
    return !expected_key.empty() && message_key == expected_key && is_app_uri(main_frame_uri);
}

Navigation decide_navigation(const NavigationRequest& request) {
    std::string scheme = scheme_of(request.uri);
    bool external_scheme = scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
    if (external_scheme && request.mouse_button == 1 && !request.meta && !request.alt &&
        (request.new_window || request.ctrl || request.shift))
        return Navigation::OpenExternal;
    if (!request.new_window && is_app_uri(request.uri)) return Navigation::Allow;
    return Navigation::Refuse;
}

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace pos::shell
