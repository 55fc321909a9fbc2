#include "text/transliterate.hpp"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <mutex>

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

struct Shared {
    std::mutex lock;  // a transliterator is not safe for two threads at once
    std::unique_ptr<icu::Transliterator> transform;

    Shared() {
        UParseError where{};
        UErrorCode status = U_ZERO_ERROR;
        transform.reset(icu::Transliterator::createFromRules("pos-ascii", icu::UnicodeString(kRules), UTRANS_FORWARD,
                                                             where, status));
        if (U_FAILURE(status) || !transform) throw AppError::internal("ICU transliteration is unavailable");
    }
};

Shared& shared() {
    static Shared s;
    return s;
}

bool printable(char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }

}  // namespace

std::string transliterate_ascii(std::string_view text) {
    // Characters outside the Basic Multilingual Plane are dropped before ICU sees them.
    icu::UnicodeString u;
    bool plain = true;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (c > 0xFFFE) continue;
        if (c >= 0x80) plain = false;
        u.append(c);
    }
    std::string out;
    if (plain) {
        out.reserve(text.size());
        for (char c : text) {
            if (printable(c)) out += c;
        }
        return out;
    }
    {
        auto& sh = shared();
        std::lock_guard guard(sh.lock);
        sh.transform->transliterate(u);
    }
    std::string ascii;
    u.toUTF8String(ascii);
    out.reserve(ascii.size());
    for (char c : ascii) {
        if (printable(c)) out += c;
    }
    return out;
}

}  // namespace pos::text
