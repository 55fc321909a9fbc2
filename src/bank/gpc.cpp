#include "bank/gpc.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

#include "bank/report.hpp"
#include "bank/symbol.hpp"
#include "base/app_error.hpp"
#include "crypto/digest.hpp"
#include "db/chosen_file.hpp"
#include "text/decode_text.hpp"
#include "text/trim.hpp"

namespace pos::bank {

namespace {

constexpr std::string_view kUnreadable = "Nelze přečíst soubor: ";

[[noreturn]] void unreadable(std::string_view reason) {
    throw AppError::internal(std::string(kUnreadable) + std::string(reason));
}

// A field [from, to) of a line, clipped to the line.
std::u32string_view field(std::u32string_view line, std::size_t from, std::size_t to) {
    if (from >= line.size()) return {};
    return line.substr(from, std::min(to, line.size()) - from);
}

std::string utf8(std::u32string_view text) { return text::encode_utf8(text); }

std::string trimmed(std::u32string_view text) { return std::string(text::trim_unicode_space(utf8(text))); }

// A decimal integer as a strict reader takes it: an optional sign ("-" only where allowed),
// then digits only, in range.
template <class Int>
std::optional<Int> decimal(std::u32string_view text) {
    std::string ascii;
    for (char32_t c : text) {
        if (c > 0x7F) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    std::string_view digits = ascii;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        if (negative && !std::numeric_limits<Int>::is_signed) return std::nullopt;
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Parsed with its sign, so the most negative value still fits.
    std::string_view parsed = negative ? std::string_view(ascii) : digits;
    Int value{};
    auto [end, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (ec != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
    return value;
}

std::string currency_of(std::u32string_view field_text) {
    const std::string code = trimmed(field_text);
    if (code == "0203") return "CZK";
    if (code == "0978") return "EUR";
    if (code == "0840") return "USD";
    if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return code;
    return "CZK";
}

// The movement's date, or none when its fields do not form a real calendar date: a movement is
// stored under the day it was booked or not at all, never under a day made up for it.
std::optional<Date> date_of(std::u32string_view line) {
    const std::u32string_view digits = field(line, 122, 128);
    if (digits.size() != 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; }))
        return std::nullopt;
    const auto two = [&](std::size_t at) {
        return static_cast<unsigned>((digits[at] - U'0') * 10 + (digits[at + 1] - U'0'));
    };
    const unsigned short_year = two(4);
    const int year = static_cast<int>(short_year) + (short_year < 70 ? 2000 : 1900);
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{two(2)},
                                          std::chrono::day{two(0)}};
    if (!ymd.ok()) return std::nullopt;
    return Date{ymd};
}

// Nothing but zeros and spaces is no number: banks that leave the field blank would otherwise
// give every movement the same id, and all but the first would be skipped as stored.
bool blank_document_number(std::u32string_view number) {
    for (char32_t c : number)
        if (c != U'0' && c != U' ') return false;
    return true;
}

// The movement of a "075" line, or why it cannot be read: an amount or a date that is not
// there as written would be stored as money the account never received.
std::variant<NewBankTransaction, std::string> movement_of(std::u32string_view line) {
    const auto amount = decimal<std::int64_t>(field(line, 48, 60));
    const auto date = date_of(line);
    if (!amount || !date) return unread_reason(amount.has_value(), date.has_value());
    NewBankTransaction t;
    const std::u32string_view number = field(line, 35, 48);
    if (blank_document_number(number)) {
        t.id = derived_movement_id(utf8(line));
    } else {
        t.id = utf8(number.substr(number.find_first_not_of(U'0')));
    }
    t.date = *date;
    t.amount = *amount;
    t.currency = currency_of(field(line, 118, 122));
    t.vs = normalize_symbol(utf8(field(line, 61, 71)));
    t.ks = normalize_symbol(utf8(field(line, 77, 81)));
    t.ss = normalize_symbol(utf8(field(line, 81, 91)));
    if (std::string name = trimmed(field(line, 97, 117)); !name.empty()) t.message_for_recipient = std::move(name);
    t.sender_account = normalize_symbol(utf8(field(line, 19, 35)));
    return t;
}

// The four message parts of a "078" line, trimmed, the empty ones left out, joined by spaces.
std::string message_of(std::u32string_view line) {
    std::string joined;
    for (std::size_t from = 3; from < 143; from += 35) {
        const std::string part = trimmed(field(line, from, from + 35));
        if (part.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += part;
    }
    return joined;
}

}  // namespace

std::string read_statement_file(const std::string& path) {
    db::ChosenFile file = db::open_chosen_file(path, kUnreadable);
    const struct stat& st = file.status();
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxStatementBytes) unreadable("soubor je větší než 50 MB");
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            unreadable(errno == EIO ? std::string("chyba čtení z disku") : db::open_error_reason(errno));
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxStatementBytes) unreadable("soubor je větší než 50 MB");
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::u32string decode_statement(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return text::decode_utf8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) return text::decode_utf16le(bytes.substr(2));
    if (bytes.starts_with("\xFE\xFF")) return text::decode_utf16be(bytes.substr(2));
    return text::decode_windows1250(bytes);
}

