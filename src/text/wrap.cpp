#include "text/wrap.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "base/app_error.hpp"

namespace pos::text {

namespace {

struct CodePoint {
    UChar32 value;
    std::size_t begin;  // byte offsets in the paragraph
    std::size_t end;
    int width;
};

int columns_of(UChar32 c) {
    const auto category = u_charType(c);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK) return 0;
    const auto eaw = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH ? 2 : 1;
}

// The spaces that vanish at a break (a no-break space is part of its word).
bool is_break_space(UChar32 c) {
    if (c == 0x00A0 || c == 0x2007 || c == 0x202F) return false;
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

template <class F>
void for_each_code_point(std::string_view text, F&& f) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t begin = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) c = 0xFFFD;  // an invalid sequence stands for one character
        f(c, static_cast<std::size_t>(begin), static_cast<std::size_t>(i));
    }
}

std::vector<CodePoint> decode(std::string_view text) {
    std::vector<CodePoint> out;
    out.reserve(text.size());
    for_each_code_point(text, [&](UChar32 c, std::size_t b, std::size_t e) {
        out.push_back({c, b, e, columns_of(c)});
    });
    return out;
}

// One line-break iterator per thread: ICU's iterators are not safe to share, and making one
// costs far more than wrapping a line.
icu::BreakIterator& line_breaker() {
    thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it) throw AppError::internal("ICU line breaking is unavailable");
        return it;
    }();
    return *breaker;
}

// allowed[k]: a line may begin at code point k (0 < k < n).
std::vector<bool> break_opportunities(const std::vector<CodePoint>& cps) {
    const std::size_t n = cps.size();
    std::vector<bool> allowed(n + 1, false);
    icu::UnicodeString u;
    std::vector<std::size_t> cp_at;  // UTF-16 offset -> index of the code point starting there
    for (std::size_t k = 0; k < n; ++k) {
        const auto offset = static_cast<std::size_t>(u.length());
        u.append(cps[k].value);
        cp_at.resize(static_cast<std::size_t>(u.length()) + 1, n);
        cp_at[offset] = k;
    }
    cp_at.resize(static_cast<std::size_t>(u.length()) + 1, n);
    cp_at[static_cast<std::size_t>(u.length())] = n;
    auto& it = line_breaker();
    it.setText(u);
    for (auto b = it.first(); b != icu::BreakIterator::DONE; b = it.next()) {
        const std::size_t k = cp_at[static_cast<std::size_t>(b)];
        if (k > 0 && k < n) allowed[k] = true;
    }
    for (std::size_t k = 2; k < n; ++k) {
        const UChar32 h = cps[k - 1].value;
        if ((h == '-' || h == 0x2010) && u_isalnum(cps[k - 2].value) && u_isalnum(cps[k].value)) allowed[k] = true;
    }
    // Leading spaces belong to the first word: a break right after them would print an empty line.
    for (std::size_t k = 0; k < n && is_break_space(cps[k].value); ++k) allowed[k + 1] = false;
    return allowed;
}

struct Segment {
    std::size_t begin;        // code point index
    std::size_t content_end;  // without the spaces that vanish at a break after it
    std::size_t end;
    std::int64_t content_width;
    std::int64_t full_width;
};

std::vector<Segment> segments(const std::vector<CodePoint>& cps, const std::vector<bool>& allowed, int width) {
    std::vector<Segment> out;
    const std::size_t n = cps.size();
    std::size_t begin = 0;
    for (std::size_t k = 1; k <= n; ++k) {
        if (k < n && !allowed[k]) continue;
        std::size_t content_end = k;
        while (content_end > begin && is_break_space(cps[content_end - 1].value)) --content_end;
        // Cut a word wider than the line into pieces of at most `width` columns; a character
        // of no width stays with the one before it.
        std::size_t piece = begin;
        std::int64_t piece_width = 0;
        for (std::size_t c = begin; c < content_end; ++c) {
            if (c > piece && cps[c].width > 0 && piece_width + cps[c].width > width) {
                out.push_back({piece, c, c, piece_width, piece_width});
                piece = c;
                piece_width = 0;
            }
            piece_width += cps[c].width;
        }
        std::int64_t full = piece_width;
        for (std::size_t c = content_end; c < k; ++c) full += cps[c].width;
        out.push_back({piece, content_end, k, piece_width, full});
        begin = k;
    }
    return out;
}

void wrap_paragraph(std::string_view paragraph, int width, std::vector<std::string>& out) {
    const auto cps = decode(paragraph);
    if (cps.empty()) {
        out.emplace_back();
        return;
    }
    const auto segs = segments(cps, break_opportunities(cps), width);
    const std::size_t n = segs.size();
    const std::int64_t w = width;
    constexpr std::int64_t kInfinite = std::numeric_limits<std::int64_t>::max() / 4;
    std::vector<std::int64_t> best(n + 1, kInfinite);
    std::vector<std::size_t> next(n + 1, n);
    best[n] = 0;
    for (std::size_t i = n; i-- > 0;) {
        std::int64_t before = 0;  // full widths of the line's segments but its last
        for (std::size_t j = i + 1; j <= n; ++j) {
            const std::int64_t line = before + segs[j - 1].content_width;
            // Only a lone piece may stand out (a wide character on a one-column line).
            if (j > i + 1 && line > w) break;
            std::int64_t cost = 1000 + 2500 * std::max<std::int64_t>(0, line - w);
            if (j < n) {
                const std::int64_t free = std::max<std::int64_t>(0, w - line);
                cost += free * free;
            } else if (j == i + 1 && 4 * line < w) {
                cost += 25;
            }
            // `<=`: on a tie the longer first line wins.
            if (cost + best[j] <= best[i]) {
                best[i] = cost + best[j];
                next[i] = j;
            }
            before += segs[j - 1].full_width;
        }
    }
    for (std::size_t i = 0; i < n; i = next[i]) {
        const auto& first = segs[i];
        const auto& last = segs[next[i] - 1];
        const std::size_t b = cps[first.begin].begin;
        const std::size_t e = last.content_end > last.begin ? cps[last.content_end - 1].end : cps[last.begin].begin;
        out.emplace_back(paragraph.substr(b, e > b ? e - b : 0));
    }
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, int width) {
    const int w = std::max(width, 1);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t lf = text.find('\n', start);
        wrap_paragraph(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start), w, out);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return out;
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n' || b == '\r' || b == '\t' || b == '\v' || b == '\f') {
            out += ' ';
            continue;
        }
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0U;
        if (b == 0xC2U && next == 0x85U) {  // NEL
            out += ' ';
            i += 1;
            continue;
        }
        if (b == 0xE2U && next == 0x80U && i + 2 < text.size() &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8U || static_cast<unsigned char>(text[i + 2]) == 0xA9U)) {
            out += ' ';
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

int display_width(std::string_view text) {
    int total = 0;
    for_each_code_point(text, [&](UChar32 c, std::size_t, std::size_t) { total += columns_of(c); });
    return total;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for_each_code_point(text, [&](UChar32, std::size_t, std::size_t) { ++count; });
    return count;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    std::size_t seen = 0;
    for_each_code_point(text, [&](UChar32, std::size_t, std::size_t e) {
        if (seen++ < count) end = e;
    });
    return text.substr(0, end);
}

}  // namespace pos::text
