#pragma once
// Record identifiers: UUID version 7 (RFC 9562) as 36 lower-case characters, 8-4-4-4-12.
//
// Layout of the 128 bits: 48 bits Unix time in milliseconds, 4 version bits (0111), the top 12
// bits of a 42-bit counter, 2 variant bits (10), the low 30 bits of the counter, 32 random bits.
// The counter starts at a random value below 2^41 whenever the clock has passed the millisecond
// last used and counts up by one otherwise, so identifiers made later in the process sort after
// earlier ones, as numbers and as text, even when the clock steps back.
#include <cstdint>
#include <string>

namespace pos {

// A new identifier. Generation is serialised process-wide.
std::string new_id();

namespace crypto {

inline constexpr std::uint64_t kUuidCounterBits = 42;
inline constexpr std::uint64_t kUuidCounterMax = (std::uint64_t{1} << kUuidCounterBits) - 1;
inline constexpr std::uint64_t kUuidCounterStartBound = std::uint64_t{1} << 41;

// The time and counter part of the sequence; not thread-safe on its own (new_id locks it).
class UuidV7Sequence {
public:
    UuidV7Sequence() = default;
    UuidV7Sequence(std::uint64_t last_ms, std::uint64_t counter)
        : started_(true), last_ms_(last_ms), counter_(counter) {}

    struct Step {
        std::uint64_t ms;
        std::uint64_t counter;
    };
    // The next (time, counter) for a clock reading of `now_ms`. `fresh_start` is random; its low
    // 41 bits become the counter when a new millisecond begins.
    Step advance(std::uint64_t now_ms, std::uint64_t fresh_start);

private:
    bool started_ = false;
    std::uint64_t last_ms_ = 0;
    std::uint64_t counter_ = 0;
};

// The canonical text of the identifier with these fields (`ms` keeps its low 48 bits).
std::string format_uuid_v7(std::uint64_t ms, std::uint64_t counter, std::uint32_t random_tail);

}  // namespace crypto
}  // namespace pos
