#include "users/pin.hpp"

#include <cctype>
#include <ostream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/app_error.hpp"

namespace pos::users {
namespace {

struct PinCase {
    const char* what;
    std::string pin;
    std::string stored;
    bool matches;
};

// Hashes published with other bcrypt implementations (pyca/bcrypt, jBCrypt, PHP's manual),
// at low costs so the table stays quick.
const std::string b_kk4 = "$2b$04$cVWp4XaNU8a4v1uMRum2SO026BWLIoQMD/TXg5uZV.0P.uO8m3YEm";
const std::string a_empty = "$2a$06$DCq7YPn5Rq63x1Lad4cll.TV4S6ytwfsfvkgY8jIucDrjc8deX1s.";
const std::string a_abc = "$2a$06$If6bvum7DFjUnE9p2uDeDu0YHzrHM6tf.iqN8.yx.jNN1ILEf7h0i";
const std::string y_rasmus = "$2y$10$.vGA1O9wmRjrwAVXD98HNOgsNpDczlqm3Jq7KnEd1rVAGv3Fykk1a";
// "2468" at the highest cost still checked and at the first one refused (made with libxcrypt).
const std::string b_cost14 = "$2b$14$Talmeno.register.salt.OtkKRHoJ0cg8Eer1R69mdRvIW9lDWpa";
const std::string b_cost15 = "$2b$15$Talmeno.register.salt.fItoqUckQZp2QzsHftN9UOyB99hJ/9.";

// Readable test names: the case's description, letters and digits only.
std::string label(std::string_view what) {
    std::string out;
    for (char c : what) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}
void PrintTo(const PinCase& c, std::ostream* os) { *os << label(c.what); }

class VerifyPin : public testing::TestWithParam<PinCase> {};

TEST_P(VerifyPin, Decides) {
    const auto& c = GetParam();
    EXPECT_EQ(verify_pin(c.pin, c.stored), c.matches) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VerifyPin,
    testing::Values(
        PinCase{"2b from another tool", "Kk4DQuMMfZL9o", b_kk4, true},
        PinCase{"2b, wrong PIN", "Kk4DQuMMfZL9O", b_kk4, false},
        PinCase{"2b, PIN that is a prefix", "Kk4DQuMMfZL9", b_kk4, false},
        PinCase{"2a from another tool", "abc", a_abc, true}, PinCase{"2a, wrong PIN", "abd", a_abc, false},
        PinCase{"2a of the empty PIN", "", a_empty, true}, PinCase{"2a of the empty PIN, any PIN", "0", a_empty, false},
        PinCase{"2y from another tool", "rasmuslerdorf", y_rasmus, true},
        PinCase{"2y, wrong PIN", "rasmuslerdorF", y_rasmus, false},
        PinCase{"2b cut short", "Kk4DQuMMfZL9o", b_kk4.substr(0, 59), false},
        PinCase{"2b prefix alone", "Kk4DQuMMfZL9o", "$2b$", false},
        PinCase{"letters for the cost", "Kk4DQuMMfZL9o", "$2b$xx" + b_kk4.substr(6), false},
        PinCase{"cost below 4", "Kk4DQuMMfZL9o", "$2b$03" + b_kk4.substr(6), false},
        PinCase{"cost above 31", "Kk4DQuMMfZL9o", "$2b$32" + b_kk4.substr(6), false},
        PinCase{"cost 14 still checked", "2468", b_cost14, true},
        PinCase{"cost 15 refused though the PIN is right", "2468", b_cost15, false},
        PinCase{"cost 31 refused without the work", "Kk4DQuMMfZL9o", "$2b$31" + b_kk4.substr(6), false},
        PinCase{"character outside the alphabet", "Kk4DQuMMfZL9o", b_kk4.substr(0, 40) + "!" + b_kk4.substr(41), false},
        PinCase{"one text too long", "Kk4DQuMMfZL9o", b_kk4 + "x", false},
        PinCase{"2b text given as the PIN", b_kk4, b_kk4, false},
        PinCase{"PIN with a NUL byte", std::string("Kk4DQuMMfZL9o\0x", 15), b_kk4, false},
        PinCase{"2x is plain text: the whole text matches", "$2x$04$cVWp4XaNU8a4v1uMRum2SO",
                "$2x$04$cVWp4XaNU8a4v1uMRum2SO", true},
        PinCase{"2x is plain text: its PIN does not", "Kk4DQuMMfZL9o", "$2x" + b_kk4.substr(3), false},
        PinCase{"3 bytes are plain text", "$2b", "$2b", true}, PinCase{"3 bytes, other PIN", "$2", "$2b", false},
        PinCase{"clear PIN, equal", "1234", "1234", true}, PinCase{"clear PIN, other bytes", "1235", "1234", false},
        PinCase{"clear PIN, longer", "12345", "1234", false}, PinCase{"clear PIN, shorter", "123", "1234", false},
        PinCase{"clear empty PIN", "", "", true},
        PinCase{"clear PIN with a NUL byte", std::string("1\0002", 3), std::string("1\0002", 3), true},
        PinCase{"clear PIN stops nowhere at NUL", std::string("1", 1), std::string("1\0002", 3), false}));

TEST(VerifyPin, ATooCostlyStoredHashIsLoggedWithoutTheHash) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(verify_pin("2468", b_cost15));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[WARN]"), std::string::npos) << out;
    EXPECT_NE(out.find("15"), std::string::npos) << out;
    EXPECT_EQ(out.find(b_cost15.substr(7)), std::string::npos) << out;
    // A text merely malformed is no news for the log.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(verify_pin("Kk4DQuMMfZL9o", b_kk4.substr(0, 59)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(HashPin, MakesFresh2bCost12TextsThatVerify) {
    const std::regex form(R"(^\$2b\$12\$[./A-Za-z0-9]{53}$)");
    // Beyond 72 bytes bcrypt ignores the rest: both PINs share their first 72.
    const std::string long_pin(72, '7');
    std::string first = hash_pin(long_pin + "a");
    std::string second = hash_pin(long_pin + "a");
    for (const auto& stored : {first, second}) {
        EXPECT_EQ(stored.size(), 60u);
        EXPECT_TRUE(std::regex_match(stored, form)) << stored;
    }
    EXPECT_NE(first, second);
    EXPECT_TRUE(verify_pin(long_pin + "a", first));
    EXPECT_TRUE(verify_pin(long_pin + "b", second));
    EXPECT_FALSE(verify_pin(std::string(71, '7'), first));
}

TEST(HashPin, EmptyPinIsHashedLikeAnyOther) {
    std::string stored = hash_pin("");
    EXPECT_TRUE(is_bcrypt_text(stored));
    EXPECT_TRUE(verify_pin("", stored));
    EXPECT_FALSE(verify_pin(" ", stored));
}

TEST(HashPin, RefusesAPinTheHashWouldCutShort) {
    try {
        hash_pin(std::string("12\0003", 4));
        FAIL() << "hashed";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::Db);
        EXPECT_EQ(e.message(), "encountered unexpected or invalid data: Chyba hashování PINu: PIN obsahuje znak NUL");
    }
}

}  // namespace
}  // namespace pos::users
