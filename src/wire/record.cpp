/*
 * Builds the reason texts for refused enumeration texts, variant tags and record shapes. The
 * message functions return their text, leaving the throw to the caller; the fail functions throw
 * ReadError themselves.
 */
#include "wire/record.hpp"

#include "base/quote.hpp"

namespace pos::wire {

std::string invalid_enum_message(std::string_view enum_name, std::string_view text) {
    return "invalid value " + debug_quoted(text) + " for enum " + std::string(enum_name);
}

// Serves both enumeration texts and variant tags, listing `allowed` in declaration order.
std::string unknown_variant_message(std::string_view text, const std::vector<std::string_view>& allowed) {
    std::string out = "unknown variant `" + std::string(text) + "`, expected ";
    if (allowed.size() == 1) return out + "`" + std::string(allowed[0]) + "`";
    if (allowed.size() == 2) return out + "`" + std::string(allowed[0]) + "` or `" + std::string(allowed[1]) + "`";
    out += "one of ";
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        if (i > 0) out += ", ";
        out += "`" + std::string(allowed[i]) + "`";
    }
    return out;
}

// Raised for an absent variant tag as well as for a record field that may not be missing.
void fail_missing_field(std::string_view key) { throw ReadError("missing field `" + std::string(key) + "`"); }

// Two items for a three-field record Tax give "invalid length 2, expected struct Tax with 3
// elements".
void fail_array_length(std::size_t found, std::string_view record, std::size_t fields) {
    throw ReadError("invalid length " + std::to_string(found) + ", expected struct " + std::string(record) + " with " +
                    std::to_string(fields) + " elements");
}

}  // namespace pos::wire
