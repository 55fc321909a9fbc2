/*
 * Turns the text of an id/name reference into two plain strings, or throws a ReadError that ends
 * with a line and column. Parsing and shape checks are separate passes: a callback watches the
 * keys while the DOM is built, then the finished document is checked as an object or an array.
 * Syntax errors carry the parser's byte position, while faults in well-formed JSON are placed at
 * the value's last character.
 */
#include "models/id_name_ref.hpp"

#include <optional>

namespace pos {

namespace {

using wire::Json;
using wire::ReadError;

// " at line L column C" for the 1-based byte position `n` of the text.
std::string position_text(std::string_view text, std::size_t n) {
    std::size_t line = 1, column = 0;
    // Columns count bytes, so a two-byte letter advances by two. The size check matters because
    // the parser may report a position just past the end of the text.
    for (std::size_t i = 0; i < n && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Where a fault found after parsing is reported: the value's last character.
std::size_t end_of_value(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    return n;
}

[[noreturn]] void fail_at(std::string_view text, const std::string& message) {
    throw ReadError(message + position_text(text, end_of_value(text)));
}

std::string member_text(std::string_view text, const Json& value) {
    if (!value.is_string()) fail_at(text, "invalid type: " + wire::describe(value) + ", expected a string");
    return value.get<std::string>();
}

}  // namespace

IdNameText parse_id_name_text(std::string_view text) {
    // The DOM keeps one member per key, so the two fields that count are checked for repeats
    // while parsing; repeats of other members are skipped like the members themselves.
    int depth = 0;
    bool top_is_object = false;
    bool seen_id = false, seen_name = false;
    auto check = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                if (depth == 0) top_is_object = true;
                ++depth;
                break;
            case Json::parse_event_t::array_start: ++depth; break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end: --depth; break;
            case Json::parse_event_t::key:
                // Keys of the outermost object arrive at depth 1. In `{"id":"a","extra":{"id":1}}`
                // the inner `id` arrives at depth 2 and is no repeat.
                if (depth == 1 && top_is_object) {
                    const auto& key = parsed.get_ref<const std::string&>();
                    bool* seen = key == "id" ? &seen_id : key == "name" ? &seen_name : nullptr;
                    if (seen != nullptr) {
                        if (*seen) fail_at(text, "duplicate field `" + key + "`");
                        *seen = true;
                    }
                }
                break;
            default: break;
        }
        return true;
    };
    Json doc;
    try {
        doc = Json::parse(text.begin(), text.end(), check);
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        // Text after a complete value gets a fixed wording; other messages lose the library's
        // bracketed tag, which ends at "] ".
        std::string message = what.find("expected end of input") != std::string::npos
                                  ? "trailing characters"
                                  : what.substr(what.find("] ") + 2);
        throw ReadError(message + position_text(text, e.byte));
    }

    if (doc.is_object()) {
        auto id = doc.find("id");
        // Both members must be present before either type is looked at, so `{"id":5}` reports the
        // missing name, not the integer.
        if (id == doc.end()) fail_at(text, "missing field `id`");
        auto name = doc.find("name");
        if (name == doc.end()) fail_at(text, "missing field `name`");
        return {member_text(text, *id), member_text(text, *name)};
    }
    if (doc.is_array()) {
        if (doc.size() < 2)
            fail_at(text,
                    "invalid length " + std::to_string(doc.size()) + ", expected struct IdNameRef with 2 elements");
        std::string id = member_text(text, doc[0]);
        std::string name = member_text(text, doc[1]);
        // Checked after the two strings, so `[5,"b","c"]` is refused for the integer first.
        if (doc.size() > 2) fail_at(text, "trailing characters");
        return {std::move(id), std::move(name)};
    }
    fail_at(text, "invalid type: " + wire::describe(doc) + ", expected struct IdNameRef");
}

}  // namespace pos
