/*
 * Builds the text that passes between the shell and its page. bridge_script fills a template that
 * defines window.__TALMENO__; calls made through it post the key, a command name and arguments to
 * the shell's message handler, and message_string reads a text property out of a script object.
 * ascii_reply_text turns JSON into pure ASCII without changing what it parses to, and
 * event_delivery_script makes the script that hands an event to the page's listeners through emit.
 * Nothing is stored here, so the caller has to hold on to the key.
 */
#include "shell/bridge_script.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <openssl/rand.h>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace pos::shell {

namespace {

// The @NAME@ markers stand without quotes around them because quoted() brings its own. The script
// returns early when __TALMENO__ is already defined or the message handler is missing, so running
// it twice in one window does no harm to listeners already registered.
constexpr std::string_view kTemplate = R"JS((() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__TALMENO__")) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const KEY = @KEY@;

  // A lone surrogate cannot cross into UTF-8: the shell would read the name only up to it, so
  // "find_cart\uD800" would run find_cart. As U+FFFD it stays a name that matches nothing.
  const wellFormed = (s) => (typeof s.toWellFormed === "function" ? s.toWellFormed() : s.replace(/\p{Surrogate}/gu, "\uFFFD"));

  // No command takes arguments nested this deep; deeper ones would only tie up the shell and
  // the back end's reader, so they are refused here, before anything is sent. Measured without
  // recursion: a nesting of any depth (or a cycle) is judged without exhausting the stack.
  const MAX_DEPTH = 64;
  const TOO_DEEP = "Argumenty příkazu jsou vnořené hlouběji než 64 úrovní.";
  const tooDeep = (value) => {
    const pending = [[value, 1]];
    while (pending.length > 0) {
      const [v, depth] = pending.pop();
      if (v === null || typeof v !== "object") continue;
      if (depth > MAX_DEPTH) return true;
      for (const k of Object.keys(v)) pending.push([v[k], depth + 1]);
    }
    return false;
  };

  const call = (cmd, args) => {
    let sent;
    try {
      if (tooDeep(args)) return Promise.reject(TOO_DEEP);
      sent = post({ key: KEY, cmd: wellFormed(String(cmd)), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(e instanceof Error ? e : new Error(String(e)));
    }
    // The shell answers {ok, text} with the reply as JSON text, parsed only here so that
    // objects keep the back end's key order.
    return Promise.resolve(sent).then((answer) => {
      if (answer === null || typeof answer !== "object" || typeof answer.ok !== "boolean" || typeof answer.text !== "string") {
        throw new Error("malformed bridge answer");
      }
      let value;
      try {
        value = JSON.parse(answer.text);
      } catch {
        throw new Error("the answer is not valid JSON");
      }
      if (answer.ok) return value;
      throw value;
    });
  };

  const listeners = new Map();
  let nextId = 1;
  const listen = (event, handler) => {
    if (typeof handler !== "function") throw new TypeError("handler must be a function");
    const name = String(event);
    const id = nextId++;
    let forEvent = listeners.get(name);
    if (!forEvent) listeners.set(name, (forEvent = new Map()));
    forEvent.set(id, handler);
    return () => {
      const current = listeners.get(name);
      if (!current) return;
      current.delete(id);
      if (current.size === 0) listeners.delete(name);
    };
  };
  const once = (event, handler) => {
    if (typeof handler !== "function") throw new TypeError("handler must be a function");
    const unlisten = listen(event, (e) => {
      unlisten();
      handler(e);
    });
    return unlisten;
  };
  const emit = (event, payload) => {
    const name = String(event);
    const forEvent = listeners.get(name);
    if (forEvent) {
      for (const [id, h] of Array.from(forEvent)) {
        try {
          h({ event: name, id, payload: payload === undefined ? null : payload });
        } catch (e) {
          console.error(e);
        }
      }
    }
    return Promise.resolve();
  };

  const api = Object.freeze({
    invoke: (command, args) => call(command, args),
    listen,
    once,
    emit,
    dialog: Object.freeze({
      open: (options) => call(@OPEN@, options === undefined || options === null ? {} : options),
      save: (options) => call(@SAVE@, options === undefined || options === null ? {} : options),
    }),
    log: (level, message) => call(@LOG@, { level, message: String(message) }),
  });
  Object.defineProperty(window, "__TALMENO__", { value: api, writable: false, configurable: false, enumerable: false });
})();
)JS";

// A JSON string is also a JavaScript string literal, so quotes and backslashes in the text cannot
// end the literal early.
std::string quoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// The search goes on behind the inserted value, so a value that contains the marker is not
// expanded again and the loop ends.
void replace(std::string& text, std::string_view marker, const std::string& value) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

constexpr char kHex[] = "0123456789abcdef";