std::string derived_movement_id(std::string_view line_utf8) {
    const std::string s = " " + std::string(line_utf8);
    return crypto::sha1_hex(crypto::md5_hex(s) + s);
}

GpcStatement read_gpc(std::string_view bytes) {
    const std::u32string text = decode_statement(bytes);
    GpcStatement out;
    // The movement that a "078" line extends: the last "075" line's, or none (npos) when that
    // line was not imported or there was none yet.
    constexpr std::size_t none = std::u32string::npos;
    std::size_t current = none;
    std::optional<std::string> account;  // of the last "074" header
    std::size_t start = 0;
    std::size_t number = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(U'\n', start);
        const bool last = end == std::u32string::npos;
        if (last) end = text.size();
        std::u32string_view line(text.data() + start, end - start);
        if (line.ends_with(U'\r')) line.remove_suffix(1);
        start = end + 1;
        ++number;
        if (!text::trim_unicode_space(utf8(line)).empty()) {
            const std::u32string_view type = field(line, 0, 3);
            if (type == U"075") {
                current = none;
                const std::u32string_view code = field(line, 60, 61);
                const std::u32string_view sign = field(line, 48, 49);
                const bool credit = code == U"2" || (code == U" " && sign == U"+");
                if (credit || code == U"5") {
                    auto read = movement_of(line);
                    if (auto* why = std::get_if<std::string>(&read)) {
                        out.unreadable_lines.push_back({number, std::move(*why)});
                    } else {
                        auto& into = credit ? out.credits : out.credit_reversals;
                        into.push_back(std::get<NewBankTransaction>(std::move(read)));
                        into.back().account = account;
                        if (credit) {
                            current = out.credits.size() - 1;
                        } else {
                            ++out.reversals;
                        }
                    }
                } else if (code == U"1" || (code == U" " && sign == U"-")) {
                    ++out.outgoing;
                } else if (code == U"4") {
                    ++out.reversals;
                } else {
                    out.unreadable_lines.push_back({number, {}});
                }
            } else if (type == U"078") {
                if (current != none) {
                    const std::string message = message_of(line);
                    if (!message.empty()) {
                        auto& recipient_message = out.credits[current].message_for_recipient;
                        recipient_message = recipient_message ? *recipient_message + " " + message : message;
                    }
                }
            } else if (type == U"074") {
                current = none;
                account = normalize_symbol(utf8(field(line, 3, 19)));
            } else if (type != U"076" && type != U"079") {
                out.unreadable_lines.push_back({number, {}});
            }
        }
        if (last) break;
    }
    return out;
}

std::vector<NewBankTransaction> parse_gpc(std::string_view bytes) { return read_gpc(bytes).credits; }

}  // namespace pos::bank
