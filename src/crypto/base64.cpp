#include "crypto/base64.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace pos::crypto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = kInvalid;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kTable = make_table();

Base64Decoded fault(std::string text) { return {std::nullopt, std::move(text)}; }

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += kAlphabet[group >> 6 & 63];
        out += kAlphabet[group & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t group = byte(i) << 16;
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8;
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += kAlphabet[group >> 6 & 63];
        out += '=';
    }
    return out;
}

Base64Decoded base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return fault(fmt::format("invalid input length {}", text.size()));

    // Padding: "=" only as the last one or two characters.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t data_end = text.size() - padding;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int filled = 0;
    for (std::size_t i = 0; i < data_end; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::int8_t value = kTable[c];
        if (value == kInvalid) {
            if (c == '=') return fault(fmt::format("invalid padding at offset {}", i));
            return fault(fmt::format("invalid symbol {} at offset {}", static_cast<unsigned>(c), i));
        }
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (++filled == 4) {
            out += static_cast<char>(group >> 16 & 0xff);
            out += static_cast<char>(group >> 8 & 0xff);
            out += static_cast<char>(group & 0xff);
            group = 0;
            filled = 0;
        }
    }
    // A last group of 2 symbols carries 1 byte (4 spare bits), of 3 symbols 2 bytes (2 spare
    // bits); the spare bits must be zero or two texts would stand for the same bytes.
    const std::size_t last = data_end - 1;
    if (filled == 2) {
        if (group & 0x0f)
            return fault(fmt::format("invalid last symbol {} at offset {}",
                                     static_cast<unsigned>(static_cast<unsigned char>(text[last])), last));
        out += static_cast<char>(group >> 4 & 0xff);
    } else if (filled == 3) {
        if (group & 0x03)
            return fault(fmt::format("invalid last symbol {} at offset {}",
                                     static_cast<unsigned>(static_cast<unsigned char>(text[last])), last));
        out += static_cast<char>(group >> 10 & 0xff);
        out += static_cast<char>(group >> 2 & 0xff);
    }
    // filled == 1 cannot happen: the length is a multiple of four and at most two are padding.
    return {std::move(out), {}};
}

}  // namespace pos::crypto
