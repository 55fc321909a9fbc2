#pragma once
// Standard base64 (RFC 4648 section 4: A-Z a-z 0-9 + /, "=" padding).
//
// The decoder accepts only the canonical text an encoder writes: a length that is a multiple
// of four, padding only at the very end and exactly as much as the last group needs, no white
// space or any other byte outside the alphabet, and no bits set beyond the encoded bytes. So
// one byte string has exactly one accepted text, which is what a stored key or token needs.
#include <optional>
#include <string>
#include <string_view>

namespace pos::crypto {

std::string base64_encode(std::string_view bytes);

struct Base64Decoded {
    std::optional<std::string> bytes;  // set when the text was accepted
    std::string fault;                 // otherwise: what was wrong and where
};

Base64Decoded base64_decode(std::string_view text);

}  // namespace pos::crypto
