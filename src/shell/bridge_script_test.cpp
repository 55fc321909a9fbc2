// The page's bridge object, run in a bare JavaScriptCore context with a stand-in message
// handler: what the page's promises and listeners see.
#include "shell/bridge_script.hpp"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace {

using nlohmann::json;

constexpr const char* kStandIn = R"JS(
globalThis.window = globalThis;
globalThis.console = globalThis.console || { error() {} };
var posted = [];
var answers = [];
var throwOnPost = false;
window.webkit = { messageHandlers: { talmeno: { postMessage(m) {
  if (throwOnPost) throw new Error("handler gone");
  posted.push(JSON.parse(JSON.stringify(m)));
  return Promise.resolve(answers.shift());
} } } };
// The shell's answers: the reply's JSON text, ok or not.
var ok = (value) => ({ ok: true, text: JSON.stringify(value) });
var fail = (value) => ({ ok: false, text: JSON.stringify(value) });
var out = {};
var settle = (name, p) => p.then(
  (v) => { out[name] = { resolved: v }; },
  (e) => { out[name] = { rejected: typeof e === "string" ? e : { error: String(e && e.message), isError: e instanceof Error } }; });
)JS";

class BridgeScript : public ::testing::Test {
protected:
    void SetUp() override {
        // One machine for the whole program, never torn down: the library is built without
        // RTTI, and the sanitizer's vptr check trips over its own objects when it frees one.
        static JSCVirtualMachine* machine = jsc_virtual_machine_new();
        context_ = jsc_context_new_with_virtual_machine(machine);
        run(kStandIn);
        run(pos::shell::bridge_script("secret-key"));
    }
    void TearDown() override { g_object_unref(context_); }

    json run(const std::string& code) {
        JSCValue* value = jsc_context_evaluate(context_, code.c_str(), static_cast<gssize>(code.size()));
        JSCException* exception = jsc_context_get_exception(context_);
        std::string error = exception != nullptr ? jsc_exception_get_message(exception) : "";
        if (exception != nullptr) jsc_context_clear_exception(context_);
        json result = nullptr;
        if (value != nullptr && !jsc_value_is_undefined(value)) {
            gchar* text = jsc_value_to_json(value, 0);
            if (text != nullptr) result = json::parse(text);
            g_free(text);
        }
        if (value != nullptr) g_object_unref(value);
        last_error_ = error;
        return result;
    }

    JSCContext* context_ = nullptr;
    std::string last_error_;
};

TEST_F(BridgeScript, InvokeResolvesWithTheValueAndRejectsWithThePlainText) {
    run(R"(answers.push(ok({ id: "c1", lines: [] }), ok(null), { ok: true, text: "null" },
                      fail("Command Find_cart not found"), fail("Authentication failed"),
                      "garbage");
           settle("a", __TALMENO__.invoke("find_cart", { userId: "u1" }));
           settle("b", __TALMENO__.invoke("park_active_cart"));
           settle("c", __TALMENO__.invoke("clear_cart", {}));
           settle("d", __TALMENO__.invoke("Find_cart", {}));
           settle("e", __TALMENO__.invoke("get_users", {}));
           settle("f", __TALMENO__.invoke("get_users", {}));)");
    json out = run("out");
    EXPECT_EQ(out["a"], json::parse(R"({"resolved": {"id": "c1", "lines": []}})"));
    EXPECT_EQ(out["b"], json::parse(R"({"resolved": null})"));
    EXPECT_EQ(out["c"], json::parse(R"({"resolved": null})"));
    EXPECT_EQ(out["d"], json::parse(R"({"rejected": "Command Find_cart not found"})"));
    EXPECT_EQ(out["e"], json::parse(R"({"rejected": "Authentication failed"})"));
    EXPECT_EQ(out["f"]["rejected"]["isError"], true);
    json posted = run("posted");
    ASSERT_EQ(posted.size(), 6u);
    EXPECT_EQ(posted[0], json::parse(R"({"key": "secret-key", "cmd": "find_cart", "args": {"userId": "u1"}})"));
    EXPECT_EQ(posted[1]["args"], json::object());
}

