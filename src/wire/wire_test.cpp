#include <gtest/gtest.h>

#include <limits>

#include "base/app_error.hpp"
#include "wire/record.hpp"

namespace pos::wire::sample {

POS_ID(ThingId);

enum class Colour { Red, DarkBlue };
POS_ENUM(Colour, (Red, "RED"), (DarkBlue, "DARK_BLUE", "DARKBLUE"));

enum class Direction { Asc, Desc };
POS_ENUM(Direction, (Asc, "asc"), (Desc, "desc"));

struct Inner {
    std::string label;
};
POS_RECORD(Inner, label);

struct Thing {
    ThingId id;
    std::string name;
    std::optional<std::string> note;
    std::int64_t price;
    double rate;
    std::optional<Colour> colour;
    std::vector<Inner> parts;
    std::int32_t width;
    std::uint64_t size;
    bool active;
};
POS_RECORD(Thing, id, name, note, (price, "priceGross"), rate, colour, parts, (width, "width_chars"), size,
           (active, "is_active"));

// Derives from a record without declaring itself: must not pass for one.
struct ThingWithExtra : Thing {
    int extra;
};

struct Empty {};
POS_RECORD(Empty);

struct Cash {
    std::int64_t amount;
};
POS_RECORD(Cash, amount);
struct Card {
    std::optional<std::string> terminal;
    std::int64_t amount;
};
POS_RECORD(Card, terminal, amount);
struct Pay : std::variant<Cash, Card> {
    using variant::variant;
};
POS_VARIANT(Pay, "method", "CASH", "CARD");

struct Label {
    BoundedText<3> text;
};
POS_RECORD(Label, text);
struct Labelled {
    std::optional<BoundedText<3>> note;
    std::vector<Label> labels;
};
POS_RECORD(Labelled, note, labels);

}  // namespace pos::wire::sample

namespace pos::wire {
namespace {

using namespace sample;

std::string reason_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const ReadError& e) {
        return e.what();
    }
    return "(accepted)";
}

template <class T>
std::string read_reason(const std::string& text) {
    return reason_of([&] { (void)read<T>(Json::parse(text)); });
}

// ---- scalar readers ---------------------------------------------------------------------------

struct ScalarCase {
    std::string kind;
    std::string json;
    std::string reason;  // "(accepted)" or the reason text
};

std::string read_any(const std::string& kind, const std::string& json) {
    if (kind == "text") return read_reason<std::string>(json);
    if (kind == "integer") return read_reason<std::int64_t>(json);
    if (kind == "int32") return read_reason<std::int32_t>(json);
    if (kind == "size") return read_reason<std::uint64_t>(json);
    if (kind == "float") return read_reason<double>(json);
    if (kind == "bool") return read_reason<bool>(json);
    if (kind == "id") return read_reason<ThingId>(json);
    if (kind == "enum") return read_reason<Colour>(json);
    if (kind == "lower-enum") return read_reason<Direction>(json);
    if (kind == "nullable-int") return read_reason<std::optional<std::int64_t>>(json);
    if (kind == "list") return read_reason<std::vector<std::int64_t>>(json);
    return "unknown kind";
}

