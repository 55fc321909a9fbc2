/*
 * Checks identifiers from the bottom up: the text layout for given fields, then the time and
 * counter sequence, then new_id itself on one thread and on several. UuidV7Sequence is handed its
 * clock reading and its random start, so clock steps and counter overflow are played out without
 * waiting for them. The two helpers turn text back into numbers, which lets the new_id tests
 * compare the counters of neighbouring identifiers as well as their order.
 */
#include "crypto/uuid.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pos::crypto {
namespace {

// The 48 time bits are the first 12 hex digits, cut in two by the dash at index 8.
std::uint64_t time_field(const std::string& id) {
    std::string hex = id.substr(0, 8) + id.substr(9, 4);
    return std::stoull(hex, nullptr, 16);
}

// Index 14 is the version digit, so the high 12 bits sit at 15 to 17. The next two groups form 32
// bits whose top two are the variant: 98c4dc0c masked gives 18c4dc0c.
std::uint64_t counter_field(const std::string& id) {
    std::uint64_t high = std::stoull(id.substr(15, 3), nullptr, 16);  // after the version
    std::uint64_t low =
        std::stoull(id.substr(19, 4) + id.substr(24, 4), nullptr, 16) & 0x3fffffff;  // after the variant
    return high << 30 | low;
}

TEST(UuidV7, LayoutMatchesTheRfcExample) {
    // RFC 9562 appendix A.6: 017F22E2-79B0-7CC3-98C4-DC0C0C07398F, read as 12 + 30 counter
    // bits and a 32-bit tail.
    std::uint64_t counter = std::uint64_t{0xCC3} << 30 | 0x18C4DC0C;
    EXPECT_EQ(format_uuid_v7(0x017F22E279B0, counter, 0x0C07398F), "017f22e2-79b0-7cc3-98c4-dc0c0c07398f");
    EXPECT_EQ(counter_field("017f22e2-79b0-7cc3-98c4-dc0c0c07398f"), counter);
    // With every field zero only the fixed bits remain, the 7 of the version and the 8 of the
    // variant.
    EXPECT_EQ(format_uuid_v7(0, 0, 0), "00000000-0000-7000-8000-000000000000");
    EXPECT_EQ(format_uuid_v7(0xFFFFFFFFFFFF, kUuidCounterMax, 0xFFFFFFFF), "ffffffff-ffff-7fff-bfff-ffffffffffff");
}

TEST(UuidV7, SequenceCountsWithinAMillisecondAndNeverGoesBack) {
    UuidV7Sequence seq;
    struct Step {
        std::uint64_t now_ms;
        std::uint64_t fresh;
        std::uint64_t ms, counter;
    };
    const Step steps[] = {
        {1000, 5, 1000, 5},   // first: random start
        {1000, 77, 1000, 6},  // same millisecond: +1
        {1000, 77, 1000, 7},
        {999, 3, 1000, 8},                              // clock stepped back: keep the last ms
        {1001, (std::uint64_t{1} << 41) + 9, 1001, 9},  // new ms: start below 2^41
        {1005, ~std::uint64_t{0}, 1005, (std::uint64_t{1} << 41) - 1},
        {1005, 0, 1005, std::uint64_t{1} << 41},
    };
    for (const Step& s : steps) {
        auto got = seq.advance(s.now_ms, s.fresh);
        EXPECT_EQ(got.ms, s.ms) << s.now_ms;
        EXPECT_EQ(got.counter, s.counter) << s.now_ms;
    }

    // Starts one below the maximum: the first step reaches it and the second has no room left.
    UuidV7Sequence full(2000, kUuidCounterMax - 1);
    EXPECT_EQ(full.advance(2000, 4).counter, kUuidCounterMax);
    auto overflow = full.advance(2000, 4);  // would overflow: borrow the next millisecond
    EXPECT_EQ(overflow.ms, 2001u);
    EXPECT_EQ(overflow.counter, 4u);
    // The clock still reads 2000 while the sequence stands at 2001, so this counts as a clock
    // behind: 4 becomes 5 and the fresh 8 is ignored.
    auto after = full.advance(2000, 8);
    EXPECT_EQ(after.ms, 2001u);
    EXPECT_EQ(after.counter, 5u);
}

TEST(UuidV7, NewIdsAreCanonicalCurrentAndStrictlyOrdered) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    auto now_ms = [] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    std::uint64_t before = now_ms();
    std::vector<std::string> ids;
    for (int i = 0; i < 5000; ++i) ids.push_back(new_id());
    std::uint64_t after = now_ms();

    bool same_ms_seen = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(ids[i].size(), 36u);
        ASSERT_TRUE(std::regex_match(ids[i], form)) << ids[i];
        EXPECT_GE(time_field(ids[i]), before);
        EXPECT_LE(time_field(ids[i]), after + 1);
        if (i > 0) {
            // Comparing text is enough, because fixed-width lower-case hex sorts as the numbers
            // do.
            ASSERT_LT(ids[i - 1], ids[i]);
            if (time_field(ids[i - 1]) == time_field(ids[i])) {
                same_ms_seen = true;
                EXPECT_EQ(counter_field(ids[i]), counter_field(ids[i - 1]) + 1) << ids[i - 1] << " " << ids[i];
            } else {
                EXPECT_LT(counter_field(ids[i]), std::uint64_t{1} << 41) << ids[i];
            }
        }
    }
    EXPECT_TRUE(same_ms_seen);  // 5000 ids take far less than 5000 ms
}

TEST(UuidV7, ThreadsShareOneOrderedSequence) {
    constexpr int kThreads = 4, kPerThread = 2000;
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread appends only to its own inner vector, and the outer one was sized
            // beforehand, so new_id is the only thing they contend for.
            for (int i = 0; i < kPerThread; ++i) made[static_cast<std::size_t>(t)].push_back(new_id());
        });
    for (auto& thread : threads) thread.join();
    std::set<std::string> all;
    for (const auto& ids : made) {
        for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]);
        all.insert(ids.begin(), ids.end());
    }
    // A set drops duplicates, so 8000 entries mean that no two threads got the same identifier.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace pos::crypto
