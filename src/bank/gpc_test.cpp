// The statement import: fixtures written in the fixed-width layout by a line builder, in every
// encoding the import reads, and the command's handling of the file it is given.
#include "bank/gpc.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db.hpp"
#include "support/qr_refunds_fixture.hpp"
#include "support/test_app.hpp"
#include "text/decode_text.hpp"

namespace pos::bank {
namespace {

using nlohmann::json;
using test_support::TestApp;

// One "075" record; every field is padded with blanks (or cut) to its width at its place.
struct Record075 {
    // Sixteen characters, prefix (6) then number (10). The leading zeros go when it is read, so
    // this default is expected as the sender "1234567890".
    std::u32string counter_account = U"0000001234567890";
    // Thirteen characters, read without their leading zeros: this default becomes the id "4711".
    // Tests that put several numbered movements in one file must vary it, since one number on two
    // different lines changes how those movements are identified.
    std::u32string document = U"0000000004711";
    // Minor units in twelve characters: 12345 is 123,45. A sign, where a test writes one, takes
    // the first of the twelve, as in "-00000001234", which is read as -1234.
    std::u32string amount = U"000000012345";
    std::u32string code = U"2";
    // Ten characters, expected as "202501" once the leading zeros are gone. The pending QR
    // payments that should be settled by a default record carry this symbol and the default
    // amount.
    std::u32string vs = U"0000202501";
    std::u32string ks = U"0308";
    // A symbol of zeros only counts as none, so a default record is expected to give no specific
    // symbol, not "0".
    std::u32string ss = U"0000000000";
    // The accented letter matters: it is one byte in windows-1250 and two in UTF-8, which is what
    // lets a default record show the effect of decoding a file the wrong way. Tests that need a
    // line reading alike in both replace the name with plain ASCII.
    std::u32string name = U"Jan Novák";
    // The numeric code 203 with a leading zero, filling four characters; it is read as CZK.
    std::u32string currency = U"0203";
    // Day, month and two-digit year in that order: 15 March 2025. The three parts are checked
    // together as a calendar date, so a test changing one of them can make the whole date
    // unreadable.
    std::u32string date = U"150325";
};

// Writes at an absolute position, so the fields of a record may be put in whatever order, and a
// later put replaces what an earlier one left in the same cells. A value longer than the width is
// cut, a shorter one is followed by blanks: "5" at width 4 becomes "5" and three blanks.
void put(std::u32string& line, std::size_t from, std::size_t width, std::u32string_view value) {
    // The line grows when the field ends past it but is not shortened, so writing into the middle
    // of a longer line keeps its tail. Cells between the old end and the new field become blanks.
    if (line.size() < from + width) line.resize(from + width, U' ');
    // The loop covers the whole width rather than the value's length; otherwise a short value put
    // over an older one would leave the older one's last characters standing.
    for (std::size_t i = 0; i < width; ++i) line[from + i] = i < value.size() ? value[i] : U' ';
}

// The puts leave no gap: each starts where the one before it ends (3 + 16 = 19, 19 + 16 = 35, 35 +
// 13 = 48 and so on to 122 + 6), which gives a line of 128 characters. Keep it so when changing a
// width, because the reader finds fields by position alone and a shift would move the rest.
std::u32string line075(const Record075& r) {
    std::u32string line;
    put(line, 0, 3, U"075");
    // The account stored with a movement comes from the "074" header before it, not from here: the
    // tests with headers in the internal format leave this value as it is and expect the header's
    // account on the row.
    put(line, 3, 16, U"0000002900123456");  // the shop's own account
    put(line, 19, 16, r.counter_account);
    put(line, 35, 13, r.document);
    put(line, 48, 12, r.amount);
    put(line, 60, 1, r.code);
    put(line, 61, 10, r.vs);
    put(line, 71, 6, U"000800");  // the counter account's bank code
    put(line, 77, 4, r.ks);
    put(line, 81, 10, r.ss);
    // Fixed on purpose of the layout, not of the date read: a record with .date "311224" still has
    // 150325 here and is expected to be dated 2024-12-31, which shows that the movement's day is
    // taken from [122, 128).
    put(line, 91, 6, U"150325");  // value date
    put(line, 97, 20, r.name);
    put(line, 117, 1, U"0");
    put(line, 118, 4, r.currency);
    // The last field of the line. An empty date leaves six blanks here, so the line keeps its full
    // length; a test that needs a line ending before the date has to cut it afterwards.
    put(line, 122, 6, r.date);
    return line;
}

// Four parts of 35 characters starting at 3, 38, 73 and 108, 143 characters in all. Parts not
// given are blanks, and the reader is expected to drop them, so that first and third parts end up
// joined by one space and not by a run of blanks.
std::u32string line078(std::u32string_view a, std::u32string_view b = U"", std::u32string_view c = U"",
                       std::u32string_view d = U"") {
    std::u32string line = U"078";
    put(line, 3, 35, a);
    put(line, 38, 35, b);
    put(line, 73, 35, c);
    put(line, 108, 35, d);
    return line;
}

// The line end goes between the lines and, unless final_eol is false, after the last one too.
// Without it the last record ends with the file, a case the reader must treat like the others.
std::u32string join(const std::vector<std::u32string>& lines, std::u32string_view eol = U"\r\n",
                    bool final_eol = true) {
    std::u32string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || final_eol) out += eol;
    }
    return out;
}

