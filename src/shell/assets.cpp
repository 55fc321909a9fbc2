/*
 * Answers a request path from the compressed bundle: the path is decoded and checked, looked up in
 * the GResource, decompressed and given its content type. A path that is refused or names no entry
 * ends at /index.html, and the content type and policy follow the file finally served, not the
 * path asked for. Nothing is kept between calls, so each request looks up and decompresses its
 * file again.
 */
#include "shell/assets.hpp"

#include <array>
#include <memory>

#include <brotli/decode.h>

namespace pos::shell {

namespace {

struct Mime {
    std::string_view extension;
    std::string_view type;
};

// Extensions are in lower case because ends_with_ci folds only the text it tests. The leading dot
// keeps an entry to whole extensions: "/x.mjs" ends in "js" but not in ".js".
constexpr std::array kMimeTypes{
    Mime{".html", "text/html"},       Mime{".js", "text/javascript"},
    Mime{".mjs", "text/javascript"},  Mime{".css", "text/css"},
    Mime{".svg", "image/svg+xml"},    Mime{".png", "image/png"},
    Mime{".jpg", "image/jpeg"},       Mime{".jpeg", "image/jpeg"},
    Mime{".gif", "image/gif"},        Mime{".webp", "image/webp"},
    Mime{".ico", "image/x-icon"},     Mime{".json", "application/json"},
    Mime{".map", "application/json"}, Mime{".webmanifest", "application/manifest+json"},
    Mime{".woff", "font/woff"},       Mime{".woff2", "font/woff2"},
    Mime{".ttf", "font/ttf"},         Mime{".otf", "font/otf"},
    Mime{".txt", "text/plain"},       Mime{".wasm", "application/wasm"},
};

bool ends_with_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    auto tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

struct BytesDeleter {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesDeleter>;

// The stored bytes of one file, or null when the bundle has no such file.
BytesPtr lookup(const AssetBundle& bundle, std::string_view path) {
    // Prefix and path are joined as they stand, so the path must start with a slash, which
    // normalise sees to.
    std::string full = std::string(bundle.prefix) + std::string(path);
    return BytesPtr(g_resource_lookup_data(bundle.resource(), full.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

// Percent-decodes the path; paths that would step out of the bundle's folder, or that do not
// decode, name no file.
std::optional<std::string> normalise(std::string_view request_path) {
    std::string raw(request_path);
    if (raw.empty() || raw == "/") return std::string("/index.html");
    if (raw.front() != '/') raw.insert(raw.begin(), '/');
    // The second argument makes an escaped slash an error, so %2F gives null, as do %00 and a
    // broken escape such as %zz; serve_asset then falls back to the page.
    g_autofree char* decoded = g_uri_unescape_string(raw.c_str(), "/");
    if (decoded == nullptr) return std::nullopt;
    std::string path(decoded);
    // Tested after decoding, so that "/assets/%2e%2e/index.html" is seen as
    // "/assets/../index.html" and refused.
    if (path.find("//") != std::string::npos || path.find("/./") != std::string::npos ||
        path.find("/../") != std::string::npos || path.ends_with("/..") || path.ends_with("/.") ||
        path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

}  // namespace

std::string content_type_for(std::string_view path) {
    for (const auto& mime : kMimeTypes)
        if (ends_with_ci(path, mime.extension)) return std::string(mime.type);
    return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    std::array<uint8_t, 64 * 1024> chunk{};
    size_t available_in = compressed.size();
    const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    // The whole input is offered at once and the decoder advances next_in and available_in itself;
    // only the output comes in pieces of at most 64 KiB. Needing more input therefore means the
    // stream was cut short.
    for (;;) {
        size_t available_out = chunk.size();
        uint8_t* next_out = chunk.data();
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // What is left of available_out was not written, so the chunk holds the difference. This
        // runs before the result is looked at because the last piece can arrive together with
        // SUCCESS.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean the data is not what was stored.
                if (available_in != 0) return std::nullopt;
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
        }
    }
}

AssetResponse serve_asset(const AssetBundle& bundle, std::string_view request_path) {
    std::string path = "/index.html";
    BytesPtr bytes;
    if (auto wanted = normalise(request_path)) {
        bytes = lookup(bundle, *wanted);
        if (bytes) path = *wanted;
    }
    if (!bytes) {
        path = "/index.html";
        bytes = lookup(bundle, path);
    }
    AssetResponse response;
    std::optional<std::string> body;
    if (bytes) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        body = brotli_decompress(std::string_view(data, size));
    }
    // body is unset both when no entry was found and when its data did not decompress; bytes tells
    // the two apart.
    if (!body) {
        // No page in the bundle (a build without the front end) or a damaged entry.
        response.status = bytes ? 500 : 404;
        response.content_type = "text/plain";
        response.body = bytes ? "damaged embedded file\n" : "not found\n";
        response.headers.emplace_back("Content-Type", response.content_type);
        return response;
    }
    response.content_type = content_type_for(path);
    response.body = std::move(*body);
    response.headers.emplace_back("Content-Type", response.content_type);
    // path, not request_path, decides: "/register" falls back to /index.html and so carries the
    // policy too.
    if (path == "/index.html") response.headers.emplace_back("Content-Security-Policy", bundle.csp);
    return response;
}

}  // namespace pos::shell
