#include "crypto/base64.hpp"

#include <gtest/gtest.h>

#include <string>

#include "crypto/digest.hpp"

namespace pos::crypto {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
        {"\xfb\xff", "+/8="},
        {std::string("\0\0\0", 3), "AAAA"},
        {std::string("\0", 1), "AA=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        Base64Decoded decoded = base64_decode(c.text);
        ASSERT_TRUE(decoded.bytes) << c.text << ": " << decoded.fault;
        EXPECT_EQ(*decoded.bytes, c.bytes) << c.text;
    }
}

TEST(Base64, RoundTripsEveryByteAndLength) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (std::size_t length = 0; length <= all.size(); ++length) {
        std::string bytes = all.substr(all.size() - length);
        Base64Decoded decoded = base64_decode(base64_encode(bytes));
        ASSERT_TRUE(decoded.bytes) << length;
        ASSERT_EQ(*decoded.bytes, bytes) << length;
    }
    std::string random = random_bytes(1000);
    EXPECT_EQ(base64_decode(base64_encode(random)).bytes, random);
}

TEST(Base64, RefusesEveryNonCanonicalText) {
    struct Case {
        const char* text;
        const char* fault;
    };
    const Case cases[] = {
        {"Zg", "invalid input length 2"},
        {"Zg=", "invalid input length 3"},
        {"Zm9vY", "invalid input length 5"},
        {"Zm9v\n", "invalid input length 5"},
        {" Zm9v   ", "invalid symbol 32 at offset 0"},
        {"Zm\n9", "invalid symbol 10 at offset 2"},
        {"Zm-9", "invalid symbol 45 at offset 2"},  // URL-safe alphabet
        {"Zm_9", "invalid symbol 95 at offset 2"},
        {"Zm9\xc3", "invalid symbol 195 at offset 3"},
        {"Zh==", "invalid last symbol 104 at offset 1"},  // bits beyond the one byte
        {"Zm9=", "invalid last symbol 57 at offset 2"},   // bits beyond the two bytes
        {"Z===", "invalid padding at offset 1"},
        {"====", "invalid padding at offset 0"},
        {"Zg==Zg==", "invalid padding at offset 2"},
        {"Zm9v====", "invalid padding at offset 4"},
        {"Zm9vYg=A", "invalid padding at offset 6"},
        {"Zm=v", "invalid padding at offset 2"},
    };
    for (const Case& c : cases) {
        Base64Decoded decoded = base64_decode(c.text);
        EXPECT_FALSE(decoded.bytes) << c.text;
        EXPECT_EQ(decoded.fault, c.fault) << c.text;
    }
}

}  // namespace
}  // namespace pos::crypto
