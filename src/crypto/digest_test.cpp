#include "crypto/digest.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pos::crypto {
namespace {

TEST(Digest, KnownVectors) {
    EXPECT_EQ(sha384_hex("abc"),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(sha384_hex(""),
              "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b");
    EXPECT_EQ(sha384("abc").size(), 48u);
    EXPECT_EQ(to_hex(sha384("abc")), sha384_hex("abc"));
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Digest, HmacSha256Vectors) {
    struct Case {
        std::string key;
        std::string data;
        const char* hex;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"", "abc", "fd7adb152c05ef80dccf50a1fa4c05d5a3ec6da95575fc312ae7c5d091836351"},
        // A key longer than the block is hashed first.
        {std::string(100, 'k'), "", "d46761768ee3c864fc76c08b3d73c8092853ae3fefa01b990963dfa2d56e7334"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hmac_sha256_hex(c.key, c.data), c.hex);
        EXPECT_EQ(to_hex(hmac_sha256(c.key, c.data)), c.hex);
    }
}

TEST(Digest, HexRandomAndComparison) {
    EXPECT_EQ(to_hex(std::string("\x00\x0f\xf0\xff", 4)), "000ff0ff");
    EXPECT_EQ(to_hex(""), "");

    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string bytes = random_bytes(16);
        ASSERT_EQ(bytes.size(), 16u);
        seen.insert(bytes);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(random_bytes(0), "");

    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"token", "token", true},
        {"token", "tokem", false},
        {"token", "Token", false},
        {"token", "token ", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(constant_time_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace pos::crypto