// The page must see objects with their keys in the order the back end wrote them, maps of
// payment methods included, and an answer that is not what the shell sends is an error.
TEST_F(BridgeScript, RepliesKeepTheBackEndsTextAndKeyOrder) {
    struct Case {
        const char* answer;
        const char* seen;
    };
    const Case cases[] = {
        {R"({ ok: true, text: '{"id":"c1","name":"Nápoje","color":null}' })",
         R"({"resolved":{"id":"c1","name":"Nápoje","color":null}})"},
        {R"({ ok: true, text: '{"CASH":1,"CARD":2,"CREDIT":3,"QR":4,"VOUCHER":5}' })",
         R"({"resolved":{"CASH":1,"CARD":2,"CREDIT":3,"QR":4,"VOUCHER":5}})"},
        {R"({ ok: true, text: '[{"type":"GOODS","id":"p1","name":"Káva"},{"type":"SERVICE","id":"p2","isArchived":false}]' })",
         R"({"resolved":[{"type":"GOODS","id":"p1","name":"Káva"},{"type":"SERVICE","id":"p2","isArchived":false}]})"},
        {R"({ ok: true, text: ' {"z":1,"a":{"y":2,"b":3}} ' })", R"({"resolved":{"z":1,"a":{"y":2,"b":3}}})"},
        {R"({ ok: false, text: '"Nesprávný PIN"' })", R"({"rejected":"Nesprávný PIN"})"},
        {R"({ ok: true, text: '{"id":' })", R"({"rejected":{"error":"the answer is not valid JSON","isError":true}})"},
        {R"({ ok: false, text: '' })", R"({"rejected":{"error":"the answer is not valid JSON","isError":true}})"},
        {R"({ ok: true })", R"({"rejected":{"error":"malformed bridge answer","isError":true}})"},
        {R"({ ok: true, value: 1 })", R"({"rejected":{"error":"malformed bridge answer","isError":true}})"},
        {R"({ ok: "yes", text: "1" })", R"({"rejected":{"error":"malformed bridge answer","isError":true}})"},
        {R"({ ok: true, text: 1 })", R"({"rejected":{"error":"malformed bridge answer","isError":true}})"},
    };
    for (const auto& c : cases) {
        run(std::string("out = {}; answers.push(") + c.answer +
            "); settle(\"a\", __TALMENO__.invoke(\"x_command\", {}));");
        EXPECT_EQ(run("JSON.stringify(out.a)").get<std::string>(), c.seen) << c.answer;
    }
}

TEST_F(BridgeScript, AHandlerThatCannotDeliverRejectsWithAnError) {
    run(R"(throwOnPost = true; settle("a", __TALMENO__.invoke("find_cart", {}));)");
    EXPECT_EQ(run("out")["a"], json::parse(R"({"rejected": {"error": "handler gone", "isError": true}})"));
}

TEST_F(BridgeScript, DialogsAndLogTravelAsShellCalls) {
    run(R"(answers.push(ok("/tmp/zaloha.db"), ok(null), ok(null));
           settle("open", __TALMENO__.dialog.open({ title: "Obnovit", filters: [{ name: "DB", extensions: ["db"] }] }));
           settle("save", __TALMENO__.dialog.save());
           settle("log", __TALMENO__.log(4, "tiskárna neodpovídá"));)");
    json out = run("out");
    EXPECT_EQ(out["open"], json::parse(R"({"resolved": "/tmp/zaloha.db"})"));
    EXPECT_EQ(out["save"], json::parse(R"({"resolved": null})"));
    json posted = run("posted");
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0]["cmd"], "plugin:dialog|open");
    EXPECT_EQ(posted[0]["args"]["filters"][0]["extensions"][0], "db");
    EXPECT_EQ(posted[1]["cmd"], "plugin:dialog|save");
    EXPECT_EQ(posted[1]["args"], json::object());
    EXPECT_EQ(posted[2], json::parse(R"({"key": "secret-key", "cmd": "plugin:log|log",
                                         "args": {"level": 4, "message": "tiskárna neodpovídá"}})"));
}

