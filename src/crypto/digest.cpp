#include "crypto/digest.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

#include "base/app_error.hpp"

namespace pos::crypto {
namespace {

std::string digest(const char* name, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    if (EVP_Q_digest(nullptr, name, nullptr, data.data(), data.size(), out, &length) != 1)
        throw AppError::internal(std::string("digest ") + name + " failed");
    return {reinterpret_cast<const char*>(out), length};
}

struct MacDeleter {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

}  // namespace

std::string sha384(std::string_view data) { return digest("SHA384", data); }
std::string sha384_hex(std::string_view data) { return to_hex(sha384(data)); }
std::string sha1_hex(std::string_view data) { return to_hex(digest("SHA1", data)); }
std::string md5_hex(std::string_view data) { return to_hex(digest("MD5", data)); }

std::string hmac_sha256(std::string_view key, std::string_view data) {
    std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) throw AppError::internal("HMAC is not available");
    std::unique_ptr<EVP_MAC_CTX, MacDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) throw AppError::internal("HMAC context allocation failed");
    char digest_name[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end(),
    };
    // An empty key is legal for HMAC; hand OpenSSL a valid pointer for it all the same.
    static const unsigned char no_key = 0;
    const unsigned char* key_bytes = key.empty() ? &no_key : reinterpret_cast<const unsigned char*>(key.data());
    unsigned char out[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    if (EVP_MAC_init(ctx.get(), key_bytes, key.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out, &length, sizeof out) != 1)
        throw AppError::internal("HMAC-SHA256 failed");
    return {reinterpret_cast<const char*>(out), length};
}

std::string hmac_sha256_hex(std::string_view key, std::string_view data) { return to_hex(hmac_sha256(key, data)); }

void fill_random(std::span<unsigned char> out) {
    while (!out.empty()) {
        std::size_t chunk = out.size() > INT_MAX ? static_cast<std::size_t>(INT_MAX) : out.size();
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1)
            throw AppError::internal("the secure random source failed");
        out = out.subspan(chunk);
    }
}

std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    fill_random({reinterpret_cast<unsigned char*>(out.data()), out.size()});
    return out;
}

std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Written by position into a string of its final size: appending a character at a time
    // checks the capacity twice per byte, which shows in a walk over a million entries.
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = kDigits[b >> 4];
        out[2 * i + 1] = kDigits[b & 15];
    }
    return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace pos::crypto
