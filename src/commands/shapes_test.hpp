#pragma once
// The helpers of the shape goldens: a value written, a request read and written back, and the
// reason a reader refuses an input with.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "models/id_name_ref.hpp"
#include "models/time.hpp"
#include "wire/codec.hpp"

namespace pos::shapes_testing {

struct Golden {
    std::string shape;
    std::string written;
    std::string expected;
};

template <class T>
Golden reply(std::string shape, const T& value, std::string expected) {
    return {std::move(shape), wire::to_text(value), std::move(expected)};
}

// A request text read and written back: the same text when every key is in declaration order.
template <class T>
Golden request(std::string shape, const std::string& text) {
    std::string written;
    try {
        written = wire::to_text(wire::read<T>(wire::parse(text)));
    } catch (const wire::ReadError& e) {
        written = std::string("refused: ") + e.what();
    }
    return {std::move(shape), written, text};
}

// A request text read and written back where the reader fills in what was left out.
template <class T>
Golden request_reads_as(std::string shape, const std::string& text, std::string expected) {
    Golden g = request<T>(std::move(shape), text);
    g.expected = std::move(expected);
    return g;
}

inline void expect_goldens(const std::vector<Golden>& cases) {
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.shape;
}

template <class T>
std::string reason(const std::string& text) {
    try {
        (void)wire::read<T>(wire::parse(text));
    } catch (const wire::ReadError& e) {
        return e.what();
    }
    return "(accepted)";
}

struct Refusal {
    std::string input;
    std::string reason;
    std::string expected;
};

inline void expect_refusals(const std::vector<Refusal>& cases) {
    for (const auto& c : cases) EXPECT_EQ(c.reason, c.expected) << c.input;
}

inline Time at(const char* text) {
    auto t = parse_time(text);
    if (!t) throw std::runtime_error(std::string("bad test time ") + text);
    return *t;
}

template <class Id>
IdNameRef<Id> ref(const char* id, const char* name) {
    return {Id(id), name};
}

}  // namespace pos::shapes_testing