// Where the first byte at or after `at` with its top bit set lies (or `size`), eight bytes at a
// time: a reply is mostly ASCII, and its runs are copied whole.
std::size_t next_non_ascii(const char* bytes, std::size_t at, std::size_t size) {
    // One top bit per byte: a nonzero result says that some byte of the eight is not ASCII, and
    // the byte loop below then finds which. The test does not depend on byte order.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (at + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        if ((word & kHighBits) != 0) break;
        at += 8;
    }
    while (at < size && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
    return at;
}

// Writes six bytes, for which the caller must have made room, and returns the place behind them.
// Only the low 16 bits count, so a larger code point must be split first.
char* put_escape(char* out, char32_t unit) {
    out[0] = '\\';
    out[1] = 'u';
    out[2] = kHex[(unit >> 12) & 0xF];
    out[3] = kHex[(unit >> 8) & 0xF];
    out[4] = kHex[(unit >> 4) & 0xF];
    out[5] = kHex[unit & 0xF];
    return out + 6;
}

}  // namespace

// Valid JSON has non-ASCII characters only inside strings, where an escape means the same
// character, so they can be replaced without parsing the text.
std::string ascii_reply_text(std::string json) {
    const std::size_t size = json.size();
    std::size_t at = next_non_ascii(json.data(), 0, size);
    if (at == size) return json;
    // One pass from the UTF-8 bytes into the text: ASCII runs copied, each other character
    // written as its escape where it is read. No byte becomes more than six: a lone byte is one
    // U+FFFD (6), two bytes one escape (6), three one (6), four a pair (12).
    std::string out;
    // Reserves three bytes for each input byte from the first non-ASCII one on, which is what
    // valid two-byte and four-byte characters need: "aé" has size 3 and at 1, giving 7, one for
    // the a and six for the escape. Malformed bytes can need more, and room() then grows the text.
    out.resize(size + (size - at) * 2);
    char* w = out.data();
    // resize may move the buffer, so w is worked out again from its offset; any other pointer into
    // out would dangle after a call.
    auto room = [&](std::size_t needed) {
        const auto used = static_cast<std::size_t>(w - out.data());
        if (out.size() - used >= needed) return;
        out.resize(std::max(out.size() * 2, used + needed));
        w = out.data() + used;
    };
    std::memcpy(w, json.data(), at);
    w += at;
    const std::string_view bytes(json);
    while (at < size) {
        const std::size_t run_end = next_non_ascii(json.data(), at, size);
        if (run_end > at) {
            room(run_end - at);
            std::memcpy(w, json.data() + at, run_end - at);
            w += run_end - at;
            at = run_end;
            if (at == size) break;
        }
        // Asked for before the character is known, so it covers the longest case, a surrogate
        // pair.
        room(12);
        // Also moves at past the character, which carries the loop forward.
        char32_t code = next_code_point(bytes, at);
        // Beyond 16 bits JSON needs a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
        // ten bits 0x3D give D83D and lower ten 0x200 give DE00.
        if (code > 0xFFFF) {
            code -= 0x10000;
            w = put_escape(w, 0xD800 + (code >> 10));
            w = put_escape(w, 0xDC00 + (code & 0x3FF));
        } else {
            w = put_escape(w, code);
        }
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return out;
}

std::string bridge_script(std::string_view key) {
    std::string script(kTemplate);
    replace(script, "@HANDLER@", quoted(kBridgeHandler));
    replace(script, "@KEY@", quoted(key));
    replace(script, "@OPEN@", quoted(kDialogOpen));
    replace(script, "@SAVE@", quoted(kDialogSave));
    replace(script, "@LOG@", quoted(kLog));
    return script;
}

// The 32 random bytes become 64 lower-case hex digits, high half first (0xA7 gives "a7"). A
// failing generator throws, so no key is made from unfilled bytes.
std::string new_bridge_key() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the bridge key");
    std::string key;
    for (unsigned char b : bytes) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

// A missing property and one that is not a string both give an empty string, so the caller cannot
// tell them from an empty text.
std::string message_string(JSCValue* message, const char* property) {
    g_autoptr(JSCValue) value = jsc_value_object_get_property(message, property);
    std::string out;
    if (value != nullptr && jsc_value_is_string(value)) {
        // Not jsc_value_to_string: its C string ends at the first NUL.
        g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* data = bytes != nullptr ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
        if (data != nullptr) out.assign(data, size);
    }
    return out;
}

std::string event_delivery_script(std::string_view name, std::string_view payload_json) {
    // ensure_ascii keeps U+2028/U+2029 and other non-ASCII out of the script text.
    auto text = [](std::string_view s) {
        // The replace handler turns malformed UTF-8 into U+FFFD, where the default one would
        // throw.
        return nlohmann::json(std::string(s)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    };
    // The payload travels as a string literal and is parsed in the page. One that is not valid
    // JSON makes JSON.parse throw before any listener runs; a page without the API ignores the
    // event.
    return "(() => { const b = window.__TALMENO__; if (b) b.emit(" + text(name) + ", JSON.parse(" + text(payload_json) +
           ")); })();";
}

}  // namespace pos::shell
