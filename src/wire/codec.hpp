#pragma once
// Reading and writing values on the command wire. `Codec<T>` is specialised per kind:
//   static T read(const nlohmann::json&)            throws ReadError with the reader's reason
//   static void write(nlohmann::ordered_json&, const T&)
// std::optional<T> is the nullable form of T.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pos::wire {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class T, class Enable = void>
struct Codec;

template <class T>
T read(const Json& value) {
    return Codec<T>::read(value);
}

template <class T>
OJson write(const T& value) {
    OJson out;
    Codec<T>::write(out, value);
    return out;
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

std::string describe(const Json& value);  // "integer `5`", "string \"x\"", ... for reasons

template <>
struct Codec<std::string> {
    static std::string read(const Json& v) {
        if (!v.is_string()) throw ReadError("invalid type: " + describe(v) + ", expected a string");
        return v.get<std::string>();
    }
    static void write(OJson& out, const std::string& v) { out = v; }
};

template <>
struct Codec<bool> {
    static bool read(const Json& v) {
        if (!v.is_boolean()) throw ReadError("invalid type: " + describe(v) + ", expected a boolean");
        return v.get<bool>();
    }
    static void write(OJson& out, bool v) { out = v; }
};

template <>
struct Codec<std::int64_t> {
    static std::int64_t read(const Json& v) {
        if (v.is_number_integer()) {
            if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)
                throw ReadError("invalid value: " + describe(v) + ", expected i64");
            return v.get<std::int64_t>();
        }
        throw ReadError("invalid type: " + describe(v) + ", expected i64");
    }
    static void write(OJson& out, std::int64_t v) { out = v; }
};

template <>
struct Codec<double> {
    static double read(const Json& v) {
        if (!v.is_number()) throw ReadError("invalid type: " + describe(v) + ", expected f64");
        return v.get<double>();
    }
    static void write(OJson& out, double v) { out = v; }
};

template <class T>
struct Codec<std::optional<T>> {
    static std::optional<T> read(const Json& v) {
        if (v.is_null()) return std::nullopt;
        return Codec<T>::read(v);
    }
    static void write(OJson& out, const std::optional<T>& v) {
        if (v) Codec<T>::write(out, *v);
        else out = nullptr;
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static std::vector<T> read(const Json& v) {
        if (!v.is_array()) throw ReadError("invalid type: " + describe(v) + ", expected a sequence");
        std::vector<T> items;
        items.reserve(v.size());
        for (const auto& item : v) items.push_back(Codec<T>::read(item));
        return items;
    }
    static void write(OJson& out, const std::vector<T>& v) {
        out = OJson::array();
        for (const auto& item : v) out.push_back(wire::write(item));
    }
};

// Parses the page's argument text. Throws ReadError for text that is not JSON or that holds
// an object with a duplicated key.
Json parse(const std::string& text);

}  // namespace pos::wire
