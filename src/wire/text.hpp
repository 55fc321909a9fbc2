#pragma once
// Text of a request with a most length, counted in characters (Unicode code points):
//
//   struct CreateCategoryDto { wire::Name name; ... };      // at most 500 characters
//   struct CreateCashMovementDto { wire::LongText note; ... };  // at most 5,000
//   struct CreateGoodsDto { wire::LineName name; ... };  // 500, and no line feed: it is printed
//
// A BoundedText is a std::string in every other way and travels as text (the bindings see a
// string). Reading a longer text throws TextTooLong; the reader of the record field or command
// argument that holds it turns that into the Czech refusal naming its key, so every shape that
// declares a bound refuses alike while its arguments are read, before any body runs.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "wire/codec.hpp"

namespace pos::wire {

template <std::size_t N>
struct BoundedText : std::string {
    static constexpr std::size_t limit = N;
    BoundedText() = default;
    BoundedText(std::string text) : std::string(std::move(text)) {}
    BoundedText(const char* text) : std::string(text) {}
};

// A bounded text printed on one line of a receipt: it also refuses control characters, a line
// feed among them, so nothing stored can print a line of its own (a fake CELKEM block).
template <std::size_t N>
struct LineText : BoundedText<N> {
    using BoundedText<N>::BoundedText;
};

using Name = BoundedText<500>;       // names of products, categories, rates, people, periods, documents
using LongText = BoundedText<5000>;  // notes, messages
using LineName = LineText<500>;      // printed names: products, free-text lines, staff, the company's lines
using Code = BoundedText<64>;        // shop codes: SKU, EAN, PLU

template <class T>
struct IsBoundedText : std::false_type {};
template <std::size_t N>
struct IsBoundedText<BoundedText<N>> : std::true_type {};
template <std::size_t N>
struct IsBoundedText<LineText<N>> : std::true_type {};

// Thrown by the reader of a BoundedText; the field's or argument's reader names the key.
struct TextTooLong : std::length_error {
    explicit TextTooLong(std::size_t limit);
    std::size_t limit;
};

// Characters of UTF-8 text: the bytes that start a code point.
std::size_t code_points(std::string_view text);

// Thrown by the reader of a LineText; the field's or argument's reader names the key.
struct TextHasControl : std::invalid_argument {
    TextHasControl();
};

// Whether UTF-8 text holds a C0 or C1 control character, DEL, or the Unicode line or
// paragraph separator.
bool has_control_character(std::string_view text);

// "Pole „name“ nesmí obsahovat konce řádků ani jiné řídicí znaky."
std::string text_has_control_message(std::string_view key);

// "Pole „name“ smí mít nejvýše 500 znaků."
std::string text_too_long_message(std::string_view key, std::size_t limit);

// Reads `value` with T's codec; a text past its bound is refused naming `key` (an AppError,
// like the money reader's refusal, so the operator reads it as it stands).
template <class T>
T read_field(const Json& value, std::string_view key);

template <std::size_t N>
struct Codec<BoundedText<N>> {
    static BoundedText<N> read(const Json& v) {
        if (!v.is_string()) fail_type(v, "a string");
        const auto& text = v.get_ref<const std::string&>();
        // Bytes bound the characters from above: most texts need no count.
        if (text.size() > N && code_points(text) > N) throw TextTooLong(N);
        return BoundedText<N>(text);
    }
    static void write(OJson& out, const BoundedText<N>& v) { out = static_cast<const std::string&>(v); }
    static TypeInfo info() { return {Kind::Text}; }
};

template <std::size_t N>
struct Codec<LineText<N>> {
    static LineText<N> read(const Json& v) {
        LineText<N> text(static_cast<std::string>(Codec<BoundedText<N>>::read(v)));
        if (has_control_character(text)) throw TextHasControl();
        return text;
    }
    static void write(OJson& out, const LineText<N>& v) { out = static_cast<const std::string&>(v); }
    static TypeInfo info() { return {Kind::Text}; }
};

[[noreturn]] void refuse_too_long(std::string_view key, std::size_t limit);
[[noreturn]] void refuse_control(std::string_view key);

template <class T>
T read_field(const Json& value, std::string_view key) {
    try {
        return Codec<T>::read(value);
    } catch (const TextTooLong& e) {
        refuse_too_long(key, e.limit);
    } catch (const TextHasControl&) {
        refuse_control(key);
    }
}

}  // namespace pos::wire
