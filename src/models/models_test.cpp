/*
 * Pins the exact texts, limits and refusals that the model types share with the database, the wire
 * and the page. Most tests walk a table of inputs and expected texts, where a failure is compared
 * by its message as strictly as a success by its value. Times come first because the cursor tests
 * build on their parsing and normal form. After them follow enumerations, the id/name reference,
 * paging, and money with its checked sums and VAT split. Rewording a message or changing a written
 * form therefore breaks a row here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <vector>

#include "base/json.hpp"
#include "models/enums.hpp"
#include "models/id_name_ref.hpp"
#include "models/ids.hpp"
#include "models/money.hpp"
#include "models/page_cursor.hpp"
#include "models/time.hpp"
#include "wire/record.hpp"

namespace pos::models_sample {

// The order of the fields counts: it is the order of the written JSON, and the checks on type_info
// address `query` as field 0 and `dateFrom` as field 1.
struct DateFilter {
    std::optional<std::string> query;
    std::optional<Time> dateFrom;
    Time openedAt;
};
POS_RECORD(DateFilter, query, dateFrom, openedAt);

struct Movement {
    Date date;
};
POS_RECORD(Movement, date);

}  // namespace pos::models_sample

namespace pos {
namespace {

using wire::Json;

// Gives the ReadError's message, or "(accepted)" when nothing is thrown, so one table can hold
// both outcomes. Other exceptions, such as AppError, are not caught here and fail the calling
// test.
std::string reason_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const wire::ReadError& e) {
        return e.what();
    }
    return "(accepted)";
}

// ---- time ---------------------------------------------------------------------------------

struct TimeCase {
    std::string input;
    std::string written;  // text() of the parsed value, or the failure reason
};

// Covers the normal form as well as the refusals. A fraction loses its trailing zeros and, past
// nine digits, is cut rather than rounded: .1234567899 becomes .123456789. A zero offset is
// written as Z, other offsets stay. The refusals tell apart text that stops early, a wrong
// character, a field out of range and text left over.
TEST(Time, ParsesRfc3339AndWritesItBack) {
    const std::vector<TimeCase> cases = {
        {"2026-04-01T08:15:02Z", "2026-04-01T08:15:02Z"},
        {"2026-04-01T08:15:02.047Z", "2026-04-01T08:15:02.047Z"},
        {"2026-04-01T08:15:02.500Z", "2026-04-01T08:15:02.5Z"},
        {"2026-04-01T08:15:02.000Z", "2026-04-01T08:15:02Z"},
        {"2026-04-01T08:15:02.000000001Z", "2026-04-01T08:15:02.000000001Z"},
        {"2026-04-01T08:15:02.1234567899Z", "2026-04-01T08:15:02.123456789Z"},
        {"2026-04-01T10:00:00.500+01:00", "2026-04-01T10:00:00.5+01:00"},
        {"2026-04-01T10:00:00-05:30", "2026-04-01T10:00:00-05:30"},
        {"2026-04-01T10:00:00+00:00", "2026-04-01T10:00:00Z"},
        {"2026-04-01t10:00:00z", "2026-04-01T10:00:00Z"},
        {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
        {"1600-03-01T00:00:00+14:00", "1600-03-01T00:00:00+14:00"},
        {"", "premature end of input"},
        {"2026-04-01", "premature end of input"},
        {"2026-04-01T10:00", "premature end of input"},
        {"2026-04-01T10:00:00", "premature end of input"},
        {"2026-04-01T10:00:00.Z", "input contains invalid characters"},
        {"2026-04-01 10:00:00Z", "input contains invalid characters"},
        {"2026-04-01T10:00:00+0100", "input contains invalid characters"},
        {"2026-4-01T10:00:00Z", "input contains invalid characters"},
        {"2026-13-01T10:00:00Z", "input is out of range"},
        {"2023-02-29T10:00:00Z", "input is out of range"},
        {"2026-04-01T24:00:00Z", "input is out of range"},
        {"2026-04-01T10:60:00Z", "input is out of range"},
        {"2026-04-01T10:00:00+24:00", "input is out of range"},
        {"2026-04-01T10:00:00Zx", "trailing input"},
        {" 2026-04-01T10:00:00Z", "input contains invalid characters"},
    };
    for (const auto& c : cases) {
        std::string reason;
        auto t = parse_time(c.input, &reason);
        // A parsed value is compared by its text and a refused one by the reason, so a row that
        // expects a refusal also fails if the input is accepted.
        EXPECT_EQ(t ? t->text() : reason, c.written) << c.input;
    }
}

TEST(Time, OffsetIsKeptAndUtcIsTheSameInstant) {
    auto plus_one = parse_time("2026-04-01T10:00:00.500+01:00");
    ASSERT_TRUE(plus_one);
    EXPECT_EQ(plus_one->offset_minutes(), 60);
    EXPECT_EQ(plus_one->utc().text(), "2026-04-01T09:00:00.5Z");
    // Equality compares instants and ignores the offset: 10:00:00.5 at +01:00 and 09:00:00.5Z are
    // equal although their texts differ.
    EXPECT_EQ(*plus_one, *parse_time("2026-04-01T09:00:00.5Z"));
    EXPECT_LT(*parse_time("2026-04-01T09:00:00Z"), *plus_one);
    // An offset that moves the date.
    EXPECT_EQ(parse_time("2026-01-01T00:30:00+01:00")->utc().text(), "2025-12-31T23:30:00Z");
    // The fraction is dropped, not rounded: .999 stays in second 02 instead of moving on to 03.
    EXPECT_EQ(parse_time("2026-04-01T08:15:02.999Z")->whole_seconds().text(), "2026-04-01T08:15:02Z");
    EXPECT_EQ(Time().text(), "1970-01-01T00:00:00Z");
}

TEST(Time, NowIsUtcInOwnForm) {
    std::string now = now_text();
    // Twenty characters is the length of the form without a fraction, as in 2026-04-01T08:15:02Z.
    // The assertion also stops the test before back() could be called on an empty string.
    ASSERT_GE(now.size(), 20u);
    EXPECT_EQ(now.back(), 'Z');
    auto back = parse_time(now);
    ASSERT_TRUE(back);
    // Reading and writing again must change nothing, so now_text may not leave trailing zeros in a
    // fraction, which text() would drop.
    EXPECT_EQ(back->text(), now);
}

// Unlike parse_time, the stored reader accepts a blank instead of T and a missing zone, which it
// takes as UTC. An offset is converted instead of kept: 10:15:02+02:00 comes back as 08:15:02Z. A
// date without a time gives no value.
TEST(Time, StoredFormsReadAsUtc) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"2026-04-01T08:15:02.047Z", "2026-04-01T08:15:02.047Z"},
        {"2026-04-01T10:15:02+02:00", "2026-04-01T08:15:02Z"},
        {"2026-04-01 08:15:02", "2026-04-01T08:15:02Z"},
        {"2026-04-01 08:15:02.120", "2026-04-01T08:15:02.12Z"},
        {"2026-04-01T08:15:02", "2026-04-01T08:15:02Z"},
        {"2026-04-01", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& [stored, want] : cases) {
        auto t = parse_stored_time(stored);
        EXPECT_EQ(t ? std::optional<std::string>(t->text()) : std::nullopt, want) << stored;
    }
}

TEST(Date, ParseAndWrite) {
    EXPECT_EQ(parse_date("2026-04-01")->text(), "2026-04-01");
    EXPECT_EQ(parse_date("2024-02-29")->text(), "2024-02-29");
    // One row each for a day the month does not have, missing zero padding, a time after the date,
    // empty text and missing dashes.
    for (const char* bad : {"2026-02-30", "2026-4-1", "2026-04-01T00:00:00Z", "", "20260401"})
        EXPECT_FALSE(parse_date(bad)) << bad;
    EXPECT_EQ(wire::to_text(models_sample::Movement{*parse_date("2026-01-31")}), R"({"date":"2026-01-31"})");
    EXPECT_EQ(reason_of([] { (void)wire::read<Date>(Json::parse(R"("31.1.2026")")); }),
              "invalid date: string \"31.1.2026\", expected YYYY-MM-DD");
}

TEST(Time, WireReadingOfRequestTimes) {
    using models_sample::DateFilter;
    auto read_reason = [](const std::string& text) {
        return reason_of([&] { (void)wire::read<DateFilter>(Json::parse(text)); });
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"dateFrom":null,"openedAt":"2026-04-01T10:00:00Z"})", "(accepted)"},
        {R"({"query":"x","dateFrom":"2026-04-01T10:00:00+01:00","openedAt":"2026-04-01T10:00:00Z"})", "(accepted)"},
        // A nullable time must be sent, even as null; a nullable text need not.
        {R"({"openedAt":"2026-04-01T10:00:00Z"})", "missing field `dateFrom`"},
        {R"({"dateFrom":"","openedAt":"2026-04-01T10:00:00Z"})", "premature end of input"},
        {R"({"dateFrom":null,"openedAt":"2026-04-01"})", "premature end of input"},
        {R"({"dateFrom":null,"openedAt":1743501600})",
         "invalid type: integer `1743501600`, expected a formatted date and time string"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(read_reason(text), want) << text;

    auto f = wire::read<DateFilter>(
        Json::parse(R"({"dateFrom":"2026-04-01T10:00:00.500+01:00","openedAt":"2026-04-01T10:00:00Z"})"));
    // `query` was left out of the input and is still written, as null. The time keeps its +01:00
    // offset on the way through and loses just the trailing zeros of its fraction.
    EXPECT_EQ(wire::to_text(f),
              R"({"query":null,"dateFrom":"2026-04-01T10:00:00.5+01:00","openedAt":"2026-04-01T10:00:00Z"})");
    EXPECT_FALSE(wire::type_info<DateFilter>().fields[1].key_required == false);
    EXPECT_FALSE(wire::type_info<DateFilter>().fields[0].key_required);
}

// ---- enumerations ---------------------------------------------------------------------------

TEST(Enums, StoredAndWireTexts) {
    // This status has two spellings: one L on the wire, two in the database. The wire reader must
    // refuse the stored spelling, so the two conversions cannot be swapped.
    EXPECT_EQ(wire::to_text(VoucherStatus::Canceled), "\"CANCELED\"");
    EXPECT_EQ(wire::enum_stored(VoucherStatus::Canceled), "CANCELLED");
    EXPECT_EQ(wire::enum_from_stored<VoucherStatus>("CANCELLED"), VoucherStatus::Canceled);
    EXPECT_EQ(reason_of([] { (void)wire::read<VoucherStatus>(Json::parse(R"("CANCELLED")")); }),
              "unknown variant `CANCELLED`, expected one of `ACTIVE`, `CANCELED`, `EXPIRED`, `REDEEMED`");
    EXPECT_EQ(wire::invalid_enum_message<QrStatus>("DONE"), "invalid value \"DONE\" for enum QrStatus");
    // Variants match by exact case. The message joins two variants with "or", while the four of
    // VoucherStatus above are listed after "one of".
    EXPECT_EQ(reason_of([] { (void)wire::read<UserRole>(Json::parse(R"("cashier")")); }),
              "unknown variant `cashier`, expected `CASHIER` or `MANAGER`");
    EXPECT_EQ(wire::read<UserRole>(Json::parse(R"("MANAGER")")), UserRole::Manager);
    EXPECT_EQ(reason_of([] { (void)wire::read<SortDirection>(Json::parse(R"("ASC")")); }),
              "unknown variant `ASC`, expected `asc` or `desc`");
    EXPECT_EQ(wire::read<ProductSortField>(Json::parse(R"("priceGross")")), ProductSortField::PriceGross);
    EXPECT_EQ(sort_column(ProductSortField::PriceGross), "price_gross");
    EXPECT_EQ(wire::to_text(CreditTransactionType::RefundCredit), "\"REFUND_CREDIT\"");
    EXPECT_EQ(wire::to_text(BankTransactionMatchStatus::PartiallyMatched), "\"PARTIALLY_MATCHED\"");
    EXPECT_EQ(wire::enum_text(CartItemType::Manual), "MANUAL");
}

// A severity that is not recognised, including one in lower case or empty, falls back to Info
// instead of failing, so reading an audit row does not depend on its severity text.
TEST(Enums, AuditSeverityReadsLeniently) {
    EXPECT_EQ(audit_severity_from_stored("CRITICAL"), AuditSeverity::Critical);
    EXPECT_EQ(audit_severity_from_stored("WARN"), AuditSeverity::Warn);
    EXPECT_EQ(audit_severity_from_stored("INFO"), AuditSeverity::Info);
    EXPECT_EQ(audit_severity_from_stored("warn"), AuditSeverity::Info);
    EXPECT_EQ(audit_severity_from_stored(""), AuditSeverity::Info);
}

// ---- IdNameRef --------------------------------------------------------------------------------

TEST(IdNameRef, WritesIdThenName) {
    // The name holds quotes and Czech letters to show that quotes are escaped while the letters
    // are written as they are.
    IdNameRef<UserId> ref{UserId("u-1"), "Jana \"Šéfová\""};
    EXPECT_EQ(wire::to_text(ref), R"({"id":"u-1","name":"Jana \"Šéfová\""})");
    EXPECT_EQ(wire::to_text(std::optional<IdNameRef<CustomerId>>{}), "null");
    // The type description names the specific id type, so references to different kinds of record
    // stay distinguishable in it.
    EXPECT_EQ(wire::type_info<IdNameRef<SaleId>>().fields[0].type().name, "SaleId");
}

struct ColumnCase {
    std::string text;
    std::string result;  // "id/name" or the message
};

// Faults found after parsing point at the value's end: in `{"id":5,"name":"n"}` the column is 19,
// the closing brace, not the place of the 5. Text after a complete value is reported where the
// parser met it, at the x in column 23. Repeats of members other than `id` and `name` are
// accepted.
TEST(IdNameRef, ReadsTheColumnText) {
    const std::vector<ColumnCase> cases = {
        {R"({"id":"a","name":"Jana"})", "a/Jana"},
        {R"({"name":"Jana","id":"a"})", "a/Jana"},
        {R"(["a","Jana"])", "a/Jana"},
        {" \t\r\n{\"id\":\"a\",\"name\":\"\"}\n ", "a/"},
        {R"({"id":"a","name":"Jana","extra":{"id":1},"x":1,"x":[2]})", "a/Jana"},
        {R"({"id":"a"})", "missing field `name` at line 1 column 10"},
        {R"({"name":"n"})", "missing field `id` at line 1 column 12"},
        {R"({"id":"a","id":"b","name":"n"})", "duplicate field `id` at line 1 column 30"},
        {R"({"id":"a","name":"n","name":"m"})", "duplicate field `name` at line 1 column 32"},
        {R"({"id":5,"name":"n"})", "invalid type: integer `5`, expected a string at line 1 column 19"},
        {R"({"id":"a","name":null})", "invalid type: null, expected a string at line 1 column 22"},
        {R"(["a"])", "invalid length 1, expected struct IdNameRef with 2 elements at line 1 column 5"},
        {R"([])", "invalid length 0, expected struct IdNameRef with 2 elements at line 1 column 2"},
        {R"(["a","b","c"])", "trailing characters at line 1 column 13"},
        {R"("a")", "invalid type: string \"a\", expected struct IdNameRef at line 1 column 3"},
        {R"(null)", "invalid type: null, expected struct IdNameRef at line 1 column 4"},
        {R"({"id":"a","name":"n"} x)", "trailing characters at line 1 column 23"},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            auto ref = parse_id_name_ref<UserId>(c.text);
            got = ref.id.value + "/" + ref.name;
        } catch (const wire::ReadError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.result) << c.text;
    }
    // Text that is not JSON at all fails with the reader's position.
    try {
        (void)parse_id_name_text("{\"id\":\n x}");
        FAIL();
    } catch (const wire::ReadError& e) {
        EXPECT_NE(std::string(e.what()).find(" at line 2 column 2"), std::string::npos) << e.what();
    }
}

// ---- keyset cursor and page limits -----------------------------------------------------------

struct CursorCase {
    std::optional<std::string> cursor;
    std::optional<std::string> time;  // bound time text
    std::optional<std::string> id;
};

// The text is split at the first bar, so a later bar belongs to the id. Without a bar there is no
// id, while a bar with nothing after it gives an empty one. A time that cannot be read is dropped
// but the id stays, as in "2026-04-01|a".
TEST(PageCursor, ParsesTimeAndId) {
    const std::vector<CursorCase> cases = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"garbage", std::nullopt, std::nullopt},
        {"|abc", std::nullopt, "abc"},
        {"2026-04-01T08:15:02.5Z|0190-a", "2026-04-01T08:15:02.5Z", "0190-a"},
        {"2026-04-01T08:15:02.500Z|x", "2026-04-01T08:15:02.5Z", "x"},
        {"2026-04-01T08:15:02Z", "2026-04-01T08:15:02Z", std::nullopt},
        {"2026-04-01T08:15:02Z|", "2026-04-01T08:15:02Z", ""},
        {"2026-04-01T08:15:02Z|a|b", "2026-04-01T08:15:02Z", "a|b"},
        {"2026-04-01T10:15:02+02:00|a", "2026-04-01T10:15:02+02:00", "a"},
        {"2026-04-01|a", std::nullopt, "a"},
    };
    for (const auto& c : cases) {
        PageCursor p = parse_keyset_cursor(c.cursor);
        EXPECT_EQ(p.time_text(), c.time) << c.cursor.value_or("(none)");
        EXPECT_EQ(p.id, c.id) << c.cursor.value_or("(none)");
    }
}

// Writing a cursor converts to UTC, 10:00:00.250+01:00 becoming 09:00:00.25Z, whereas parsing one
// keeps the offset it came with.
TEST(PageCursor, FormatsInOwnForm) {
    EXPECT_EQ(keyset_cursor(*parse_time("2026-04-01T10:00:00.250+01:00"), "id-9"), "2026-04-01T09:00:00.25Z|id-9");
    EXPECT_EQ(keyset_cursor(*parse_stored_time("2026-04-01T09:00:00.000Z"), "id-9"), "2026-04-01T09:00:00Z|id-9");
}

// One row more than the limit is fetched to learn whether another page follows. A limit of zero or
// less gives no count, and the largest int64 stays as it is because adding one would overflow.
TEST(PageCursor, LimitsAndNextCursor) {
    EXPECT_EQ(rows_to_fetch(0), std::nullopt);
    EXPECT_EQ(rows_to_fetch(-5), std::nullopt);
    EXPECT_EQ(rows_to_fetch(std::numeric_limits<std::int64_t>::min()), std::nullopt);
    EXPECT_EQ(rows_to_fetch(1), 2);
    EXPECT_EQ(rows_to_fetch(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());

    auto cursor_of = [](int row) { return "c" + std::to_string(row); };
    struct PageCase {
        std::vector<int> fetched;
        std::int64_t limit;
        std::vector<int> page;
        std::optional<std::string> next;
    };
    // With limit 2 and three rows, the third is dropped and the cursor comes from the last row
    // kept, "c2". Exactly two rows mean that nothing follows, so there is no cursor.
    const std::vector<PageCase> cases = {
        {{1, 2, 3}, 2, {1, 2}, "c2"},
        {{1, 2}, 2, {1, 2}, std::nullopt},
        {{1}, 2, {1}, std::nullopt},
        {{}, 2, {}, std::nullopt},
        {{1, 2}, 0, {}, std::nullopt},
        {{1, 2}, -1, {}, std::nullopt},
        {{1, 2}, std::numeric_limits<std::int64_t>::max(), {1, 2}, std::nullopt},
    };
    // Each case is copied because take_page cuts the fetched rows in place; the shortened vector
    // is then compared with the expected page.
    for (auto c : cases) {
        auto next = take_page(c.fetched, c.limit, cursor_of);
        EXPECT_EQ(c.fetched, c.page) << c.limit;
        EXPECT_EQ(next, c.next) << c.limit;
    }
}

// The money reader: the bound either way is an amount, one minor unit past it is the Czech
// refusal (a Validation error, not an argument error), and what is no 64-bit integer stays the
// integer's argument error.
TEST(Money, ReaderTakesTheBoundAndRefusesOneUnitPast) {
    // Written out in full, no-break spaces included, instead of calling money_out_of_range_text,
    // so a change in how amounts are formatted shows up here.
    const std::string refusal =
        "Částka musí být v rozsahu od -9\u00a0999\u00a0999\u00a0999,99\u00a0Kč do "
        "9\u00a0999\u00a0999\u00a0999,99\u00a0Kč.";
    for (const char* text : {"999999999999", "-999999999999", "0", "-1"})
        EXPECT_EQ(wire::read<Money>(wire::Json::parse(text)).minor, std::stoll(text)) << text;
    for (const char* text : {"1000000000000", "-1000000000000", "9223372036854775807", "-9223372036854775808"}) {
        try {
            wire::read<Money>(wire::Json::parse(text));
            ADD_FAILURE() << text << " was read";
        } catch (const AppError& e) {
            EXPECT_EQ(e.kind(), AppError::Kind::Validation) << text;
            EXPECT_EQ(e.message(), refusal) << text;
        }
    }
    // The first is 2^63, one more than int64 holds. 1e3 is refused too, although its value is
    // whole, because JSON reads an exponent as a floating-point number.
    for (const char* text : {"9223372036854775808", "12.5", "1e3", "\"100\"", "null"})
        EXPECT_THROW(wire::read<Money>(wire::Json::parse(text)), wire::ReadError) << text;
    EXPECT_EQ(wire::to_text(Money{-250}), "-250");
    EXPECT_EQ(wire::type_info<Money>().kind, wire::Kind::Integer);
}

TEST(Money, CheckedSumsFailInsteadOfWrapping) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(money::add(max - 5, 5), max);
    EXPECT_EQ(money::sub(min + 5, 5), min);
    // -1 - (2^63 - 1) is exactly -2^63, the smallest int64, so it must pass. In the list below, 0
    // - min would be 2^63 and must fail.
    EXPECT_EQ(money::sub(-1, max), min);
    const std::string refusal = "Součet částek je mimo rozsah, který pokladna dokáže uložit.";
    for (auto sum : std::vector<std::function<std::int64_t()>>{
             [&] { return money::add(max, 1); }, [&] { return money::add(min, -1); },
             [&] { return money::sub(min, 1); }, [&] { return money::sub(0, min); }}) {
        try {
            sum();
            ADD_FAILURE() << "a sum past int64 was made";
        } catch (const AppError& e) {
            EXPECT_EQ(e.kind(), AppError::Kind::Validation);
            EXPECT_EQ(e.message(), refusal);
        }
    }
}

// ---- VAT split ----------------------------------------------------------------------------

// One table for the back end and the page: both must print the same haléř.
TEST(Money, SplitsGrossIntoBaseAndVatInWholeHalereAsThePageDoes) {
    std::ifstream file(POS_SOURCE_DIR "/ui/src/commands/vatSplitCases.json");
    ASSERT_TRUE(file.good());
    const auto cases = nlohmann::json::parse(file);
    // Guards against a table that was emptied or cut short, with which the loop would pass without
    // checking much.
    ASSERT_GE(cases.size(), 10U);
    for (const auto& c : cases) {
        const auto gross = c.at("gross").get<std::int64_t>();
        const auto rate = c.at("rate").get<double>();
        // For example, 1414 at 12 % gives a base of (2 × 14140000 + 11200) / 22400 = 1263, and the
        // VAT is the remainder, 151. Taking the VAT by subtraction keeps base and VAT adding up to
        // the gross.
        const money::VatSplit split = money::split_gross(gross, rate);
        EXPECT_EQ(split, (money::VatSplit{c.at("base").get<std::int64_t>(), c.at("vat").get<std::int64_t>()}))
            << c.at("note").get<std::string>() << ": " << gross << " at " << rate << " % gave " << split.base << " / "
            << split.vat;
    }
}

// At -100 % the divisor 10000 + rate × 100 would be 0, and at -250 % it would be -15000. NaN is
// refused because its comparisons are false and split_gross negates the whole range check.
TEST(Money, RateWithoutABaseIsRefusedNotDividedByZero) {
    for (const double rate : {-100.0, -250.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(money::split_gross(1000, rate), AppError) << rate;
}

}  // namespace
}  // namespace pos
