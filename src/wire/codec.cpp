#include "wire/codec.hpp"

#include <set>

namespace pos::wire {

std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

void fail_type(const Json& value, std::string_view expected) {
    throw ReadError("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

void fail_value(const Json& value, std::string_view expected) {
    throw ReadError("invalid value: " + describe(value) + ", expected " + std::string(expected));
}

std::string dump(const OJson& value) { return value.dump(-1, ' ', false, OJson::error_handler_t::replace); }

namespace {
// The library's message without its "[json.exception.parse_error.101] " prefix.
std::string plain_message(const std::exception& e) {
    std::string text = e.what();
    if (!text.empty() && text.front() == '[') {
        auto end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}
}  // namespace

Json parse(const std::string& text) {
    // The DOM keeps one member per key, so a repeated key is caught while parsing.
    std::vector<std::set<std::string>> open_objects;
    auto check = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!open_objects.back().insert(parsed.get<std::string>()).second)
                    throw ReadError("duplicate field `" + parsed.get<std::string>() + "`");
                break;
            default: break;
        }
        return true;
    };
    try {
        return Json::parse(text, check);
    } catch (const Json::exception& e) {
        throw ReadError(plain_message(e));
    }
}

}  // namespace pos::wire