TEST(WireReader, ScalarKindsAcceptExactlyTheirForm) {
    const std::vector<ScalarCase> cases = {
        {"text", R"("")", "(accepted)"},
        {"text", R"("Žluťoučký")", "(accepted)"},
        {"text", "5", "invalid type: integer `5`, expected a string"},
        {"text", "null", "invalid type: null, expected a string"},
        {"integer", "-9223372036854775808", "(accepted)"},
        {"integer", "9223372036854775807", "(accepted)"},
        {"integer", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"integer", "5.0", "invalid type: floating point `5.0`, expected i64"},
        {"integer", "21.5", "invalid type: floating point `21.5`, expected i64"},
        {"integer", "5e0", "invalid type: floating point `5.0`, expected i64"},
        {"integer", R"("5")", "invalid type: string \"5\", expected i64"},
        {"integer", "true", "invalid type: boolean `true`, expected i64"},
        {"int32", "2147483647", "(accepted)"},
        {"int32", "-2147483648", "(accepted)"},
        {"int32", "4294967296", "invalid value: integer `4294967296`, expected i32"},
        {"int32", "3000000000", "invalid value: integer `3000000000`, expected i32"},
        {"int32", "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
        {"int32", "42.5", "invalid type: floating point `42.5`, expected i32"},
        {"size", "18446744073709551615", "(accepted)"},
        {"size", "0", "(accepted)"},
        {"size", "-1", "invalid value: integer `-1`, expected u64"},
        {"float", "21", "(accepted)"},
        {"float", "21.5", "(accepted)"},
        {"float", "-1e3", "(accepted)"},
        {"float", R"("21")", "invalid type: string \"21\", expected f64"},
        {"bool", "false", "(accepted)"},
        {"bool", "0", "invalid type: integer `0`, expected a boolean"},
        {"bool", R"("true")", "invalid type: string \"true\", expected a boolean"},
        {"id", R"("not-a-uuid")", "(accepted)"},
        {"id", "7", "invalid type: integer `7`, expected a string"},
        {"enum", R"("DARK_BLUE")", "(accepted)"},
        {"enum", R"("dark_blue")", "unknown variant `dark_blue`, expected `RED` or `DARK_BLUE`"},
        {"enum", R"("DARKBLUE")", "unknown variant `DARKBLUE`, expected `RED` or `DARK_BLUE`"},
        {"enum", "1", "invalid type: integer `1`, expected enum Colour"},
        {"lower-enum", R"("desc")", "(accepted)"},
        {"lower-enum", R"("DESC")", "unknown variant `DESC`, expected `asc` or `desc`"},
        {"nullable-int", "null", "(accepted)"},
        {"nullable-int", "5", "(accepted)"},
        {"nullable-int", "5.0", "invalid type: floating point `5.0`, expected i64"},
        {"list", "[]", "(accepted)"},
        {"list", "[1, 2.5]", "invalid type: floating point `2.5`, expected i64"},
        {"list", "{}", "invalid type: map, expected a sequence"},
        {"list", "null", "invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_any(c.kind, c.json), c.reason) << c.kind << " " << c.json;
}

TEST(WireReader, ValuesReadBack) {
    EXPECT_EQ(read<std::int64_t>(Json::parse("-42")), -42);
    EXPECT_EQ(read<std::uint64_t>(Json::parse("18446744073709551615")), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(read<double>(Json::parse("21")), 21.0);
    EXPECT_EQ(read<ThingId>(Json::parse(R"("abc")")), ThingId("abc"));
    EXPECT_EQ(read<Colour>(Json::parse(R"("DARK_BLUE")")), Colour::DarkBlue);
    EXPECT_EQ(read<std::optional<std::int64_t>>(Json::parse("null")), std::nullopt);
}

// ---- scalar writers ---------------------------------------------------------------------------

TEST(WireWriter, ScalarForms) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {to_text(21.0), "21.0"},
        {to_text(21.5), "21.5"},
        {to_text(0.1), "0.1"},
        {to_text(-0.0), "-0.0"},
        {to_text(1e20), "1e+20"},
        {to_text(std::numeric_limits<double>::quiet_NaN()), "null"},
        {to_text(std::numeric_limits<double>::infinity()), "null"},
        {to_text(std::int64_t{-5}), "-5"},
        {to_text(std::int64_t{std::numeric_limits<std::int64_t>::min()}), "-9223372036854775808"},
        {to_text(std::uint64_t{std::numeric_limits<std::uint64_t>::max()}), "18446744073709551615"},
        {to_text(std::int32_t{42}), "42"},
        {to_text(true), "true"},
        {to_text(std::string("a\"b\\c\n\x01 é")), "\"a\\\"b\\\\c\\n\\u0001 é\""},
        {to_text(std::string("bad \xff byte")), "\"bad \xef\xbf\xbd byte\""},
        {to_text(ThingId("x-1")), "\"x-1\""},
        {to_text(Colour::DarkBlue), "\"DARK_BLUE\""},
        {to_text(Direction::Asc), "\"asc\""},
        {to_text(std::optional<std::int64_t>{}), "null"},
        {to_text(std::vector<std::int64_t>{}), "[]"},
        {to_text(std::vector<std::int64_t>{3, 1}), "[3,1]"},
        // A value assembled as a sorted JSON object keeps byte order of its member names.
        {to_text(Json{{"taxId", "t"}, {"name", "DPH"}, {"Rate", 21.0}}), R"({"Rate":21.0,"name":"DPH","taxId":"t"})"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// ---- enumerations -----------------------------------------------------------------------------

TEST(WireEnum, StoredTextsAndMessages) {
    EXPECT_EQ(enum_text(Colour::DarkBlue), "DARK_BLUE");
    EXPECT_EQ(enum_stored(Colour::DarkBlue), "DARKBLUE");
    EXPECT_EQ(enum_stored(Colour::Red), "RED");
    EXPECT_EQ(enum_from_stored<Colour>("DARKBLUE"), Colour::DarkBlue);
    EXPECT_EQ(enum_from_stored<Colour>("DARK_BLUE"), std::nullopt);
    EXPECT_EQ(enum_from_text<Colour>("DARKBLUE"), std::nullopt);
    EXPECT_EQ(enum_name<Colour>(), "Colour");
    EXPECT_EQ(invalid_enum_message<Colour>("GREEN"), "invalid value \"GREEN\" for enum Colour");
    EXPECT_EQ(invalid_enum_message<Colour>("go\"od\\\n"), R"(invalid value "go\"od\\\n" for enum Colour)");
    static_assert(enum_text(Direction::Desc) == "desc");
}

// ---- records ----------------------------------------------------------------------------------

Thing sample_thing() {
    return Thing{ThingId("t1"), "Kafe", std::nullopt, 4900, 21.0, Colour::Red, {{"a"}, {"b"}}, 42, 7, true};
}

TEST(WireRecord, WritesDeclarationOrderWithNulls) {
    EXPECT_EQ(to_text(sample_thing()),
              R"({"id":"t1","name":"Kafe","note":null,"priceGross":4900,"rate":21.0,"colour":"RED",)"
              R"("parts":[{"label":"a"},{"label":"b"}],"width_chars":42,"size":7,"is_active":true})");
    EXPECT_EQ(to_text(Empty{}), "{}");
}

TEST(WireRecord, ReadsBackWhatItWrites) {
    Thing t = sample_thing();
    t.note = "pozn.";
    t.colour = std::nullopt;
    Thing back = read<Thing>(Json::parse(to_text(t)));
    EXPECT_EQ(to_text(back), to_text(t));
}

struct RecordCase {
    std::string json;
    std::string reason;
};

TEST(WireRecord, StrictReading) {
    const std::string full = R"("id":"t1","name":"n","note":null,"priceGross":1,"rate":1,"colour":null,"parts":[],)"
                             R"("width_chars":1,"size":1,"is_active":false)";
    const std::vector<RecordCase> cases = {
        {"{" + full + "}", "(accepted)"},
        {"{" + full + R"(,"extra":{"x":[1,2]})" + "}", "(accepted)"},
        // Nullable keys may be left out; the others may not.
        {R"({"id":"t1","name":"n","priceGross":1,"rate":1,"parts":[],"width_chars":1,"size":1,"is_active":false})",
         "(accepted)"},
        {R"({"id":"t1","priceGross":1,"rate":1,"parts":[],"width_chars":1,"size":1,"is_active":false})",
         "missing field `name`"},
        {"{}", "missing field `id`"},
        {R"({"id":"t1","Name":"n","priceGross":1,"rate":1,"parts":[],"width_chars":1,"size":1,"is_active":false})",
         "missing field `name`"},
        {R"({"id":"t1","name":null,"priceGross":1,"rate":1,"parts":[],"width_chars":1,"size":1,"is_active":false})",
         "invalid type: null, expected a string"},
        {R"({"id":"t1","name":"n","priceGross":1.5,"rate":1,"parts":[],"width_chars":1,"size":1,"is_active":false})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"id":"t1","name":"n","priceGross":1,"rate":1,"parts":[{}],"width_chars":1,"size":1,"is_active":false})",
         "missing field `label`"},
        {R"({"id":"t1","name":"n","priceGross":1,"rate":1,"parts":[],"width_chars":4294967296,"size":1,"is_active":false})",
         "invalid value: integer `4294967296`, expected i32"},
        {R"({"id":"t1","name":"n","priceGross":1,"rate":1,"colour":"red","parts":[],"width_chars":1,"size":1,"is_active":false})",
         "unknown variant `red`, expected `RED` or `DARK_BLUE`"},
        {"[]", "invalid type: sequence, expected struct Thing"},
        {"null", "invalid type: null, expected struct Thing"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_reason<Thing>(c.json), c.reason) << c.json;
    Thing t = read<Thing>(Json::parse(
        R"({"id":"t1","name":"n","priceGross":1,"rate":1,"parts":[],"width_chars":1,"size":1,"is_active":false})"));
    EXPECT_EQ(t.note, std::nullopt);
    EXPECT_EQ(t.colour, std::nullopt);
}

// ---- variant records --------------------------------------------------------------------------

TEST(WireVariant, TagFirstThenTheAlternativesFields) {
    EXPECT_EQ(to_text(Pay{Cash{500}}), R"({"method":"CASH","amount":500})");
    EXPECT_EQ(to_text(Pay{Card{std::nullopt, 300}}), R"({"method":"CARD","terminal":null,"amount":300})");
    EXPECT_EQ(tag_of(Pay{Card{}}), "CARD");
}

TEST(WireVariant, StrictReading) {
    const std::vector<RecordCase> cases = {
        {R"({"method":"CASH","amount":5})", "(accepted)"},
        {R"({"amount":5,"method":"CARD"})", "(accepted)"},
        {R"({"amount":5})", "missing field `method`"},
        {R"({"method":"cash","amount":5})", "unknown variant `cash`, expected `CASH` or `CARD`"},
        {R"({"method":7,"amount":5})", "invalid type: integer `7`, expected variant identifier"},
        {R"({"method":"CARD"})", "missing field `amount`"},
        {R"("CASH")", "invalid type: string \"CASH\", expected internally tagged enum Pay"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_reason<Pay>(c.json), c.reason) << c.json;
    Pay p = read<Pay>(Json::parse(R"({"amount":5,"terminal":"T1","method":"CARD"})"));
    ASSERT_TRUE(std::holds_alternative<Card>(p));
    EXPECT_EQ(std::get<Card>(p).terminal, "T1");
    EXPECT_EQ(std::get<Card>(p).amount, 5);
}

// ---- argument text ----------------------------------------------------------------------------

// A bounded text counts characters, not bytes, and its refusal names the key of the field that
// holds it, however deep.
TEST(WireText, ABoundedTextIsRefusedNamingItsField) {
    const auto refusal = [](const std::string& text) {
        try {
            (void)read<Labelled>(Json::parse(text));
        } catch (const AppError& e) {
            return e.message();
        }
        return std::string("(accepted)");
    };
    EXPECT_EQ(refusal(R"({"note":"řřř","labels":[{"text":"abc"}]})"), "(accepted)");
    EXPECT_EQ(refusal(R"({"note":"řřřř","labels":[]})"), "Pole „note“ smí mít nejvýše 3 znaků.");
    EXPECT_EQ(refusal(R"({"note":null,"labels":[{"text":"ab"},{"text":"abcd"}]})"),
              "Pole „text“ smí mít nejvýše 3 znaků.");
    EXPECT_EQ(read<Labelled>(Json::parse(R"({"labels":[{"text":"řř"}]})")).labels[0].text, "řř");
    // Text of another kind stays the reader's reason.
    EXPECT_EQ(read_reason<Labelled>(R"({"labels":[{"text":5}]})"), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(type_info<Label>().fields[0].type().kind, Kind::Text);
    EXPECT_EQ(text_too_long_message("address", 5000), "Pole „address“ smí mít nejvýše 5 000 znaků.");
    EXPECT_EQ(text_too_long_message("x", 1'000'000), "Pole „x“ smí mít nejvýše 1 000 000 znaků.");
}

TEST(WireParse, RefusesRepeatedKeysAtAnyDepth) {
    auto parse_reason = [](const std::string& text) { return reason_of([&] { (void)parse(text); }); };
    EXPECT_EQ(parse_reason(R"({"a":1,"b":{"a":2}})"), "(accepted)");
    EXPECT_EQ(parse_reason(R"([{"a":1},{"a":2}])"), "(accepted)");
    EXPECT_EQ(parse_reason(R"({"a":1,"a":2})"), "duplicate field `a`");
    EXPECT_EQ(parse_reason(R"({"data":{"name":"x","name":"y"}})"), "duplicate field `name`");
    EXPECT_EQ(parse_reason(R"({"l":[{"k":1,"k":1}]})"), "duplicate field `k`");
    EXPECT_NE(parse_reason(R"({"a":)").find("parse error"), std::string::npos);
    EXPECT_EQ(parse_reason(R"({"a":)").find("[json.exception"), std::string::npos);
}

// ---- the description for the bindings generator ----------------------------------------------

static_assert(Record<Thing> && !Record<ThingWithExtra> && !Record<Pay> && VariantRecord<Pay>);
static_assert(Enumeration<Colour> && !Enumeration<Kind>);
static_assert(keys_unique<Thing>());

TEST(WireTypeInfo, DescribesRecordsVariantsAndEnums) {
    const TypeInfo& thing = type_info<Thing>();
    EXPECT_EQ(thing.kind, Kind::Record);
    EXPECT_EQ(thing.name, "Thing");
    ASSERT_EQ(thing.fields.size(), 10u);
    EXPECT_EQ(thing.fields[0].key, "id");
    EXPECT_EQ(thing.fields[0].type().kind, Kind::Identifier);
    EXPECT_EQ(thing.fields[0].type().name, "ThingId");
    EXPECT_EQ(thing.fields[2].key, "note");
    EXPECT_FALSE(thing.fields[2].key_required);
    EXPECT_EQ(thing.fields[2].type().kind, Kind::Nullable);
    EXPECT_EQ(thing.fields[2].type().element().kind, Kind::Text);
    EXPECT_EQ(thing.fields[3].key, "priceGross");
    EXPECT_TRUE(thing.fields[3].key_required);
    EXPECT_EQ(thing.fields[5].type().element().kind, Kind::Enumeration);
    EXPECT_EQ(thing.fields[5].type().element().values, (std::vector<std::string_view>{"RED", "DARK_BLUE"}));
    EXPECT_EQ(thing.fields[6].type().kind, Kind::List);
    EXPECT_EQ(thing.fields[6].type().element().name, "Inner");
    EXPECT_EQ(thing.fields[7].type().kind, Kind::Int32);
    EXPECT_EQ(thing.fields[8].type().kind, Kind::Size);

    const TypeInfo& pay = type_info<Pay>();
    EXPECT_EQ(pay.kind, Kind::Variant);
    EXPECT_EQ(pay.tag_key, "method");
    ASSERT_EQ(pay.alternatives.size(), 2u);
    EXPECT_EQ(pay.alternatives[1].tag, "CARD");
    EXPECT_EQ(pay.alternatives[1].record().name, "Card");
}

}  // namespace
}  // namespace pos::wire