TEST_F(BridgeScript, ListenOnceEmitAndUnlisten) {
    run(R"(var seen = [];
           var off = __TALMENO__.listen("cart-updated", (e) => seen.push(["a", e.event, e.payload]));
           __TALMENO__.once("cart-updated", (e) => seen.push(["once", e.payload]));
           __TALMENO__.listen("cart-updated", () => { throw new Error("a broken listener"); });
           __TALMENO__.listen("other", (e) => seen.push(["other", e.payload]));
           __TALMENO__.emit("cart-updated", { n: 1 });
           __TALMENO__.emit("cart-updated");
           off();
           __TALMENO__.emit("cart-updated", 3);)");
    EXPECT_EQ(run("seen"),
              json::parse(R"([["a", "cart-updated", {"n": 1}], ["once", {"n": 1}], ["a", "cart-updated", null]])"));
}

TEST_F(BridgeScript, BackEndEventsArriveAsDataNeverAsCode) {
    run(R"(var got = []; __TALMENO__.listen("customer-display-clear-event", (e) => got.push(e.payload));)");
    run(pos::shell::event_delivery_script("customer-display-clear-event", "null"));
    run(pos::shell::event_delivery_script("customer-display-clear-event",
                                          R"({"t":"\"); globalThis.pwned = 1; (\"","u":"\u2028ž"})"));
    run(pos::shell::event_delivery_script("customer-display-clear-event", "1); globalThis.pwned = 1; (1"));
    EXPECT_FALSE(last_error_.empty());  // not JSON: refused by the page's parser
    EXPECT_EQ(run("got"), json::parse(R"([null, {"t": "\"); globalThis.pwned = 1; (\"", "u": "\u2028ž"}])"));
    EXPECT_EQ(run("typeof globalThis.pwned"), "undefined");
}

TEST_F(BridgeScript, TheBridgeCannotBeReplaced) {
    run(R"(window.__TALMENO__ = { invoke: () => "fake" }; __TALMENO__.invoke = () => "fake";)");
    run(pos::shell::bridge_script("another-key"));
    run(R"(answers.push(ok(1)); settle("a", __TALMENO__.invoke("find_cart", {}));)");
    EXPECT_EQ(run("out")["a"], json::parse(R"({"resolved": 1})"));
    EXPECT_EQ(run("posted[0].key"), "secret-key");
}

TEST_F(BridgeScript, CommandNamesWithALoneSurrogateMatchNoOtherName) {
    run(R"(answers.push(ok(null), ok(null), ok(null));
           __TALMENO__.invoke("find_cart\uD800");
           __TALMENO__.invoke("\uDC00find_cart");
           __TALMENO__.invoke("tisk \uD83D\uDDA8");)");
    EXPECT_EQ(run("posted.map((m) => m.cmd)"),
              json::parse(R"(["find_cart\ufffd", "\ufffdfind_cart", "tisk \ud83d\udda8"])"));
}

TEST_F(BridgeScript, MessageTextsAreReadWholeWithoutCuttingAtNul) {
    // A command name travels byte for byte: one with a NUL inside is not a shorter name.
    struct Case {
        const char* code;
        std::string expected;
    };
    const Case cases[] = {
        {R"(({ cmd: "find_cart" }))", "find_cart"},
        {R"(({ cmd: "find_cart\u0000x" }))", std::string("find_cart\0x", 11)},
        {R"(({ cmd: "\u0000" }))", std::string(1, '\0')},
        {R"(({ cmd: "tisk účtenky" }))", "tisk účtenky"},
        {R"(({ cmd: "" }))", ""},
        {R"(({ cmd: 5 }))", ""},
        {R"(({}))", ""},
    };
    for (const auto& c : cases) {
        JSCValue* message = jsc_context_evaluate(context_, c.code, -1);
        ASSERT_NE(message, nullptr) << c.code;
        EXPECT_EQ(pos::shell::message_string(message, "cmd"), c.expected) << c.code;
        g_object_unref(message);
    }
}

