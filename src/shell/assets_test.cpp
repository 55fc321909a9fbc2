/*
 * Checks the serving of assets against a small fixture bundle, comparing answers with the
 * uncompressed fixture files read from disk. The tests cover the path rules and the fallback to
 * the page, the security policy with its script hashes, the stored Brotli form, a bundle without a
 * page, and the choice of content type. Bundle and fixture folder must hold the same files, since
 * the served bytes are compared exactly.
 */
#include "shell/assets.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace pos::shell {
const AssetBundle& test_assets();
}

namespace {

using pos::shell::serve_asset;
using pos::shell::test_assets;
using ::testing::HasSubstr;

// A file that cannot be opened yields an empty string rather than a failure, so a wrong path shows
// up only as a mismatch in the comparison.
std::string read_fixture(const std::string& relative) {
    std::ifstream in(std::filesystem::path(POS_TEST_ASSETS_DIST) / relative, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// An absent header and an empty one both read as "", which is how the tests state that no policy
// was sent.
std::string header(const pos::shell::AssetResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers)
        if (key == name) return value;
    return {};
}

// Builds a policy source in the form a browser matches: the SHA-256 of the script's bytes in
// base64. The 32-byte digest makes 44 characters and a closing NUL, so 64 bytes suffice, and
// written leaves the NUL out.
std::string sha256_source(const std::string& bytes) {
    unsigned char digest[32];
    size_t length = 0;
    EXPECT_EQ(EVP_Q_digest(nullptr, "SHA256", nullptr, bytes.data(), bytes.size(), digest, &length), 1);
    unsigned char base64[64];
    int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<size_t>(written)) + "'";
}

struct ServeCase {
    const char* request;
    const char* file;  // fixture file whose bytes are served
    const char* content_type;
    bool has_policy;
};

// The rows cover spellings of the page, routes that name no file, files by plain or escaped name
// (%2D is "-"), and paths that are missing or refused. The last group also gets status 200 with
// the page, not an error.
TEST(ServeAsset, AnswersFilesAndFallsBackToThePage) {
    const ServeCase cases[] = {
        {"/", "index.html", "text/html", true},
        {"", "index.html", "text/html", true},
        {"/index.html", "index.html", "text/html", true},
        {"/register", "index.html", "text/html", true},
        {"/catalog/products/new", "index.html", "text/html", true},
        {"/assets/index-Ab12Cd.js", "assets/index-Ab12Cd.js", "text/javascript", false},
        {"/assets/chunk-Qw3.js", "assets/chunk-Qw3.js", "text/javascript", false},
        {"/assets/style-Zz9.css", "assets/style-Zz9.css", "text/css", false},
        {"/assets/icon-Ic0.svg", "assets/icon-Ic0.svg", "image/svg+xml", false},
        {"/assets/index%2DAb12Cd.js", "assets/index-Ab12Cd.js", "text/javascript", false},
        {"/assets/missing-XX.js", "index.html", "text/html", true},
        {"/assets/", "index.html", "text/html", true},
        {"/assets/../index.html", "index.html", "text/html", true},
        {"/assets/../assets/style-Zz9.css", "index.html", "text/html", true},
        {"//assets/style-Zz9.css", "index.html", "text/html", true},
        {"/assets/%00", "index.html", "text/html", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto response = serve_asset(test_assets(), c.request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, read_fixture(c.file));
        EXPECT_EQ(response.content_type, c.content_type);
        // fetch() sees only what the headers say.
        EXPECT_EQ(header(response, "Content-Type"), c.content_type);
        EXPECT_EQ(header(response, "Content-Security-Policy"), c.has_policy ? test_assets().csp : "");
    }
}

TEST(ServeAsset, PolicyListsEveryScriptHash) {
    const auto& bundle = test_assets();
    std::string inline_script = "window.fixtureInline = 1;";
    // The order matters because the policy is compared as one string: chunk before index, then the
    // inline script.
    std::vector<std::string> hashes = {sha256_source(read_fixture("assets/chunk-Qw3.js")),
                                       sha256_source(read_fixture("assets/index-Ab12Cd.js")),
                                       sha256_source(inline_script)};
    std::string script_src = "script-src 'self' 'unsafe-inline'";
    for (const auto& h : hashes) script_src += " " + h;
    EXPECT_EQ(std::string(bundle.csp),
              "default-src 'self'; " + script_src +
                  "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                  "connect-src 'self' ipc: ws://localhost:* ws://127.0.0.1:*; font-src 'self' data:");
    // The five files are the page, two scripts, a style sheet and an icon. The third hash belongs
    // to the inline script, which is no file of its own.
    EXPECT_EQ(bundle.file_count, 5u);
    EXPECT_EQ(bundle.script_count, 2u);
    EXPECT_EQ(bundle.script_hash_count, 3u);
}

TEST(ServeAsset, StoresFilesCompressed) {
    gsize size = 0;
    GBytes* stored = g_resource_lookup_data(test_assets().resource(), "/cz/talmeno/pos/test/assets/index-Ab12Cd.js",
                                            G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    ASSERT_NE(stored, nullptr);
    const char* data = static_cast<const char*>(g_bytes_get_data(stored, &size));
    // Copied out because data points into stored, which is released next.
    std::string compressed(data, size);
    g_bytes_unref(stored);
    EXPECT_NE(compressed, read_fixture("assets/index-Ab12Cd.js"));
    EXPECT_EQ(pos::shell::brotli_decompress(compressed), read_fixture("assets/index-Ab12Cd.js"));
    // A damaged or cut stream, or one with bytes after its end, is not a file.
    EXPECT_EQ(pos::shell::brotli_decompress(compressed.substr(0, compressed.size() / 2)), std::nullopt);
    // The stream itself is complete here, but one byte is left over, which brotli_decompress
    // refuses even after SUCCESS.
    EXPECT_EQ(pos::shell::brotli_decompress(compressed + "x"), std::nullopt);
    EXPECT_EQ(pos::shell::brotli_decompress("not brotli at all"), std::nullopt);
}

TEST(ServeAsset, EmptyBundleAnswersNotFound) {
    // A bundle without a page (a build without the front end) must not pretend to have one.
    pos::shell::AssetBundle empty = test_assets();
    // Only the prefix changes: the resource is the same, but the page is not found under the new
    // prefix, so the fallback has nothing to serve.
    empty.prefix = "/cz/talmeno/pos/nothing";
    auto response = serve_asset(empty, "/");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(header(response, "Content-Security-Policy"), "");
}

TEST(ContentType, ByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/a/b.JS", "text/javascript"},
        {"/x.mjs", "text/javascript"},
        {"/s.css", "text/css"},
        {"/i.svg", "image/svg+xml"},
        {"/p.png", "image/png"},
        {"/f.woff2", "font/woff2"},
        {"/d.json", "application/json"},
        {"/m.webmanifest", "application/manifest+json"},
        {"/noext", "application/octet-stream"},
        {"/x.js.gz", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(pos::shell::content_type_for(path), type) << path;
}

}  // namespace
