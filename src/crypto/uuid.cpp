/*
 * Generates version 7 UUIDs as text, in increasing order within the process. new_id draws random
 * bytes, takes a timestamp and counter from one mutex-guarded sequence, and formats them with a
 * random tail.
 */
#include "crypto/uuid.hpp"

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>

#include "crypto/digest.hpp"

namespace pos {
namespace crypto {

// A clock that stands still or steps back keeps the last millisecond and raises the counter: after
// (1000, 7), a call at 998 yields (1000, 8).
UuidV7Sequence::Step UuidV7Sequence::advance(std::uint64_t now_ms, std::uint64_t fresh_start) {
    // The mask acts as a modulus only while the bound is a power of two.
    const std::uint64_t start = fresh_start & (kUuidCounterStartBound - 1);
    if (!started_ || now_ms > last_ms_) {
        started_ = true;
        last_ms_ = now_ms;
        counter_ = start;
    } else if (counter_ == kUuidCounterMax) {
        // The counter is spent for this millisecond: borrow the next one.
        ++last_ms_;
        counter_ = start;
    } else {
        ++counter_;
    }
    return {last_ms_, counter_};
}

std::string format_uuid_v7(std::uint64_t ms, std::uint64_t counter, std::uint32_t random_tail) {
    std::array<unsigned char, 16> b{};
    // Big-endian, so the text sorts by time; bits above 48 are dropped.
    for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(ms >> (40 - 8 * i));
    const std::uint64_t high = counter >> 30 & 0xfff;  // 12 bits after the version
    const std::uint64_t low = counter & 0x3fffffff;    // 30 bits after the variant
    // The high nibble 7 is the version; the top bits 10 of the eighth byte below are the variant.
    b[6] = static_cast<unsigned char>(0x70 | high >> 8);
    b[7] = static_cast<unsigned char>(high);
    b[8] = static_cast<unsigned char>(0x80 | low >> 24);
    b[9] = static_cast<unsigned char>(low >> 16);
    b[10] = static_cast<unsigned char>(low >> 8);
    b[11] = static_cast<unsigned char>(low);
    b[12] = static_cast<unsigned char>(random_tail >> 24);
    b[13] = static_cast<unsigned char>(random_tail >> 16);
    b[14] = static_cast<unsigned char>(random_tail >> 8);
    b[15] = static_cast<unsigned char>(random_tail);

    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kDigits[b[i] >> 4];
        out += kDigits[b[i] & 15];
    }
    return out;
}

}  // namespace crypto

std::string new_id() {
    static std::mutex mutex;
    static crypto::UuidV7Sequence sequence;

    // Drawn before locking to keep the critical section short.
    std::array<unsigned char, 12> random{};
    crypto::fill_random(random);
    std::uint64_t fresh_start = 0;
    std::uint32_t tail = 0;
    std::memcpy(&fresh_start, random.data(), 8);
    std::memcpy(&tail, random.data() + 8, 4);

    crypto::UuidV7Sequence::Step step{};
    {
        std::lock_guard lock(mutex);
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        // A clock before 1970 counts as 0; a plain cast would give a huge value and pin the
        // sequence there.
        step = sequence.advance(ms < 0 ? 0 : static_cast<std::uint64_t>(ms), fresh_start);
    }
    return crypto::format_uuid_v7(step.ms, step.counter, tail);
}

}  // namespace pos