// The encoders the tests write fixtures with.
std::string as_windows1250(std::u32string_view text) {
    // The encoder is the decoder turned round: each of the 256 byte values is decoded and the
    // character is mapped back to its byte. The fixtures thus agree with the decoder the tests
    // already link, and no second table has to be kept in step with it.
    std::map<char32_t, char> bytes;
    // Counting down means that, should two bytes decode to the same character, the lower byte is
    // written last and is the one used.
    for (int b = 255; b >= 0; --b) {
        const char32_t c = text::decode_windows1250(std::string(1, static_cast<char>(b)))[0];
        bytes[c] = static_cast<char>(b);
    }
    std::string out;
    for (char32_t c : text) {
        auto it = bytes.find(c);
        // A character without a byte fails the test but does not stop it; the "?" put in its place
        // keeps the line's length, so the fields behind it stay where they belong and no
        // misleading second failure follows.
        EXPECT_NE(it, bytes.end()) << "no windows-1250 byte for U+" << std::hex << static_cast<unsigned>(c);
        out.push_back(it == bytes.end() ? '?' : it->second);
    }
    return out;
}
std::string as_utf16(std::u32string_view text, bool big_endian) {
    // The byte-order mark comes first and in the same order as the units after it; the reader
    // chooses the encoding by it.
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    auto unit = [&](char16_t u) {
        // The unit is split into bytes by shifting, so the result does not depend on the machine's
        // own byte order. For "Č", U+010C, hi is 0x01 and lo is 0x0C: big-endian writes 01 0C,
        // little-endian 0C 01.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    };
    for (char32_t c : text) {
        // Characters past U+FFFF take a surrogate pair. For U+1F600 the offset is 0xF600: its
        // upper part 0x3D gives 0xD83D, its lower ten bits 0x200 give 0xDE00. The high unit is
        // written first in both byte orders.
        if (c >= 0x10000) {
            unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Computes a digest straight from OpenSSL, so that the tests can work out a derived id without
// calling the function they check. Two characters come out per byte: 32 for MD5, 40 for SHA-1, in
// lower case, which matters because the MD5 text is itself hashed again.
std::string digest_hex(const char* name, std::string_view data) {
    // Sized for the largest digest OpenSSL has, since the algorithm is chosen by name at run time;
    // size then says how many of these bytes were filled.
    unsigned char md[EVP_MAX_MD_SIZE];
    size_t size = 0;
    EXPECT_EQ(EVP_Q_digest(nullptr, name, nullptr, data.data(), data.size(), md, &size), 1);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex.push_back(digits[md[i] >> 4]);
        hex.push_back(digits[md[i] & 15]);
    }
    return hex;
}

// The bytes carry no byte-order mark, so the text takes the reader's windows-1250 path. Text
// outside that code page fails in the encoder before the reader sees it.
std::vector<NewBankTransaction> parse(std::u32string_view text) { return parse_gpc(as_windows1250(text)); }

// For texts that must give exactly one credit. The count is checked with EXPECT, which lets the
// function go on, so an empty result has to be answered with a default row: front() on an empty
// vector is undefined behaviour.
NewBankTransaction only(std::u32string_view text) {
    auto rows = parse(text);
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? NewBankTransaction{} : rows.front();
}

// A header, two credits and a debit, each movement followed by a message record. The last message
// belongs to the debit, so it must not turn up on the second credit. The first credit fits a
// payment of 12345 with symbol 202501; the second differs from it in nearly every field, to show
// that nothing is carried over from one record to the next.
const std::vector<std::u32string> kStatement = {
    U"0740000002900123456Talmeno s.r.o.      "
    U"01122500000001234567+00000000100000+00000000000000000000000000000000151225",
    line075({}),
    line078(U"Platba za zboží", U"", U"faktura č. 2025/17", U""),
    line075({.counter_account = U"000000-987654321",
             .document = U"0000000004712",
             .amount = U"000000050000",
             .vs = U"12345",
             .ks = U"",
             .ss = U"99",
             .name = U"Žofie Šťastná",
             .currency = U"0978",
             .date = U"311224"}),
    line078(U"Úhrada zálohy – děkujeme"),
    line075({.document = U"0000000004713", .code = U"1", .name = U"Odchozí platba"}),
    line078(U"tento text patří k odchozí platbě"),
};

TEST(GpcParse, ReadsTheFieldsOfCreditRecords) {
    // Three movement records, two rows: the third has code 1, a debit. ASSERT is needed here
    // because the lines below index the vector.
    const auto rows = parse(join(kStatement));
    ASSERT_EQ(rows.size(), 2u);
    // Each also carries the id its line without the number gives it.
    const auto content_id = [](Record075 r) {
        // Thirteen zeros stand where the number was. A line whose bank wrote no number looks just
        // like that, so a numbered movement's content identity equals the id the same movement
        // would get without its number.
        r.document = U"0000000000000";
        return derived_movement_id(text::encode_utf8(line075(r)));
    };
    // The message shows the joining: name, then first and third parts of the "078" record, with
    // the blank second and fourth parts leaving no extra space. The zero specific symbol is none,
    // and the account is the header's without its leading zeros.
    EXPECT_EQ(rows[0], (NewBankTransaction{"4711", *parse_date("2025-03-15"), 12345, "CZK", "202501", "308",
                                           std::nullopt, "Jan Novák Platba za zboží faktura č. 2025/17", "1234567890",
                                           "2900123456", std::nullopt, std::nullopt, content_id({})}));
    // The counter account "000000-987654321" fills its 16 characters with a dash in it; the dash
    // and the leading zeros are dropped, leaving "987654321". The content identity is built from
    // the same fields as the fixture's second credit, so a change to that record in kStatement
    // must be repeated here.
    EXPECT_EQ(rows[1], (NewBankTransaction{"4712", *parse_date("2024-12-31"), 50000, "EUR", "12345", std::nullopt, "99",
                                           "Žofie Šťastná Úhrada zálohy – děkujeme", "987654321", "2900123456",
                                           std::nullopt, std::nullopt,
                                           content_id({.counter_account = U"000000-987654321",
                                                       .amount = U"000000050000",
                                                       .vs = U"12345",
                                                       .ks = U"",
                                                       .ss = U"99",
                                                       .name = U"Žofie Šťastná",
                                                       .currency = U"0978",
                                                       .date = U"311224"})}));
}

TEST(GpcParse, EveryEncodingAndLineEndGivesTheSameRows) {
    const std::u32string crlf = join(kStatement);
    const auto expected = parse_gpc(as_windows1250(crlf));
    // Without this check the comparisons below would also hold if every file, this one included,
    // gave no rows.
    ASSERT_EQ(expected.size(), 2u);
    // Rows are compared whole, identities included, so these cases also show that a movement's
    // hash is taken from the decoded text and not from the file's bytes. The last case puts an
    // empty line, a line of blanks and doubled line feeds around the records; none of them may
    // break a movement's link to its message.
    const std::pair<const char*, std::string> files[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text::encode_utf8(crlf)},
        {"UTF-16 LE with its mark", as_utf16(crlf, false)},
        {"UTF-16 BE with its mark", as_utf16(crlf, true)},
        {"LF only", as_windows1250(join(kStatement, U"\n"))},
        {"no final line feed", as_windows1250(join(kStatement, U"\r\n", false))},
        {"blank lines between", as_windows1250(U"\r\n   \r\n" + join(kStatement, U"\n\n"))},
    };
    for (const auto& [what, bytes] : files) EXPECT_EQ(parse_gpc(bytes), expected) << what;
}

TEST(GpcParse, UnmarkedUtf8IsReadAsWindows1250) {
    // The name's letters take two bytes each, so the fields after it move: the date is no longer
    // where it belongs and the movement is not read rather than stored under a made-up day.
    const GpcStatement read = read_gpc(text::encode_utf8(join(kStatement)));
    EXPECT_TRUE(read.credits.empty());
    // One extra byte in the first credit's name moves the rest by one, and [122, 128) holds
    // "315032": month 50. The second name has four such letters, giving "097831": month 78. The
    // debit's name shifts its line too, yet only two lines are unread: the code stands before the
    // name and is enough to pass a debit over.
    ASSERT_EQ(read.unreadable_lines.size(), 2u);
    for (const UnreadLine& line : read.unreadable_lines) EXPECT_EQ(line.reason, "datum nelze přečíst") << line.number;
    // A line whose name is plain ASCII reads the same either way.
    const std::u32string plain = line075({.name = U"Jan Novak"});
    // In ASCII the two encodings have the same bytes, so positions do not move and the content
    // identity is equal as well.
    EXPECT_EQ(parse_gpc(text::encode_utf8(plain)), parse_gpc(as_windows1250(plain)));
    EXPECT_EQ(parse_gpc(text::encode_utf8(plain)).size(), 1u);
}

// Messages serve as the probe for two rules at once: which codes give a movement, and which
// movement a "078" record belongs to. That is the movement record directly before it, even when
// this one is skipped, so the text of a skipped movement is lost with it and not added to the last
// credit.
TEST(GpcParse, AccountingCodesAndMessageRecords) {
    struct Case {
        const char* what;
        std::vector<std::u32string> lines;
        // The length matters as much as the texts: one entry too many or too few means that a code
        // was imported or skipped wrongly. A movement with neither name nor message text has
        // nullopt, not an empty string.
        std::vector<std::optional<std::string>> messages;  // one per imported movement
    };
    // In the first case the amounts are unsigned, so the blank code in the last record has no sign
    // to stand in for it and the record is not a credit. The last case shows that a "076" record
    // between a movement and its message does not end the movement.
    const Case cases[] = {
        {"only code 2 is imported; 1, 4, 5 and others are skipped",
         {line075({.document = U"1", .code = U"1"}), line075({.document = U"2", .code = U"2"}),
          line075({.document = U"3", .code = U"4"}), line075({.document = U"4", .code = U"5"}),
          line075({.document = U"5", .code = U"0"}), line075({.document = U"6", .code = U" "})},
         {"Jan Novák"}},
        {"a skipped record takes its message lines with it",
         {line075({.name = U"První"}), line078(U"ke první"), line075({.document = U"9", .code = U"5"}),
          line078(U"k vratce")},
         {"První ke první"}},
        {"a message line before any movement is ignored",
         {line078(U"osiřelá zpráva"), line075({.name = U""})},
         {std::nullopt}},
        {"first and third parts joined by one space, after the name",
         {line075({}), line078(U"  jedna  ", U"", U"tři", U"   ")},
         {"Jan Novák jedna tři"}},
        {"without a name the message is the joined text", {line075({.name = U""}), line078(U"", U"dvě")}, {"dvě"}},
        {"several message lines extend the same movement in order",
         {line075({}), line078(U"a"), line078(U"b", U"c"), line078(U"")},
         {"Jan Novák a b c"}},
        {"a short message line ends its parts where it ends", {line075({}), U"078zkrácená"}, {"Jan Novák zkrácená"}},
        {"other record types do not interrupt a movement's messages",
         {line075({}), U"076 něco jiného", line078(U"dál")},
         {"Jan Novák dál"}},
    };
    for (const auto& c : cases) {
        std::vector<std::optional<std::string>> got;
        for (const auto& row : parse(join(c.lines))) got.push_back(row.message_for_recipient);
        EXPECT_EQ(got, c.messages) << c.what;
    }
}

// Changes one field at a time and looks at date, amount and currency together, so a field read
// from a wrong position shows up in its neighbours as well.
TEST(GpcParse, FieldValues) {
    struct Case {
        const char* what;
        Record075 record;
        std::string date;
        std::int64_t amount;
        std::string currency;
    };
    // Two-digit years turn between 69 and 70: "69" is 2069, "70" is 1970. A currency that is
    // neither a known number nor upper-case letters falls back to CZK instead of making the line
    // unread. With code 2 a minus sign is kept in the value, -1234, and the code still makes the
    // movement a credit.
    const Case cases[] = {
        {"31 December of the two-digit year", {.date = U"311224"}, "2024-12-31", 12345, "CZK"},
        {"year 69 counts from 2000", {.date = U"010169"}, "2069-01-01", 12345, "CZK"},
        {"year 70 counts from 1900", {.date = U"010170"}, "1970-01-01", 12345, "CZK"},
        {"29 February of a leap year", {.date = U"290224"}, "2024-02-29", 12345, "CZK"},
        {"amount of zeros then digits", {.amount = U"000000012345"}, "2025-03-15", 12345, "CZK"},
        {"amount with a minus sign", {.amount = U"-00000001234"}, "2025-03-15", -1234, "CZK"},
        {"amount with a plus sign", {.amount = U"+00000000050"}, "2025-03-15", 50, "CZK"},
        {"currency 0978", {.currency = U"0978"}, "2025-03-15", 12345, "EUR"},
        {"currency 0840", {.currency = U"0840"}, "2025-03-15", 12345, "USD"},
        {"currency EUR and a blank", {.currency = U"EUR "}, "2025-03-15", 12345, "EUR"},
        {"other four digits", {.currency = U"0999"}, "2025-03-15", 12345, "CZK"},
        {"lower-case letters", {.currency = U"eur "}, "2025-03-15", 12345, "CZK"},
        {"an empty currency", {.currency = U""}, "2025-03-15", 12345, "CZK"},
    };
    for (const auto& c : cases) {
        const auto row = only(line075(c.record));
        EXPECT_EQ(row.date.text(), c.date) << c.what;
        EXPECT_EQ(row.amount, c.amount) << c.what;
        EXPECT_EQ(row.currency, c.currency) << c.what;
    }
}

// An amount or a date that is not there as written is no movement: the line is named with why,
// and nothing of it is read as money, neither a credit nor a reversal.
TEST(GpcParse, AnUnreadableAmountOrDateIsAnUnreadLine) {
    struct Case {
        const char* what;
        Record075 record;
        const char* reason;
    };
    // The amount must be digits throughout, with at most a sign in front, and the date must exist
    // in its year: 29 February passes for 2024 and fails for 2025. When both fail, one reason
    // names both, so a line is listed once. The last case has a reversal's code and must not be
    // counted as a reversal either.
    const Case cases[] = {
        {"a letter O for a zero", {.amount = U"0000000O2500"}, "částku nelze přečíst"},
        {"a letter inside", {.amount = U"0000000012a4"}, "částku nelze přečíst"},
        {"a blank inside", {.amount = U"000000 12345"}, "částku nelze přečíst"},
        {"only blanks", {.amount = U" "}, "částku nelze přečíst"},
        {"a sign alone", {.amount = U"+"}, "částku nelze přečíst"},
        {"30 February", {.date = U"300225"}, "datum nelze přečíst"},
        {"29 February of a common year", {.date = U"290225"}, "datum nelze přečíst"},
        {"month 00", {.date = U"010025"}, "datum nelze přečíst"},
        {"month 13", {.date = U"011325"}, "datum nelze přečíst"},
        {"day 00", {.date = U"000325"}, "datum nelze přečíst"},
        {"a blank day and month", {.date = U"    25"}, "datum nelze přečíst"},
        {"a letter in the year", {.date = U"15032O"}, "datum nelze přečíst"},
        {"neither", {.amount = U"x", .date = U""}, "částku ani datum nelze přečíst"},
        {"a reversal with a letter in its amount", {.amount = U"00000000O100", .code = U"5"}, "částku nelze přečíst"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A readable credit goes first in each file. It shows that a bad line does not stop the
        // rest from being read, and it makes the expected number 2, counted from 1.
        const GpcStatement read =
            read_gpc(as_windows1250(join({line075({.document = U"0000000000001"}), line075(c.record)})));
        ASSERT_EQ(read.credits.size(), 1u);
        EXPECT_EQ(read.credits[0].id, "1");
        EXPECT_TRUE(read.reversal_movements.empty());
        EXPECT_EQ(read.reversals, 0);
        EXPECT_EQ(read.unreadable_lines, (std::vector<UnreadLine>{{2, c.reason}}));
    }
    // A line that ends before the date field has no date.
    std::u32string cut = line075({});
    // The cut falls inside the name, [97, 117). The amount at [48, 60) is still whole, so only the
    // date is named as unreadable; the shortened name alone would be no reason to refuse the line.
    cut.resize(100);
    const GpcStatement read = read_gpc(as_windows1250(cut));
    EXPECT_TRUE(read.credits.empty());
    EXPECT_EQ(read.unreadable_lines, (std::vector<UnreadLine>{{1, "datum nelze přečíst"}}));
}

TEST(GpcParse, SymbolsAndIds) {
    struct Case {
        const char* what;
        Record075 record;
        std::optional<std::string> vs;
        std::optional<std::string> sender;
        // Compared as text, blanks included: a document of "00012" is padded to thirteen
        // characters, loses its three leading zeros and is expected as "12" with eight blanks
        // behind it.
        std::string id;  // "" : the derived id
    };
    // The last three documents hold nothing but zeros and blanks, in different mixtures; such a
    // field is no number and the id is derived from the line. A single other digit is enough to
    // make it a number again, as "0000000000123" shows.
    const Case cases[] = {
        {"symbols lose their leading zeros", {.vs = U"0000012345"}, "12345", "1234567890", "4711"},
        {"an all-zero symbol is none", {.vs = U"0000000000"}, std::nullopt, "1234567890", "4711"},
        {"a blank symbol is none", {.vs = U""}, std::nullopt, "1234567890", "4711"},
        {"an account keeps its digits only",
         {.counter_account = U"19-2000145399/0"},
         "0000202501",
         "1920001453990",
         "4711"},
        {"a document number of zeros then 123 is 123", {.document = U"0000000000123"}, "202501", "1234567890", "123"},
        {"trailing blanks of a document number stay", {.document = U"00012"}, "202501", "1234567890", "12        "},
        {"thirteen zeros: derived", {.document = U"0000000000000"}, "202501", "1234567890", ""},
        {"blanks only: derived", {.document = U""}, "202501", "1234567890", ""},
        {"zeros and blanks: derived", {.document = U"000 00  0"}, "202501", "1234567890", ""},
    };
    for (const auto& c : cases) {
        const std::u32string line = line075(c.record);
        const auto row = only(line);
        // This case checks the sender alone and leaves the loop early. "19-2000145399/0" keeps the
        // digits on both sides of the dash and the slash, which gives "1920001453990"; the field
        // is not taken apart into prefix, number and bank.
        if (c.what == std::string("an account keeps its digits only")) {
            EXPECT_EQ(row.sender_account, c.sender) << c.what;
            continue;
        }
        // Leading zeros are taken off the expected symbol before comparing, so a case may write it
        // either way. It must hold some other digit, though: for zeros only the search finds no
        // position and substr throws; an all-zero symbol is expected as nullopt instead.
        EXPECT_EQ(row.vs, c.vs ? std::optional<std::string>(c.vs->substr(c.vs->find_first_not_of('0'))) : c.vs)
            << c.what;
        EXPECT_EQ(row.sender_account, c.sender) << c.what;
        // The id is worked out here step by step with OpenSSL: one space and the line as s, then
        // SHA-1 over the hex MD5 of s followed by s. The line is hashed in UTF-8 with its trailing
        // blanks although the file was windows-1250. Stored ids depend on this recipe, so changing
        // it would make old movements look new.
        const std::string s = " " + text::encode_utf8(line);
        const std::string derived = digest_hex("SHA1", digest_hex("MD5", s) + s);
        EXPECT_EQ(row.id, c.id.empty() ? derived : c.id) << c.what;
        if (c.id.empty()) {
            EXPECT_EQ(row.id.size(), 40u);
        }
    }
    // The derived id hashes the line itself, so two movements differ in it when their lines do.
    EXPECT_NE(only(line075({.document = U"", .amount = U"000000000001"})).id,
              only(line075({.document = U"", .amount = U"000000000002"})).id);
}

// Inputs too short to hold a record type, or nothing but a byte-order mark or white space, must
// give an empty result. parse_gpc does not complain about them; the refusal of a file without
// movements belongs to the command and is tested there.
TEST(GpcParse, EmptyFilesGiveNothing) {
    for (const std::string& bytes : {std::string(), std::string("\r\n  \n\t\n"), std::string("\xEF\xBB\xBF"),
                                     std::string("\xFF\xFE"), std::string("x"), std::string("0")})
        EXPECT_TRUE(parse_gpc(bytes).empty()) << bytes;
}

// Runs the whole command on a test application: a test writes a file into the application's
// folder, imports it by its path and then reads the reply, the tables and the audit trail. The
// database lives as long as the test, so a second import in the same test meets what the first one
// stored; tables of cases have to clear it themselves.
class GpcImport : public ::testing::Test {
protected:
    // Each test starts with a manager logged in, before its first call of a command.
    void SetUp() override { app.login_manager(); }
    // Opening for output empties an existing file, so a name may be used again within a test. The
    // stream is a temporary: it is flushed and closed at the end of its statement, before the path
    // is handed to the import. Binary mode keeps the CR and LF bytes as the fixture has them.
    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = app.dir() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // Goes through the command by its name and JSON argument, as a caller of the application
    // would, so errors come back in the result and are not thrown into the test.
    test_support::CallResult import(const std::string& path) {
        return app.call("import_gpc_file", {{"filePath", path}});
    }
    std::int64_t stored() { return app.db()->one<std::int64_t>("SELECT COUNT(*) FROM bank_transactions"); }
    // A case of a table begins on no movements and no payments, with the settings' IBAN.
    void start_over(const char* iban) {
        // Matches refer to a movement by bank_transaction_id, so they are emptied before the
        // movements and payments they join. Audit entries stay, which is why tests compare the
        // last entry or a count taken beforehand.
        app.db()->exec("DELETE FROM bank_transaction_matches");
        app.db()->exec("DELETE FROM bank_transactions");
        app.db()->exec("DELETE FROM payments");
        app.db()->exec("UPDATE settings SET merchant_iban = ?", std::string(iban));
    }
    TestApp app;
};

TEST_F(GpcImport, StoresMatchesAndAudits) {
    // Amount and symbol equal those of the first credit in kStatement, 12345 and 202501. The
    // second credit has no payment, hence two inserted and one matched in the reply.
    app.db()->exec(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) "
        "VALUES ('qr1', 'QR', 12345, '2025-03-14T09:00:00Z', 'PENDING', '202501')");
    const std::string path = write("vypis.gpc", as_windows1250(join(kStatement)));
    auto r = import(path);
    ASSERT_TRUE(r.ok) << r.json;
    // The reply is compared as text, which fixes its keys, their order and the presence of the
    // empty warnings list. The debit is mentioned as a notice, not a warning.
    EXPECT_EQ(r.text,
              R"({"insertedCount":2,"matchedCount":1,"notices":["Přeskočeno: 1 odchozí platba."],"warnings":[]})");
    EXPECT_EQ(app.db()->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr1'"), "MATCHED");
    EXPECT_EQ(app.db()->one<std::string>("SELECT matching_status FROM bank_transactions WHERE id = '4711'"), "MATCHED");
    auto entry = app.last_audit();
    EXPECT_EQ(entry.action, "BANK_GPC_IMPORTED");
    // With no reversal in the file the details hold just these three keys; the reversal test reads
    // the further ones with a default for that reason.
    EXPECT_EQ(entry.details, json({{"filePath", path}, {"insertedCount", 2}, {"matchedCount", 1}}).dump());

    // The same file again, and the same movements in another encoding, store nothing.
    r = import(path);
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.text,
              R"({"insertedCount":0,"matchedCount":0,"notices":["Přeskočeno: 1 odchozí platba."],"warnings":[]})");
    // Another encoding and other line ends, yet the movements are recognised: numbers, accounts
    // and content identities come from the decoded lines.
    r = import(write("vypis16.gpc", as_utf16(join(kStatement, U"\n"), true)));
    EXPECT_EQ(r.json["insertedCount"], 0);
    EXPECT_EQ(stored(), 2);
}

TEST_F(GpcImport, IdenticalLinesWithoutNumberAreStoredOnce) {
    const std::u32string line = line075({.document = U"0000000000000"});
    // Both lines have zeros for a number and derive the same id, so the second is taken for the
    // first one again. Compare the statements whose numbers name no movement: there a repeated
    // line gets an ordinal and becomes a row of its own.
    auto r = import(write("a.gpc", as_windows1250(join({line, line}))));
    EXPECT_EQ(r.text, R"({"insertedCount":1,"matchedCount":0,"notices":[],"warnings":[]})");
    r = import(write("b.gpc", as_windows1250(join({line}))));
    EXPECT_EQ(r.text, R"({"insertedCount":0,"matchedCount":0,"notices":[],"warnings":[]})");
    // An unmarked UTF-8 file whose name takes more bytes than letters moves the date out of its
    // place: the movement is not stored under a made-up day.
    r = import(write("c.gpc", text::encode_utf8(join({line075({.document = U"77", .name = U"Čeněk Řezníček"})}))));
    EXPECT_EQ(r.error(),
              "Soubor neobsahuje žádný čitelný bankovní pohyb, nic nebylo naimportováno. Nečitelné: řádek 1: datum "
              "nelze přečíst. Zkontrolujte, že jde o výpis ve formátu GPC (ABO).");
    EXPECT_EQ(stored(), 1);
}

// Builds a header whose account is written plainly, prefix and number in order. Movements after it
// carry that account without leading zeros: "0000002900123456" becomes "2900123456".
std::u32string line074(std::u32string_view account) {
    std::u32string line;
    put(line, 0, 3, U"074");
    put(line, 3, 16, account);
    put(line, 19, 20, U"Talmeno s.r.o.");
    put(line, 39, 6, U"140325");
    put(line, 45, 14, U"00000001234567");
    put(line, 59, 1, U"+");
    put(line, 60, 14, U"00000001234567");
    put(line, 74, 1, U"+");
    // Fills [75, 121), and the next put writes the date over [108, 114), so the two must stay in
    // this order. No country letters stand at 114, so these headers name no bank; the accounting
    // codes are then read by the bank of the settings' account.
    put(line, 75, 46, U"00000000000000000000000000000000000000000000001");
    put(line, 108, 6, U"150325");
    return line;
}

// Adds a waiting QR payment without a sale behind it, so warnings about it name no receipt. A
// credit settles it by amount and symbol, which is why callers give both.
void pending_qr(TestApp& app, const char* id, std::int64_t amount, const char* vs) {
    app.db()->exec(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) "
        "VALUES (?, 'QR', ?, '2025-03-14T09:00:00Z', 'PENDING', ?)",
        id, amount, vs);
}

// Two accounts' statements in one file, each numbering a credit 2001: both are stored, each
// with its header's account, and only the one on the shop's own account settles its payment.
TEST_F(GpcImport, AStatementOfTwoAccounts) {
    app.db()->exec("UPDATE settings SET merchant_iban = 'CZ8620100000002900123456'");
    // Each payment fits one of the two credits in amount and symbol, so the account is all that
    // can keep the second one from being settled.
    pending_qr(app, "qr-own", 10000, "111");
    pending_qr(app, "qr-other", 20000, "222");
    const std::string path =
        write("dva.gpc", as_windows1250(join({
                             line074(U"0000002900123456"),
                             line075({.document = U"0000000002001", .amount = U"000000010000", .vs = U"0000000111"}),
                             line074(U"0000000019000111"),
                             line075({.document = U"0000000002001", .amount = U"000000020000", .vs = U"0000000222"}),
                         })));
    auto r = import(path);
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json["insertedCount"], 2);
    EXPECT_EQ(r.json["matchedCount"], 1);
    // A credit on a foreign account is kept and reported, not refused: the notice gives the
    // account and says that it pays no QR payment.
    EXPECT_EQ(r.json["notices"], json::array({"1 pohyb účtu 19000111, který není účtem obchodu v nastavení: uložen, "
                                              "QR platby ale nehradí."}));
    using Row = std::tuple<std::string, std::int64_t, std::optional<std::string>, std::string>;
    // Both rows have the id "2001", so a movement is identified by its id together with its
    // account. The accounts are sorted as text, which puts "19000111" before "2900123456".
    EXPECT_EQ(
        app.db()->all<Row>("SELECT id, amount, account, matching_status FROM bank_transactions ORDER BY id, account"),
        (std::vector<Row>{{"2001", 20000, "19000111", "UNMATCHED"}, {"2001", 10000, "2900123456", "MATCHED"}}));
    EXPECT_EQ(app.db()->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr-own'"), "MATCHED");
    EXPECT_EQ(app.db()->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr-other'"), "PENDING");
    r = import(path);
    // The repeated import must recognise both rows; comparing by id alone could not tell them
    // apart.
    EXPECT_EQ(r.json["insertedCount"], 0);
    EXPECT_EQ(stored(), 2);
}

// Every record the import passes over by its code, and every line it cannot read, is named in
// the reply; a bank's layout with a signed amount and no accounting code is read.
TEST_F(GpcImport, WhatIsSkippedOrUnreadIsNamed) {
    struct Case {
        const char* what;
        std::vector<std::u32string> lines;
        std::int64_t inserted;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"a signed amount and a blank code: + is a credit, - a debit",
         {line075({.document = U"10", .amount = U"+00000012345", .code = U" "}),
          line075({.document = U"11", .amount = U"-00000000500", .code = U" "})},
         1,
         {"Přeskočeno: 1 odchozí platba."}},
        {"debits and reversals only",
         {line074(U"0000002900123456"), line075({.document = U"20", .code = U"1"}),
          line075({.document = U"21", .code = U"1"}), line075({.document = U"22", .code = U"5"}),
          line075({.document = U"23", .code = U"4"})},
         0,
         {"Přeskočeno: 2 odchozí platby a 2 storna."}},
        {"five debits",
         {line075({.document = U"30", .code = U"1"}), line075({.document = U"31", .code = U"1"}),
          line075({.document = U"32", .code = U"1"}), line075({.document = U"33", .code = U"1"}),
          line075({.document = U"34", .code = U"1"})},
         0,
         {"Přeskočeno: 5 odchozích plateb."}},
        {"an unknown code, a line of another format and details records",
         {line074(U"0000002900123456"), line075({.document = U"40"}), line075({.document = U"41", .code = U"9"}),
          U"Výpis z účtu", U"", U"076 doplňující údaje", U"079 další zpráva",
          line075({.document = U"42", .code = U"1"}),
          line075({.document = U"43", .amount = U"000000012345", .code = U" "})},
         1,
         {"Přeskočeno: 1 odchozí platba.", "3 řádky nešlo přečíst a nebyly naimportovány (řádky 3, 4, 9)."}},
        {"an amount and a date that cannot be read, beside a line of another format",
         {line075({.document = U"50"}), line075({.document = U"51", .amount = U"0000000O2500"}),
          line075({.document = U"52", .date = U"310425"}), U"Výpis z účtu"},
         1,
         {"3 řádky nešlo přečíst a nebyly naimportovány (řádek 2: částku nelze přečíst; řádek 3: datum nelze "
          "přečíst; řádek 4)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before stored, so insertedCount counts this case's credits against
        // an empty table.
        app.db()->exec("DELETE FROM bank_transactions");
        auto r = import(write("vypis.gpc", as_windows1250(join(c.lines))));
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.json["insertedCount"], c.inserted);
        EXPECT_EQ(r.json["notices"], json(c.notices));
        EXPECT_EQ(r.json["warnings"], json::array());
    }
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM bank_transactions WHERE id IN ('43', '51', '52')"), 0)
        << "nothing of the unsigned or unread lines is stored";
}

TEST_F(GpcImport, AFileWithNoReadableMovementIsRefused) {
    const std::string plain =
        "Soubor neobsahuje žádný čitelný bankovní pohyb, nic nebylo naimportováno. Zkontrolujte, že jde o výpis "
        "ve formátu GPC (ABO).";
    // Two kinds of refusal: where no line was unreadable (an empty file, blank lines, a header
    // without movements) the plain text is used; otherwise the unread lines are named between its
    // two sentences. A movement with an unknown code counts as unread, so it does not save the
    // file from refusal, while a debit would.
    const std::pair<std::string, std::string> cases[] = {
        {"", plain},
        {"\r\n \r\n", plain},
        {as_windows1250(join({line074(U"0000002900123456")})), plain},
        {"Datum;Částka;VS\n15.03.2025;123,45;202501\n",
         "Soubor neobsahuje žádný čitelný bankovní pohyb, nic nebylo naimportováno. Nečitelné: řádky 1, 2. "
         "Zkontrolujte, že jde o výpis ve formátu GPC (ABO)."},
        {as_windows1250(join({line074(U"0000002900123456"), line075({.code = U"7"})})),
         "Soubor neobsahuje žádný čitelný bankovní pohyb, nic nebylo naimportováno. Nečitelné: řádek 2. "
         "Zkontrolujte, že jde o výpis ve formátu GPC (ABO)."},
        {as_windows1250(join({line075({.amount = U"0000000O2500"})})),
         "Soubor neobsahuje žádný čitelný bankovní pohyb, nic nebylo naimportováno. Nečitelné: řádek 1: částku "
         "nelze přečíst. Zkontrolujte, že jde o výpis ve formátu GPC (ABO)."},
    };
    // Taken before the loop and compared after it: a refused import must write no trail entry,
    // just as it stores no movement.
    const auto audits = app.audit_count();
    for (const auto& [bytes, error] : cases) {
        auto r = import(write("x.gpc", bytes));
        EXPECT_EQ(r.error(), error) << bytes;
    }
    EXPECT_EQ(app.audit_count(), audits);
    EXPECT_EQ(stored(), 0);
}

// A reversal of a credit that settled a QR receipt is stored as money leaving the account and
// takes the credit's part of the settlement back: the receipt is paid in part or not at all, as
// what is left says, and the import's trail entry names what was taken back. A reversal of
// nothing stored is only counted; the same file again takes nothing back twice.
TEST_F(GpcImport, AReversalTakesBackWhatItsCreditSettled) {
    // The beginning common to the warnings expected below; each case adds how the payment stands
    // now. A no-break space, U+00A0, stands between amount and currency, so a plain space here
    // would make the comparison fail.
    const std::string settled_text =
        "Storno příchozí platby 123,45\u00a0Kč s VS 202501 ze dne 15. 3. 2025: tato platba uhradila QR platbu "
        "dokladu P-25-0007. Peníze se vrátily plátci, QR platba ";
    struct Case {
        const char* what;
        std::int64_t payment;                // of the receipt P-25-0007, symbol 202501
        std::vector<std::u32string> first;   // the credits
        std::vector<std::u32string> second;  // the reversals
        std::int64_t inserted;               // by the second file
        const char* qr_status;
        std::vector<std::string> notices, warnings;
        std::int64_t reversals_stored;
    };
    // Amounts are multiples of 12345: a receipt of 24690 paid by two credits still has 12345
    // covered after one reversal and nothing after the second. The third case changes the symbol
    // in one reversal and the amount in the other, and neither finds a credit. In the last one
    // credits and reversals share a file: four rows are stored, and the two warnings follow the
    // reversals in order.
    const Case cases[] = {
        {"the one credit that paid the receipt",
         12345,
         {line075({})},
         {line075({.document = U"4799", .code = U"5"})},
         1,
         "PENDING",
         {},
         {settled_text + "už není uhrazena (zbývá uhradit 123,45\u00a0Kč)."},
         1},
        {"one of two credits that paid it",
         24690,
         {line075({}), line075({.document = U"4712"})},
         {line075({.document = U"4799", .code = U"5"})},
         1,
         "PARTIALLY_MATCHED",
         {},
         {settled_text + "je uhrazena jen zčásti (zbývá uhradit 123,45\u00a0Kč)."},
         1},
        {"reversals of nothing stored: another symbol, another amount",
         12345,
         {line075({})},
         {line075({.document = U"4800", .code = U"5", .vs = U"999"}),
          line075({.document = U"4801", .amount = U"000000000100", .code = U"5"})},
         0,
         "MATCHED",
         {"Přeskočeno: 2 storna."},
         {},
         0},
        {"both credits, in one file with them",
         24690,
         {},
         {line075({}), line075({.document = U"4712"}), line075({.document = U"4798", .code = U"5"}),
          line075({.document = U"4799", .code = U"5"})},
         4,
         "PENDING",
         {},
         {settled_text + "je uhrazena jen zčásti (zbývá uhradit 123,45\u00a0Kč).",
          settled_text + "už není uhrazena (zbývá uhradit 246,90\u00a0Kč)."},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case afresh; the sale and its link to the payment are removed next, because
        // they are inserted again below under the same ids with this case's amount.
        start_over("CZ8620100000002900123456");
        app.db()->exec("DELETE FROM sale_payments");
        app.db()->exec("DELETE FROM sales");
        pending_qr(app, "qr1", c.payment, "202501");
        auto db = app.db();
        // The user, the fiscal period and the closure are not cleared between cases, so from the
        // second case on these inserts find their rows present; OR IGNORE lets them pass.
        db->exec(
            "INSERT OR IGNORE INTO users (id, name, role, pin, is_archived) VALUES ('u', 'Jana', 'CASHIER', 'x', 0)");
        db->exec(
            "INSERT OR IGNORE INTO fiscal_periods (id, code, name, start_date, end_date, status) VALUES "
            "('fp', '25', '2025', '2025-01-01T00:00:00Z', '2025-12-31T23:59:59Z', 'OPEN')");
        db->exec(
            "INSERT OR IGNORE INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, "
            "starting_cash) VALUES ('c', 'Z-1', 'OPEN', '2025-03-14T08:00:00Z', 'u', 'fp', 0)");
        db->exec(
            "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, "
            "closure_id) VALUES ('s1', 'P-25-0007', '2025-03-14T09:00:00Z', ?, 'SALE', 'u', 'c')",
            c.payment);
        // This link is what lets the warning name receipt P-25-0007; without a sale the text
        // speaks of the QR payment alone.
        db->exec("INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES ('s1', 'qr1', ?)",
                 c.payment);
        // The last case has no first file. Importing an empty one would be refused and fail the
        // assertion, so the step is left out.
        if (!c.first.empty()) {
            ASSERT_TRUE(import(write("a.gpc", as_windows1250(join(c.first)))).ok);
        }
        const std::string path = write("b.gpc", as_windows1250(join(c.second)));
        auto r = import(path);
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.json["insertedCount"], c.inserted);
        EXPECT_EQ(r.json["notices"], json(c.notices));
        EXPECT_EQ(r.json["warnings"], json(c.warnings));
        EXPECT_EQ(db->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr1'"), c.qr_status);
        // Stored as money leaving the account, each linked to the credit it takes back.
        EXPECT_EQ(db->one<std::int64_t>("SELECT COUNT(*) FROM bank_reversals r JOIN bank_transactions bt "
                                        "ON bt.id = r.reversal_id AND bt.account = r.reversal_account "
                                        "WHERE bt.amount = -12345"),
                  c.reversals_stored);
        const auto entry = app.last_audit();
        EXPECT_EQ(entry.action, "BANK_GPC_IMPORTED");
        const json details = json::parse(entry.details.value_or("null"));
        // The trail entry has no warnings key when there was nothing to warn of, so a missing key
        // is read as an empty list; reversals below are read the same way.
        EXPECT_EQ(details.value("warnings", json::array()), json(c.warnings));
        EXPECT_EQ(details.value("reversals", json::array()).size(), static_cast<std::size_t>(c.reversals_stored));
        if (c.reversals_stored > 0) {
            EXPECT_EQ(entry.severity, "WARN");
            // The last reversal is examined because its entry shows the payment after the whole
            // file. In the fourth case the first reversal leaves the payment partly paid and the
            // second leaves it PENDING, which is also what the table holds.
            EXPECT_EQ(details["reversals"].back()["payments"][0]["qrStatus"], c.qr_status);
        }

        // The same file again stores nothing and takes nothing back twice.
        r = import(path);
        ASSERT_TRUE(r.ok) << r.json;
        // The stored reversal is recognised by its own identity, so the credit is not taken back
        // again, no warning is repeated and the payment keeps its state.
        EXPECT_EQ(r.json["insertedCount"], 0);
        EXPECT_EQ(r.json["warnings"], json::array());
        EXPECT_EQ(db->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr1'"), c.qr_status);
    }

    // Money paid again settles the receipt again; the credits taken back are never matched again.
    auto r = import(write("c.gpc", as_windows1250(join({line075({.document = U"4900"})}))));
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json["matchedCount"], 1);
    // The loop's last case leaves a payment of 24690 with both credits taken back. One new credit
    // of 12345 covers half of it; were the old credits matched again, the payment would come out
    // as fully paid.
    EXPECT_EQ(app.db()->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr1'"), "PARTIALLY_MATCHED");
    EXPECT_EQ(app.db()->one<std::int64_t>("SELECT COUNT(*) FROM bank_transaction_matches WHERE bank_transaction_id "
                                          "IN (SELECT credit_id FROM bank_reversals)"),
              2);
}

// Statements as other banks write them. Komerční banka writes its accounts in the internal
// format (the headers are a public fixture's, each ending in the start of the account's IBAN);
// Česká spořitelna writes 4 for a credit's reversal and 3 for a debit's; the settings' account
// has a prefix; one reversal takes back one credit however many are alike.
TEST_F(GpcImport, StatementsOfEveryBank) {
    // The bank code is the end of the IBAN's start, "CZ220100": country CZ, check digits 22, bank
    // 0100. It is what tells the reader that the account digits before it are in the internal
    // format, 7204021470000115 for 115-214740207.
    const std::u32string kb1 =
        U"0747204021470000115AAAAAAA AAAA AAAAAAA30082200000000000000+00000000000000+000000000000000000000000000000"
        U"171310822CZ220100MB";
    const std::u32string kb2 =
        U"0747289364750000043AAAAAAA AAAA AAAAAAA03112200000000000000+00000000000000+000000000000000000000000000000"
        U"225041122CZ940100MB";
    // 19-2000145399 in the internal format.
    const std::u32string internal_counter = U"9394200015000019";
    // Builds the warning for a payment without a receipt, so it says "QR platbu" with no document
    // number, unlike the text in the test above. What is left to pay is fixed at 123,45, which
    // holds for a payment of 12345 fully reversed and for one of 24690 half reversed.
    const auto warning = [](const char* amount, const char* now) {
        return std::string("Storno příchozí platby ") + amount +
               "\u00a0Kč s VS 202501 ze dne 15. 3. 2025: tato platba uhradila QR platbu. Peníze se vrátily plátci, "
               "QR platba " +
               now + " (zbývá uhradit 123,45\u00a0Kč).";
    };
    struct Case {
        const char* what;
        const char* iban;  // the settings'
        std::int64_t payment;
        std::vector<std::u32string> lines;
        // The key is the 16 digits without their leading zeros. For 115-214740207 these are 000115
        // and 0214740207, so the key is "1150214740207": the zero inside, in front of the
        // ten-digit number, has to stay.
        std::string account;  // of the credits stored
        std::optional<std::string> sender;
        const char* qr_status;
        std::vector<std::string> notices;
        std::vector<std::string> warnings;
    };
    // Under an 0100 header the counter account is turned round as well: 9394200015000019 becomes
    // 192000145399. The third case shows that this depends on the header's bank and not on the
    // settings' account. With a settings' account at 0800, code 4 takes a credit back and code 3
    // is merely counted, while code 5 takes a credit back there too.
    const Case cases[] = {
        {"a KB header of the shop's account with a prefix",
         "CZ2201000001150214740207",
         12345,
         {kb1, line075({.counter_account = internal_counter})},
         "1150214740207",
         "192000145399",
         "MATCHED",
         {},
         {}},
        {"the fixture's other KB header",
         "CZ9401000000433647590287",
         12345,
         {kb2, line075({.counter_account = internal_counter})},
         "433647590287",
         "192000145399",
         "MATCHED",
         {},
         {}},
        {"a KB statement of another account is read in the internal format too",
         "CZ8620100000002900123456",
         12345,
         {kb1, line075({.counter_account = internal_counter})},
         "1150214740207",
         "192000145399",
         "PENDING",
         {"1 pohyb účtu 115-214740207/0100, který není účtem obchodu v nastavení: uložen, QR platby ale nehradí."},
         {}},
        {"a ČS statement: a settled credit's reversal by code 4, a debit's by code 3",
         "CZ6508000000192000145399",
         12345,
         {line074(U"0000192000145399"), line075({}), line075({.document = U"4712", .code = U"4"}),
          line075({.document = U"4713", .code = U"3", .vs = U"555"})},
         "192000145399",
         "1234567890",
         "PENDING",
         {"Přeskočeno: 1 storno."},
         {warning("123,45", "už není uhrazena")}},
        {"a ČS statement's code 5 is a settled credit's reversal too",
         "CZ6508000000192000145399",
         12345,
         {line074(U"0000192000145399"), line075({}), line075({.document = U"4712", .code = U"5"})},
         "192000145399",
         "1234567890",
         "PENDING",
         {},
         {warning("123,45", "už není uhrazena")}},
        {"one reversal of a receipt paid in two equal credits warns once",
         "CZ8620100000002900123456",
         24690,
         {line074(U"0000002900123456"), line075({}), line075({.document = U"4712"}),
          line075({.document = U"4713", .code = U"5"})},
         "2900123456",
         "1234567890",
         "PARTIALLY_MATCHED",
         {},
         {warning("123,45", "je uhrazena jen zčásti")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_over(c.iban);
        pending_qr(app, "qr", c.payment, "202501");
        auto r = import(write("vypis.gpc", as_windows1250(join(c.lines))));
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.json["notices"], json(c.notices));
        EXPECT_EQ(r.json["warnings"], json(c.warnings));
        using Row = std::tuple<std::string, std::optional<std::string>>;
        // Stored reversals are among these rows. They carry the same account and sender as their
        // credit, since their records differ from it in number and code alone.
        for (const auto& row : app.db()->all<Row>("SELECT account, sender_account FROM bank_transactions"))
            EXPECT_EQ(row, Row(c.account, c.sender));
        EXPECT_EQ(app.db()->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr'"), c.qr_status);
    }
}

// Earlier releases took a KB statement's accounts as written: its credits are another account's
// and settle nothing. Imported again, the same movement becomes the shop's with both accounts
// read right (its QR payment is settled, nothing is stored twice); a row of the same number that
// is another movement stays as it is, and the statement's movement is stored beside it.
TEST_F(GpcImport, AKbStatementStoredAsWrittenIsTakenOver) {
    // The IBAN holds account 115-214740207 at bank 0100, the same account the old rows have in its
    // internal order; the import has to see the two as one.
    app.db()->exec("UPDATE settings SET merchant_iban = 'CZ2201000001150214740207'");
    pending_qr(app, "qr", 12345, "202501");
    // Rows as they were stored from the unconverted digits. The first agrees with the statement's
    // movement 4711 in date, amount and symbol, so it is that movement. The second shares its
    // number with 4712, but its amount is 500 where the statement has 12345, so it is another one
    // and must not be overwritten.
    app.db()->exec(
        "INSERT INTO bank_transactions (id, date, amount, currency, vs, sender_account, created_at, account) VALUES "
        "('4711', '2025-03-15', 12345, 'CZK', '202501', '9394200015000019', '2025-03-16T08:00:00Z', "
        "'7204021470000115'), "
        "('4712', '2025-03-15', 500, 'CZK', '7', '9394200015000019', '2025-03-16T08:00:00Z', '7204021470000115')");
    const std::u32string header =
        U"0747204021470000115AAAAAAA AAAA AAAAAAA30082200000000000000+00000000000000+000000000000000000000000000000"
        U"171310822CZ220100MB";
    auto r = import(
        write("kb.gpc",
              as_windows1250(join({
                  header,
                  line075({.counter_account = U"9394200015000019"}),
                  line075({.counter_account = U"9394200015000019", .document = U"0000000004712", .vs = U"0000000007"}),
              }))));
    ASSERT_TRUE(r.ok) << r.json;
    // Only the movement standing beside the old row 4712 is new. Taking over the other changes a
    // row in place, so it is not counted as inserted, though it is counted as matched: now on the
    // shop's account, it can settle its payment.
    EXPECT_EQ(r.json["insertedCount"], 1);
    EXPECT_EQ(r.json["matchedCount"], 1);
    using Row = std::tuple<std::string, std::string, std::optional<std::string>, std::string>;
    // A KB statement's movements are known by their lines: the taken-over row gets its line's id.
    const auto id_of = [](const Record075& r) {
        // The line is rebuilt as in the file, with the counter account still in the internal
        // format and thirteen zeros for the number. Converting the account first would give a
        // different hash: the identity is that of the line as written.
        return derived_movement_id(text::encode_utf8(
            line075({.counter_account = r.counter_account, .document = U"0000000000000", .vs = r.vs})));
    };
    const std::string first = id_of({.counter_account = U"9394200015000019"});
    const std::string second = id_of({.counter_account = U"9394200015000019", .vs = U"0000000007"});
    std::vector<Row> want{{first, "1150214740207", "192000145399", "MATCHED"},
                          {second, "1150214740207", "192000145399", "UNMATCHED"},
                          {"4712", "7204021470000115", "9394200015000019", "UNMATCHED"}};
    // The order of the hashes cannot be told by looking, so the expected rows are sorted here.
    // Tuples compare by id and then account, the same order the query asks for.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(app.db()->all<Row>("SELECT id, account, sender_account, matching_status FROM bank_transactions "
                                 "ORDER BY id, account"),
              want);
    EXPECT_EQ(app.db()->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr'"), "MATCHED");
}

// Where a statement's document numbers name no movement (KB's internal format writes the
// statement's number there; elsewhere one number on two different lines), each movement is known
// by its line and its ordinal among lines alike: every credit is stored and settles its receipt,
// and the same lines again, in the same file or a statement of several days, store nothing.
TEST_F(GpcImport, MovementsKnownByTheirLinesWhereNumbersNameNone) {
    const std::u32string kb =
        U"0747204021470000115AAAAAAA AAAA AAAAAAA30082200000000000000+00000000000000+000000000000000000000000000000"
        U"171310822CZ220100MB";
    // The same number as the next record, with a different symbol: two movements that the number
    // alone cannot tell apart. The third record below has another day and another number, as the
    // next day's statement would write it.
    const Record075 a{.document = U"0315000000017", .vs = U"111"};
    const Record075 b{.document = U"0315000000017", .vs = U"222"};
    const Record075 c{.document = U"0316000000018", .vs = U"333", .date = U"160325"};
    struct Case {
        const char* what;
        const char* iban;
        std::vector<std::u32string> first, second, third;  // files imported one after the other
        std::int64_t inserted_first, inserted_second, inserted_third;
        // Sorted before comparing, so a case may list them in reading order. A repeated line
        // appears as its content id with "-2" behind it.
        std::vector<std::string> ids;  // stored, sorted; "line" marks a line's content id
    };
    const std::u32string cs = line074(U"0000192000145399");
    // Expected ids are computed with the number's place zeroed, so they stay equal when the same
    // movement comes back under another statement's number, as in the two-day case.
    const std::string line_a =
        derived_movement_id(text::encode_utf8(line075({.document = U"0000000000000", .vs = U"111"})));
    const std::string line_b =
        derived_movement_id(text::encode_utf8(line075({.document = U"0000000000000", .vs = U"222"})));
    const std::string line_c = derived_movement_id(
        text::encode_utf8(line075({.document = U"0000000000000", .vs = U"333", .date = U"160325"})));
    // In the last case the first file stores its movement by number, as nothing contradicts it.
    // The second file has that number on two lines, so both are known by content: the stored row
    // is found by its content identity and renamed, and one row is added. The third file names the
    // movement by number again and must find the renamed row. Each import therefore has to look
    // under both identities.
    const Case cases[] = {
        {"a KB statement with two receipts' credits under one number",
         "CZ2201000001150214740207",
         {kb, line075(a), line075(b)},
         {kb, line075(a), line075(b)},
         {},
         2,
         0,
         0,
         {line_a, line_b}},
        {"a KB statement with one receipt paid in two equal transfers",
         "CZ2201000001150214740207",
         {kb, line075(a), line075(a)},
         {kb, line075(a), line075(a)},
         {},
         2,
         0,
         0,
         {line_a, line_a + "-2"}},
        {"a KB statement of two days lists the first day's lines again",
         "CZ2201000001150214740207",
         {kb, line075(a), line075(b)},
         {kb, line075({.document = U"0315000000019", .vs = U"111"}),
          line075({.document = U"0315000000019", .vs = U"222"}), line075(c)},
         {},
         2,
         1,
         0,
         {line_a, line_b, line_c}},
        {"another bank's statement with one number on two different lines",
         "CZ8620100000002900123456",
         {line074(U"0000002900123456"), line075(a), line075(b)},
         {line074(U"0000002900123456"), line075(a), line075(b)},
         {},
         2,
         0,
         0,
         {line_a, line_b}},
        {"elsewhere the number is the id",
         "CZ8620100000002900123456",
         {line074(U"0000002900123456"), line075(a), line075({.document = U"0315000000018", .vs = U"222"})},
         {line074(U"0000002900123456"), line075(a)},
         {},
         2,
         0,
         0,
         {"315000000017", "315000000018"}},
        // One movement is one row whichever way a statement names it.
        {"a ČS statement with one number on two movements, then one of them alone",
         "CZ6508000000192000145399",
         {cs, line075(a), line075(b)},
         {cs, line075(a)},
         {cs, line075(b)},
         2,
         0,
         0,
         {line_a, line_b}},
        {"a ČS statement with one of them alone, then both under one number, then it alone again",
         "CZ6508000000192000145399",
         {cs, line075(a)},
         {cs, line075(a), line075(b)},
         {cs, line075(a)},
         1,
         1,
         0,
         {line_a, line_b}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_over(c.iban);
        // One payment for each of the two symbols, so a credit lost because of the shared number
        // would show as a payment still waiting.
        pending_qr(app, "qr1", 12345, "111");
        pending_qr(app, "qr2", 12345, "222");
        auto r = import(write("first.gpc", as_windows1250(join(c.first))));
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.json["insertedCount"], c.inserted_first);
        EXPECT_EQ(r.json["notices"], json::array());
        r = import(write("second.gpc", as_windows1250(join(c.second))));
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.json["insertedCount"], c.inserted_second);
        // Cases without a third file skip this step, since an empty file is refused and would fail
        // the assertion.
        if (!c.third.empty()) {
            r = import(write("third.gpc", as_windows1250(join(c.third))));
            ASSERT_TRUE(r.ok) << r.json;
            EXPECT_EQ(r.json["insertedCount"], c.inserted_third);
            EXPECT_EQ(r.json["matchedCount"], 0);
        }
        std::vector<std::string> want = c.ids;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(app.db()->all<std::string>("SELECT id FROM bank_transactions ORDER BY id"), want);
        EXPECT_EQ(app.db()->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr1'"), "MATCHED");
        // The second payment is settled where a credit with symbol 222 was stored, by content or
        // under number 315000000018. In the case of two equal transfers both have symbol 111, so
        // it has to stay PENDING.
        const bool second_receipt = std::find(want.begin(), want.end(), line_b) != want.end() ||
                                    std::find(want.begin(), want.end(), "315000000018") != want.end();
        EXPECT_EQ(app.db()->one<std::string>("SELECT qr_status FROM payments WHERE id = 'qr2'"),
                  second_receipt ? "MATCHED" : "PENDING");
    }
}

TEST(GpcParse, TheInternalFormatOfAnAccount) {
    // Traced for this account: 7, 2, 0 and 4 are the number's 10th, 8th, 9th and 6th digits, 02147
    // its 1st to 5th, 0 its 7th, and 000115 is the prefix. Put in order, the number is 0214740207,
    // and the prefix goes in front.
    EXPECT_EQ(internal_account_digits(U"7204021470000115"), "0001150214740207");  // 115-214740207
    EXPECT_EQ(internal_account_digits(U"7289364750000043"), "0000433647590287");  // 43-3647590287
    EXPECT_EQ(internal_account_digits(U"9394200015000019"), "0000192000145399");  // 19-2000145399
    // Fifteen digits, and below sixteen characters with a blank among them: both give nothing
    // rather than a rearranged account with a digit missing.
    EXPECT_EQ(internal_account_digits(U"720402147000011"), std::nullopt);
    EXPECT_EQ(internal_account_digits(U"72040214700001 5"), std::nullopt);
}

// A statement's credit quoting a QR refund's symbol and amount pays nothing of it: the refund
// waits and the credit is listed unmatched for the owner; the sale's own symbol settles the sale.
TEST_F(GpcImport, ACreditWithARefundsSymbolLeavesTheRefundWaiting) {
    app.db()->with_connection([](db::Connection& c) { c.execute_batch(test_fixture::kQrSaleAndRefunds); });
    std::vector<std::u32string> lines;
    // Raised before each use, so the first record is 9101 and no two share a number; a shared one
    // would switch the file to content identities.
    int document = 9100;
    // Widens byte by byte, which is right for ASCII alone; a letter of two UTF-8 bytes would
    // become two characters. It is used here for digits and symbols.
    const auto ascii = [](const std::string& text) { return std::u32string(text.begin(), text.end()); };
    const auto credit = [&](const test_fixture::FixturePayment& p) {
        const std::string amount = std::to_string(p.amount);
        // The amount is filled up with zeros on the left to the field's twelve places, so 5000
        // becomes "000000005000". It must have no more than twelve digits and no sign, because 12
        // less the size is unsigned and would wrap round.
        lines.push_back(line075({.document = ascii(std::to_string(++document)),
                                 .amount = ascii(std::string(12 - amount.size(), '0') + amount),
                                 .vs = ascii(p.vs),
                                 .date = U"110325"}));
    };
    for (const auto& r : test_fixture::kRefunds) credit(r);
    credit(test_fixture::kSale);
    auto r = import(write("vratky.gpc", as_windows1250(join(lines))));
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json["insertedCount"], 4);
    // Four credits are stored and one is matched, the sale's. The refunds have the right symbols
    // and amounts too, so it is the kind of payment that keeps them from being settled by incoming
    // money.
    EXPECT_EQ(r.json["matchedCount"], 1);
    using Row = std::tuple<std::string, std::string>;
    EXPECT_EQ(app.db()->all<Row>("SELECT id, qr_status FROM payments ORDER BY id"),
              (std::vector<Row>{
                  {"free-qr", "PENDING"}, {"payout-qr", "PENDING"}, {"refund-qr", "PENDING"}, {"sale-qr", "MATCHED"}}));
    // Asks the listing command for unmatched movements, as the application would show them,
    // instead of the table: the credits must be visible and not merely stored.
    auto listed =
        app.call("search_bank_transactions",
                 {{"query", {{"query", nullptr}, {"dateFrom", nullptr}, {"dateTo", nullptr}, {"status", "UNMATCHED"}}},
                  {"cursor", nullptr},
                  {"limit", 20}});
    ASSERT_TRUE(listed.ok) << listed.json;
    std::vector<std::string> symbols;
    for (const auto& item : listed.json["items"]) symbols.push_back(item["vs"]);
    // The listing's own order is not what is tested, so the symbols are sorted before comparing.
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"222", "333", "444"}));
}

TEST_F(GpcImport, RefusesWhatIsNoReadableRegularFile) {
    const auto folder = app.dir() / "folder";
    std::filesystem::create_directory(folder);
    const auto fifo = app.dir() / "fifo";
    // A pipe with no writer: opening it for reading in the usual way would wait for one and hang
    // the test, so the reader has to open without blocking and then see that this is no regular
    // file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto big = app.dir() / "big.gpc";
    std::ofstream(big).close();
    // Makes the file one byte larger than the limit by setting its size, without writing 50 MB. At
    // exactly kMaxStatementBytes it would still be read.
    std::filesystem::resize_file(big, kMaxStatementBytes + 1);
    // The length 5 in the last path is needed, as a string built from the literal alone would end
    // at the NUL and be empty. Passed to the system as a C string, that path would open the real
    // statement before the NUL, so it has to be refused as text, before the file is opened.
    const std::pair<std::string, std::string> cases[] = {
        {folder.string(), "Nelze přečíst soubor: je to složka, ne soubor"},
        {fifo.string(), "Nelze přečíst soubor: není to běžný soubor"},
        {(app.dir() / "missing.gpc").string(), "Nelze přečíst soubor: soubor neexistuje"},
        {(app.dir() / "missing" / "x.gpc").string(), "Nelze přečíst soubor: soubor neexistuje"},
        {big.string(), "Nelze přečíst soubor: soubor je větší než 50 MB"},
        {"", "Nelze přečíst soubor: soubor neexistuje"},
        // Cut at the NUL this names a statement that exists; the audit entry would name another.
        {write("vypis.gpc", as_windows1250(join(kStatement))) + std::string("\0.old", 5),
         "Nelze přečíst soubor: cesta obsahuje neplatné znaky"},
    };
    const auto audits = app.audit_count();
    for (const auto& [path, error] : cases) {
        auto r = import(path);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.error(), error) << path;
    }
    // A file that cannot be read leaves neither a trail entry nor a movement, the same as one that
    // was read and held nothing usable.
    EXPECT_EQ(app.audit_count(), audits);
    EXPECT_EQ(stored(), 0);
}

}  // namespace
}  // namespace pos::bank
