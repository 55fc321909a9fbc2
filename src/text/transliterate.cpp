#include "text/transliterate.hpp"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/app_error.hpp"

namespace pos::text {

namespace {

// The fixed entries come before ICU's own transforms, which would otherwise claim them.
constexpr const char16_t* kRules =
    u"\\u20AC > EUR;"        // euro sign
    u"\\u2026 > \\.\\.\\.;"  // horizontal ellipsis
    u"\\u2013 > \\-;"        // en dash
    u"\\u2014 > \\-\\-;"     // em dash
    u"\\u201E > \\,\\,;"     // low double quotation mark
    u"\\u201C > \\\";"       // curly double quotation marks
    u"\\u201D > \\\";"
    u"\\u2018 > \\';"  // curly single quotation marks
    u"\\u2019 > \\';"
    u"\\u00B0 > deg;"  // degree sign
    u"\\u00DF > ss;"   // sharp s
    u"\\u00D7 > x;"    // multiplication sign
    u"::Any-Latin; ::Latin-ASCII; ::[:^ASCII:] Remove;";

// The table of the BMP, filled one code point at a time as characters are met: each entry is
// what the transform makes of that character alone, so a text costs one lookup per character.
class Table {
public:
    Table() : entries_(0xFFFF) {
        UParseError where{};
        UErrorCode status = U_ZERO_ERROR;
        transform_.reset(icu::Transliterator::createFromRules("pos-ascii", icu::UnicodeString(kRules), UTRANS_FORWARD,
                                                              where, status));
        if (U_FAILURE(status) || !transform_) throw AppError::internal("ICU transliteration is unavailable");
    }

    // Appends the entry of every code point of `cps`; one lock for the whole text, since a
    // transliterator is not safe for two threads at once.
    void append(const std::vector<UChar32>& cps, std::string& out) {
        std::lock_guard guard(lock_);
        for (UChar32 c : cps) {
            if (c < 0x80) {
                if (printable(static_cast<char>(c))) out += static_cast<char>(c);
                continue;
            }
            auto& entry = entries_[static_cast<std::size_t>(c)];
            if (!entry) {
                icu::UnicodeString u(c);
                transform_->transliterate(u);
                std::string ascii;
                u.toUTF8String(ascii);
                std::string kept;
                for (char b : ascii) {
                    if (printable(b)) kept += b;
                }
                entry = std::move(kept);
            }
            out += *entry;
        }
    }

private:
    static bool printable(char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }

    std::mutex lock_;
    std::unique_ptr<icu::Transliterator> transform_;
    std::vector<std::optional<std::string>> entries_;
};

Table& table() {
    static Table t;
    return t;
}

bool printable(char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }

}  // namespace

std::string transliterate_ascii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    bool plain = true;
    for (std::int32_t i = 0; i < length && plain;) {
        if (s[i] >= 0x80) plain = false;
        ++i;
    }
    if (plain) {
        for (char c : text) {
            if (printable(c)) out += c;
        }
        return out;
    }
    // Code points in order; those above U+FFFE are dropped.
    std::vector<UChar32> cps;
    cps.reserve(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (c <= 0xFFFE) cps.push_back(c);
    }
    table().append(cps, out);
    return out;
}

}  // namespace pos::text
