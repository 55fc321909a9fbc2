#pragma once
// Digests, HMAC, secure random bytes and comparisons, all through OpenSSL's EVP interface.
// Byte strings are std::string (binary-safe); "_hex" results are lower-case hexadecimal.
// A failing OpenSSL call (which only happens when the library itself is broken) throws
// AppError::internal.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace pos::crypto {

std::string sha384(std::string_view data);
std::string sha384_hex(std::string_view data);
std::string sha1_hex(std::string_view data);
std::string md5_hex(std::string_view data);

// HMAC-SHA256 of `data` under `key`: 32 raw bytes, or their hex text.
std::string hmac_sha256(std::string_view key, std::string_view data);
std::string hmac_sha256_hex(std::string_view key, std::string_view data);

// Bytes from the cryptographically secure random source (OpenSSL's per-thread DRBG).
void fill_random(std::span<unsigned char> out);
std::string random_bytes(std::size_t count);

std::string to_hex(std::string_view bytes);

// Equality whose time does not depend on where the inputs differ; the lengths are not secret.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace pos::crypto
