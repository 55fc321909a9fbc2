#include "db/unicode_lower.hpp"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/urename.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "db/error.hpp"

namespace pos::db {

namespace {

// No code point below U+0300 changes under normal form C, nor combines with what precedes it,
// and in UTF-8 every byte of such a text is below 0xCC (U+0300 is CC 80). Czech texts, e-mail
// addresses and numbers take this test alone, without ICU.
bool may_change_under_nfc(std::string_view text) {
    for (const char c : text)
        if (static_cast<std::uint8_t>(c) >= 0xCC) return true;
    return false;
}

// ICU's normalizer into `out`. Bytes that are not valid UTF-8 are copied as they are: a broken
// stored name keeps its bytes, only its well-formed parts are composed.
void nfc_into(std::string_view text, std::string& out) {
    out.clear();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw invalid_data("unicode_nfc: the normalizer is not available");
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
    nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink, nullptr, status);
    if (U_FAILURE(status)) throw invalid_data("unicode_nfc: the text cannot be normalized");
}

// ICU's lower-casing through UTF-16, into `out`; a text that is not valid UTF-8 keeps U+FFFD in
// place of each bad sequence, so a broken stored name is still compared, never an error of the
// search. The buffers are the thread's own: the search lowers every name of the catalogue.
void lower_through_icu(std::string_view text, std::string& out) {
    thread_local std::vector<UChar> wide;
    thread_local std::vector<UChar> lowered;
    wide.resize(text.size() + 1);
    std::int32_t wide_length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), static_cast<std::int32_t>(wide.size()), &wide_length, text.data(),
                         static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) throw invalid_data("unicode_lower: the text cannot be read as UTF-8");

    // Lowering may lengthen a text (İ becomes i + a combining dot): asked again with the size
    // ICU reports when the first buffer is short.
    lowered.resize(static_cast<std::size_t>(wide_length) + 8);
    std::int32_t lowered_length = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        lowered_length = u_strToLower(lowered.data(), static_cast<std::int32_t>(lowered.size()), wide.data(),
                                      wide_length, "", &status);
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        lowered.resize(static_cast<std::size_t>(lowered_length) + 1);
    }
    if (U_FAILURE(status)) throw invalid_data("unicode_lower: the text cannot be lowered");

    out.resize(static_cast<std::size_t>(lowered_length) * 3 + 1);
    std::int32_t out_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &out_length, lowered.data(), lowered_length,
                &status);
    if (U_FAILURE(status)) throw invalid_data("unicode_lower: the lowered text cannot be written");
    out.resize(static_cast<std::size_t>(out_length));
}

// Code point by code point with ICU's simple mapping, which for every code point but two is the
// full mapping itself: İ (U+0130, lowered to two code points) and Σ (U+03A3, final or not by
// what follows) take the whole text through the full mapping, as does a text that is not valid
// UTF-8. The search lowers every name of the catalogue, most of them short Czech texts, and
// this way no text is copied to UTF-16 and back.
void lower_into(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() + 4);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::uint8_t byte = bytes[at];
        if (byte < 0x80) {
            out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
            ++at;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0 || c == 0x0130 || c == 0x03A3) {
            lower_through_icu(text, out);
            return;
        }
        const UChar32 lowered = u_tolower(c);
        char encoded[U8_MAX_LENGTH];
        std::int32_t size = 0;
        U8_APPEND_UNSAFE(encoded, size, lowered);
        out.append(encoded, static_cast<std::size_t>(size));
    }
}

// Lowering a composed text can leave it decomposed (İ becomes i + a combining dot, which has no
// composed form, but other scripts' letters may), so the lowered text is composed once more.
void lower_normalized_into(std::string_view text, std::string& out) {
    if (!may_change_under_nfc(text)) {
        lower_into(text, out);
        return;
    }
    thread_local std::string composed;
    nfc_into(text, composed);
    lower_into(composed, out);
    if (may_change_under_nfc(out)) {
        nfc_into(out, composed);
        out.swap(composed);
    }
}

void compose_into(std::string_view text, std::string& out) {
    if (may_change_under_nfc(text)) {
        nfc_into(text, out);
    } else {
        out.assign(text);
    }
}

// Both SQL functions: NULL stays NULL, a failure is the statement's error.
template <void (*Map)(std::string_view, std::string&)>
void sql_text_function(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    if (bytes == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    try {
        thread_local std::string mapped;
        Map(std::string_view(bytes, static_cast<std::size_t>(size)), mapped);
        sqlite3_result_text64(context, mapped.data(), mapped.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

}  // namespace

std::string unicode_nfc(std::string_view text) {
    std::string out;
    compose_into(text, out);
    return out;
}

std::string unicode_lower(std::string_view text) {
    std::string out;
    lower_normalized_into(text, out);
    return out;
}

void register_unicode_lower(sqlite3* db) {
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function_v2(db, "unicode_lower", 1, flags, nullptr,
                                        sql_text_function<lower_normalized_into>, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "unicode_nfc", 1, flags, nullptr, sql_text_function<compose_into>, nullptr,
                                        nullptr, nullptr);
    if (rc != SQLITE_OK) throw database_error(db, rc);
}

}  // namespace pos::db