// Arguments nested 64 levels deep are sent; one level more, or a hundred thousand, is refused
// with the text before anything reaches the shell, objects and arrays alike.
TEST_F(BridgeScript, ArgumentsNestedDeeperThan64LevelsAreNotSent) {
    run(R"(const nest = (levels, wrap) => { let v = {}; for (let i = 1; i < levels; i++) v = wrap(v); return v; };
           const inObject = (v) => ({ x: v });
           answers.push(ok(null), ok(null));
           settle("object64", __TALMENO__.invoke("find_cart", nest(64, inObject)));
           settle("object65", __TALMENO__.invoke("find_cart", nest(65, inObject)));
           settle("array64", __TALMENO__.invoke("find_cart", { a: nest(63, (v) => [v]) }));
           settle("array65", __TALMENO__.invoke("find_cart", { a: nest(64, (v) => [v]) }));
           settle("deep", __TALMENO__.invoke("find_cart", nest(100000, inObject)));
           const cycle = {}; cycle.self = cycle;
           settle("cycle", __TALMENO__.invoke("find_cart", cycle));)");
    const json out = run("out");
    const json refused = {{"rejected", "Argumenty příkazu jsou vnořené hlouběji než 64 úrovní."}};
    EXPECT_EQ(out["object64"], json::parse(R"({"resolved": null})"));
    EXPECT_EQ(out["array64"], json::parse(R"({"resolved": null})"));
    EXPECT_EQ(out["object65"], refused);
    EXPECT_EQ(out["array65"], refused);
    EXPECT_EQ(out["deep"], refused);
    EXPECT_EQ(out["cycle"], refused);
    EXPECT_EQ(run("posted.length"), 2);
}

// What the page parses from the ASCII text the shell sends is what the back end wrote: Czech
// letters, characters beyond U+FFFF (as a surrogate pair), escapes already in the text, and
// one U+FFFD for each ill-formed part of the UTF-8.
TEST_F(BridgeScript, RepliesCrossInAsciiAndParseToTheBackEndsValues) {
    struct Case {
        std::string written;
        std::string seen;  // JSON of what the page holds, as the engine writes it back
    };
    const Case cases[] = {
        {R"({"items":[],"nextCursor":null})", R"({"items":[],"nextCursor":null})"},
        {R"({"name":"Žluťoučký kůň","note":"Čaj 0,5 l – 12 %"})",
         R"({"name":"Žluťoučký kůň","note":"Čaj 0,5 l – 12 %"})"},
        {"\"\u00e9 \\u010d \\\"q\\\" \u20ac\"", "\"\u00e9 \u010d \\\"q\\\" \u20ac\""},
        {"\"mug \U0001F375 end\"", "\"mug \U0001F375 end\""},
        {"\"a\xff b\xc3 c\xe2\x82 d\xed\xa0\x80 e\xc0\xaf\"",
         "\"a\ufffd b\ufffd c\ufffd d\ufffd\ufffd\ufffd e\ufffd\ufffd\""},
        {"\"end \xc5\"", "\"end \ufffd\""},
        {"\"a\u2028b\u2029c\"", "\"a\u2028b\u2029c\""},
    };
    for (const auto& c : cases) {
        const std::string sent = pos::shell::ascii_reply_text(c.written);
        for (unsigned char byte : sent) ASSERT_LT(byte, 0x80) << sent;
        run("out = {}; answers.push({ ok: true, text: " + json(sent).dump() +
            " }); settle(\"a\", __TALMENO__.invoke(\"x_command\", {}));");
        EXPECT_EQ(run("JSON.stringify(out.a.resolved)").get<std::string>(), c.seen) << sent;
    }
    // A character beyond U+FFFF is one pair of UTF-16 units in the page, as any string of it is.
    run(R"(out = {}; answers.push({ ok: true, text: )" + json(pos::shell::ascii_reply_text("\"\U0001F375\"")).dump() +
        R"( }); settle("a", __TALMENO__.invoke("x_command", {}));)");
    EXPECT_EQ(run("[out.a.resolved.length, out.a.resolved.codePointAt(0)]"), json::parse("[2, 127861]"));
}

