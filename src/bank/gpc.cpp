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
#include <map>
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
constexpr std::string_view kKomercniBanka = "0100";
constexpr std::string_view kCeskaSporitelna = "0800";
// Where each of the 16 digits in the internal format comes from in the standard form (prefix 6,
// number 10): the number's 10th, 8th, 9th, 6th, 1st to 5th and 7th digits, then the prefix.
constexpr std::size_t kInternalOrder[16] = {15, 13, 14, 11, 6, 7, 8, 9, 10, 12, 0, 1, 2, 3, 4, 5};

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

// The field's text when it is `count` ASCII digits.
std::optional<std::string> digits_of(std::u32string_view text, std::size_t count) {
    if (text.size() != count ||
        !std::all_of(text.begin(), text.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; }))
        return std::nullopt;
    return utf8(text);
}

// The counter account of a "075" line, read in the internal format when its statement's header was.
std::optional<std::string> counter_account_of(std::u32string_view line, bool internal) {
    const std::u32string_view raw = field(line, 19, 35);
    if (internal)
        if (const auto standard = internal_account_digits(raw)) return normalize_symbol(*standard);
    return normalize_symbol(utf8(raw));
}

// The movement of a "075" line, or why it cannot be read: an amount or a date that is not
// there as written would be stored as money the account never received.
std::variant<NewBankTransaction, std::string> movement_of(std::u32string_view line, bool internal) {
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
    t.sender_account = counter_account_of(line, internal);
    return t;
}

// What a "074" header says of the movements after it.
struct Header {
    std::optional<std::string> key;         // their account, as the store keeps it; none when none is named
    std::optional<std::string> text;        // that account as people write it
    bool internal = false;                  // whether its accounts are in the internal format
    std::optional<std::string> as_written;  // for such a header, its account taken as written
    std::optional<std::string> bank;        // the bank code of the account, when known
};

settings::DomesticAccount account_of_digits(std::string_view sixteen, const std::optional<std::string>& bank) {
    const auto account = settings::domestic_account_of(sixteen, bank);
    return account ? *account : settings::DomesticAccount{std::string(), std::string(), bank};
}

// The bank code of the IBAN's start a header may carry at [114, 122): two capital letters and
// six digits, the bank code the last four of them.
std::optional<std::string> header_bank(std::u32string_view line) {
    const std::u32string_view start = field(line, 114, 122);
    if (start.size() != 8 ||
        !std::all_of(start.begin(), start.begin() + 2, [](char32_t c) { return c >= U'A' && c <= U'Z'; }))
        return std::nullopt;
    return digits_of(start.substr(4), 4);
}

// The account of a header. Read as written first; when that is not the settings' account, its
// digits are also read in the internal format, which is the statement's account when it is the
// settings' or when the header names Komerční banka, whose statements write it so.
Header header_of(std::u32string_view line, const std::optional<settings::DomesticAccount>& own) {
    Header h;
    const std::optional<std::string> bank = header_bank(line);
    const std::u32string_view raw = field(line, 3, 19);
    const auto written = digits_of(raw, 16);
    if (!written) {
        h.key = normalize_symbol(utf8(raw));
        h.text = h.key;
        h.bank = bank ? bank : own && h.key && *h.key == own->key() ? own->bank : std::nullopt;
        return h;
    }
    settings::DomesticAccount account = account_of_digits(*written, bank);
    if (!own || !settings::same_account(account, *own)) {
        const settings::DomesticAccount internal = account_of_digits(*internal_account_digits(raw), bank);
        if ((own && settings::same_account(internal, *own)) || bank == kKomercniBanka) {
            account = internal;
            h.internal = true;
            h.as_written = normalize_symbol(*written);
        }
    }
    if (!account.bank && own && settings::same_account(account, *own)) account.bank = own->bank;
    h.bank = account.bank;
    if (const std::string key = account.key(); !key.empty()) {
        h.key = key;
        h.text = account.text();
    }
    return h;
}

// What a "075" line's accounting code (or, without one, its amount's sign) says it is, by the
// codes of its statement's bank.
enum class Kind { Credit, Debit, CreditReversal, DebitReversal, Unknown };

