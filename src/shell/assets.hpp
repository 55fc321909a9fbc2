#pragma once
// The page's files, compiled into the program as a GResource bundle of Brotli-compressed
// bytes (tools/embed-assets.mjs writes the bundle and its description), and the one rule by
// which the app:// scheme answers from them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace pos::shell {

struct AssetBundle {
    GResource* (*resource)();
    const char* prefix;  // resource path the files sit under, e.g. "/cz/talmeno/pos/ui"
    const char* csp;     // the page's content security policy, script hashes included
    std::size_t file_count;
    std::size_t script_count;  // script modules among the files
    std::size_t script_hash_count;
};

// The front end built into this program (generated source).
const AssetBundle& app_assets();

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type included
    std::string body;
};

// The content type served for a path, chosen by its extension.
std::string content_type_for(std::string_view path);

// Decompresses Brotli data; nullopt when the data is not one complete Brotli stream.
std::optional<std::string> brotli_decompress(std::string_view compressed);

// Answers the request path of app://localhost: "/" is the page, a path that names no file is
// the page too (every route of the single page is one of its own paths), and the page carries
// the security policy. Only when the bundle holds no page at all is the answer 404.
AssetResponse serve_asset(const AssetBundle& bundle, std::string_view request_path);

}  // namespace pos::shell