// The text as a reading character by character makes it: every code point outside ASCII as
// its escape (a pair above U+FFFF), one U+FFFD for each maximal ill-formed part, ASCII as it is.
std::string escaped_by_characters(const std::string& json) {
    std::string out;
    char hex[16];
    for (char32_t code : pos::decode_utf8(json)) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code > 0xFFFF) {
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(0xD800 + ((code - 0x10000) >> 10)));
            out += hex;
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(0xDC00 + ((code - 0x10000) & 0x3FF)));
            out += hex;
        } else {
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(code));
            out += hex;
        }
    }
    return out;
}

// The one-pass escaping writes what that reading does, byte for byte: the characters the page
// relies on (quotes, backslashes and control characters stay as the JSON writer escaped them or
// left them, U+2028 and U+2029 are escaped, so the text is safe in any script), and any mix of
// ASCII runs, letters, characters beyond U+FFFF and broken UTF-8 at every offset of a long text.
TEST(AsciiReplyText, OnePassWritesWhatACharacterByCharacterReadingWrites) {
    struct Case {
        std::string written;
        std::string sent;
    };
    const Case cases[] = {
        {R"({"a":"q\"uo\\te\n\t\u0001"})", R"({"a":"q\"uo\\te\n\t\u0001"})"},
        {std::string("\"raw \x01\x1f\x7f\"", 8), std::string("\"raw \x01\x1f\x7f\"", 8)},
        {"\"\u2028\u2029\"", R"("\u2028\u2029")"},
        {"\"Č\u00ff\u0800\uffff\"", R"("\u010c\u00ff\u0800\uffff")"},
        {"\"\U0001F375\U0010FFFF\"", R"("\ud83c\udf75\udbff\udfff")"},
        {"\"\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf\xe0\x80\"",
         R"("\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd")"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pos::shell::ascii_reply_text(c.written), c.sent) << c.written;
        EXPECT_EQ(escaped_by_characters(c.written), c.sent) << c.written;
    }

    // Random texts from pieces that meet the eight-byte steps of the ASCII scan at every offset.
    const std::vector<std::string> pieces = {"a",        "abcdefg",  "0123456789abcdef", "\"",         "\\n",  "Č",
                                             "ř",        "\u2028",   "\u20ac",           "\U0001F375", "\xff", "\xc5",
                                             "\xe2\x82", "\xed\xa0", "\xf0\x9f\x8d",     "\x80",       " "};
    std::mt19937 rng(20261217);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i) text += pieces[rng() % pieces.size()];
        const std::string sent = pos::shell::ascii_reply_text(text);
        ASSERT_EQ(sent, escaped_by_characters(text)) << json(sent).dump();
    }
    std::string large;
    while (large.size() < (1u << 20))
        large += R"({"name":"Žluťoučký kůň","code":"PRO-01-2026-0006","note":"\U0001F375"},)";
    EXPECT_EQ(pos::shell::ascii_reply_text(large), escaped_by_characters(large));
    const std::string ascii(100'000, 'x');
    EXPECT_EQ(pos::shell::ascii_reply_text(ascii), ascii);
}

TEST(BridgeKey, FreshAndLong) {
    auto a = pos::shell::new_bridge_key();
    auto b = pos::shell::new_bridge_key();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
}

}  // namespace