Kind kind_of(std::u32string_view code, std::u32string_view sign, const std::optional<std::string>& bank) {
    if (code == U" ") return sign == U"+" ? Kind::Credit : sign == U"-" ? Kind::Debit : Kind::Unknown;
    if (code == U"1") return Kind::Debit;
    if (code == U"2") return Kind::Credit;
    if (bank == kCeskaSporitelna) {
        // Its own 3 and 4, and the general tables' 5, which it writes too: no source gives 5 a
        // meaning of its own there.
        if (code == U"3") return Kind::DebitReversal;
        if (code == U"4" || code == U"5") return Kind::CreditReversal;
    } else {
        if (code == U"4") return Kind::DebitReversal;
        if (code == U"5") return Kind::CreditReversal;
    }
    return Kind::Unknown;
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

// A "075" line without its document number: what tells its movement apart where the numbers
// do not, the same in every statement that lists it.
std::string content_of(std::u32string_view line) {
    std::u32string content(line);
    if (content.size() > 35) content.replace(35, std::min<std::size_t>(13, content.size() - 35), 13, U'0');
    return utf8(content);
}

// Where a movement of the statement was put, and what its line says without its number.
struct Placed {
    bool credit = true;
    std::size_t index = 0;
    std::size_t section = 0;
    std::string content;
    std::optional<std::string> number;  // none when the line carries no document number
};

// One "074" header and the lines after it: whether its document numbers name movements.
struct Section {
    bool numbers_name_movements = true;
    std::map<std::string, std::string> content_of_number;
};

// Where the statement's numbers are no movement ids, each of its movements takes the id of its
// line's content and its ordinal among the file's lines of that content, so the same file, or
// a statement of several days listing a day again, gives every movement the id it had.
// A movement known by its number carries the id its content would give it, counted the same
// way among the lines known by their numbers.
void identify_by_content(GpcStatement& out, const std::vector<Placed>& placed, const std::vector<Section>& sections) {
    std::map<std::string, std::size_t> seen, seen_numbered;
    for (const Placed& p : placed) {
        NewBankTransaction& t = p.credit ? out.credits[p.index] : out.reversal_movements[p.index];
        const bool numbered = sections[p.section].numbers_name_movements;
        const std::size_t ordinal = ++(numbered ? seen_numbered : seen)[p.content];
        std::string id = derived_movement_id(p.content);
        if (ordinal > 1) id += "-" + std::to_string(ordinal);
        if (numbered) {
            t.content_id = std::move(id);
        } else {
            t.id = std::move(id);
            t.document_number = p.number;
        }
    }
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

std::optional<std::string> internal_account_digits(std::u32string_view digits) {
    const auto internal = digits_of(digits, 16);
    if (!internal) return std::nullopt;
    std::string standard(16, '0');
    for (std::size_t i = 0; i < 16; ++i) standard[kInternalOrder[i]] = (*internal)[i];
    return standard;
}

GpcStatement read_gpc(std::string_view bytes, const std::optional<settings::DomesticAccount>& own) {
    const std::u32string text = decode_statement(bytes);
    GpcStatement out;
    // The movement that a "078" line extends: the last "075" line's, or none (npos) when that
    // line was not imported or there was none yet.
    constexpr std::size_t none = std::u32string::npos;
    std::size_t current = none;
    // Of the last "074" header; before any, movements count as the shop's, by its bank's codes.
    Header header;
    if (own) header.bank = own->bank;
    std::vector<Section> sections(1);
    std::vector<Placed> placed;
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
                const std::u32string_view document = field(line, 35, 48);
                std::optional<std::string> document_number;
                if (!blank_document_number(document))
                    document_number = utf8(document.substr(document.find_first_not_of(U'0')));
                const std::string content = content_of(line);
                if (document_number) {
                    // One number on two different movements names neither.
                    const auto [at, fresh] = sections.back().content_of_number.emplace(*document_number, content);
                    if (!fresh && at->second != content) sections.back().numbers_name_movements = false;
                }
                const Kind kind = kind_of(field(line, 60, 61), field(line, 48, 49), header.bank);
                if (kind == Kind::Credit || kind == Kind::CreditReversal || kind == Kind::DebitReversal) {
                    auto read = movement_of(line, header.internal);
                    if (auto* why = std::get_if<std::string>(&read)) {
                        out.unreadable_lines.push_back({number, std::move(*why)});
                    } else {
                        const bool credit = kind == Kind::Credit;
                        auto& into = credit ? out.credits : out.reversal_movements;
                        into.push_back(std::get<NewBankTransaction>(std::move(read)));
                        placed.push_back({credit, into.size() - 1, sections.size() - 1, content, document_number});
                        into.back().account = header.key;
                        if (header.as_written)
                            into.back().as_written = NewBankTransaction::AsWritten{
                                *header.as_written, normalize_symbol(utf8(field(line, 19, 35)))};
                        if (credit) {
                            current = out.credits.size() - 1;
                        } else {
                            out.credit_reversal.push_back(kind == Kind::CreditReversal);
                            ++out.reversals;
                        }
                    }
                } else if (kind == Kind::Debit) {
                    ++out.outgoing;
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
                header = header_of(line, own);
                // Komerční banka's internal format numbers the statement, not its movements.
                sections.push_back(Section{!header.internal, {}});
                if (header.key) out.account_texts[*header.key] = *header.text;
            } else if (type != U"076" && type != U"079") {
                out.unreadable_lines.push_back({number, {}});
            }
        }
        if (last) break;
    }
    identify_by_content(out, placed, sections);
    return out;
}

std::vector<NewBankTransaction> parse_gpc(std::string_view bytes) { return read_gpc(bytes).credits; }

}  // namespace pos::bank
