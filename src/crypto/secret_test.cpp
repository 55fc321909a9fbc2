/*
 * Checks the key file, the key slot, the token cipher and the masking against real temporary
 * folders and threads. Most cases compare complete error texts, so a changed message fails here as
 * surely as changed behaviour. Cipher tests share a fixture with one filled and one empty slot,
 * while each key file scenario gets its own folder. A fixed 32-byte key makes file contents and
 * expected faults predictable; random keys appear where only difference or failure matters.
 */
#include "crypto/secret.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/app_error.hpp"
#include "crypto/base64.hpp"
#include "crypto/digest.hpp"

namespace pos::crypto {
namespace {

namespace fs = std::filesystem;

// Owns a unique folder and deletes it with its contents when it goes out of scope, so no case sees
// a key file left by another.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "pos-key-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path key_file() const { return path_ / "pos.key"; }
    // Bare names, hidden files included, so a leftover temporary key file shows up. The order is
    // unspecified, which is harmless while one entry is expected.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
        return names;
    }

private:
    fs::path path_;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is flushed and closed on return, so the code under test sees the whole content.
void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string key_bytes(const Key& key) { return {reinterpret_cast<const char*>(key.data()), key.size()}; }

// What a call throws, as text; nothing when it returns.
template <typename F>
std::optional<std::string> thrown_text(F&& f) {
    // An exception outside the std::runtime_error family escapes and fails the test.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return std::nullopt;
}

// Returns the message of the AppError thrown and checks its kind on the way. A call that throws
// nothing is recorded as a failure, so the empty string returned then cannot pass unnoticed.
template <typename F>
std::string internal_error(F&& f) {
    try {
        f();
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::Internal);
        return e.message();
    }
    ADD_FAILURE() << "no AppError thrown";
    return {};
}

// Ten digits and the 22 letters a to v, all different, so shifted or cut key bytes would show.
const std::string kKey = std::string("0123456789abcdefghijklmnopqrstuv");  // 32 bytes
// Has to stay below kKey: objects in one source file are initialised in order of definition.
const std::string kKeyText = base64_encode(kKey);

TEST(KeyFile, ReadsTheKeyOrStopsWithTheExactText) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> error;  // none: the key kKey is read
    };
    // 31, 32 and 33 bytes all encode to 44 characters, so only the decoded length tells them
    // apart. Empty or blank content decodes to zero bytes and gets the same text.
    const std::string wrong_length = "Klíč nemá správnou délku 32 bajtů";
    // The numbers in the texts follow from the input: 32 and 120 are the character codes of the
    // space and of "x", and two keys with a line break make 44 + 1 + 44 = 89. "x" at offset 42 has
    // base64 value 49 (110001); its low two bits lie beyond the 32nd byte and must be zero.
    const Case cases[] = {
        {"canonical", kKeyText, std::nullopt},
        {"trailing line break", kKeyText + "\n", std::nullopt},
        {"spaces around", "  " + kKeyText + "  ", std::nullopt},
        {"tabs and CRLF", "\t" + kKeyText + "\r\n", std::nullopt},
        {"no-break spaces", "\u00a0" + kKeyText + "\u3000", std::nullopt},
        {"31 bytes", base64_encode(kKey.substr(1)), wrong_length},
        {"33 bytes", base64_encode(kKey + "w"), wrong_length},
        {"empty", "", wrong_length},
        {"only white space", " \n\t", wrong_length},
        {"43 characters without =", kKeyText.substr(0, 43), "Chyba dekódování klíče: invalid input length 43"},
        {"space inside", kKeyText.substr(0, 20) + " " + kKeyText.substr(21),
         "Chyba dekódování klíče: invalid symbol 32 at offset 20"},
        {"bits beyond the bytes",
         kKeyText.substr(0, 42) + "x=", "Chyba dekódování klíče: invalid last symbol 120 at offset 42"},
        {"two keys on two lines", kKeyText + "\n" + kKeyText, "Chyba dekódování klíče: invalid input length 89"},
        {"not UTF-8", "\xff" + kKeyText,
         "Nelze přečíst soubor s klíčem: the file is not UTF-8 text (invalid UTF-8 sequence at byte 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.key_file(), c.content);
        Key key{};
        auto error = thrown_text([&] { key = load_or_create_key(dir.path()); });
        // Comparing optionals catches both an unexpected throw and a missing one.
        EXPECT_EQ(error, c.error);
        if (!c.error) {
            EXPECT_EQ(key_bytes(key), kKey);
        }
        EXPECT_EQ(read_file(dir.key_file()), c.content);  // never rewritten
    }
}

TEST(KeyFile, FolderInPlaceOfTheFileCannotBeRead) {
    TempDir dir;
    // The path exists, so the loader goes to reading instead of creating; opening the folder works
    // and read() reports the error.
    fs::create_directory(dir.key_file());
    EXPECT_EQ(thrown_text([&] { load_or_create_key(dir.path()); }), "Nelze přečíst soubor s klíčem: Is a directory");
}

TEST(KeyFile, MissingFileIsCreatedOwnerOnlyWithExactlyTheKeyText) {
    // The masks run from none to one that strips all group and other rights; the file must end up
    // as 0600 under each.
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        TempDir dir;
        // The umask belongs to the whole process, so it is put back right after the call.
        mode_t old = ::umask(mask);
        Key key = load_or_create_key(dir.path());
        ::umask(old);

        std::string text = read_file(dir.key_file());
        EXPECT_EQ(text.size(), 44u);
        // 32 bytes are ten groups of three plus two bytes, hence a single padding character.
        EXPECT_EQ(text.back(), '=');
        EXPECT_EQ(base64_decode(text).bytes, key_bytes(key));
        struct stat st {};
        ASSERT_EQ(::stat(dir.key_file().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "umask " << mask;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"pos.key"});  // no temporary left

        // The next start reads the same key back.
        EXPECT_EQ(key_bytes(load_or_create_key(dir.path())), key_bytes(key));
    }
    // Separate folders must get separate keys; a constant or badly seeded key would fail here.
    TempDir a, b;
    EXPECT_NE(key_bytes(load_or_create_key(a.path())), key_bytes(load_or_create_key(b.path())));
}

TEST(KeyFile, SaveFailureNamesThePath) {
    TempDir dir;
    // The parent folder does not exist, so creating the temporary file already fails. The message
    // must still name the final path, not the temporary one.
    fs::path missing = dir.path() / "missing";
    EXPECT_EQ(thrown_text([&] { load_or_create_key(missing); }), "Nepodařilo se uložit vygenerovaný klíč do " +
                                                                     (missing / "pos.key").string() +
                                                                     ": No such file or directory");
}

TEST(KeyFile, KeyFileThatAppearedMeanwhileIsKept) {
    TempDir dir;
    write_file(dir.key_file(), kKeyText);
    // Called directly to get past the existence check in load_or_create_key, which reproduces a
    // file that appears between that check and the link.
    EXPECT_FALSE(detail::store_new_key_file(dir.key_file(), base64_encode(random_bytes(32))));
    EXPECT_EQ(read_file(dir.key_file()), kKeyText);
    // The losing call has to remove its temporary file too.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"pos.key"});

    TempDir fresh;
    EXPECT_TRUE(detail::store_new_key_file(fresh.key_file(), kKeyText));
    EXPECT_EQ(read_file(fresh.key_file()), kKeyText);
}

// Races six first starts in one folder, twenty times over. Whichever thread links its file first
// decides the key, and the other five must return that key instead of their own.
TEST(KeyFile, SimultaneousFirstStartsAllUseOneKey) {
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        constexpr int kStarts = 6;
        // Sized in advance so that each thread writes its own element without a lock; join() makes
        // the results visible here.
        std::vector<std::string> keys(kStarts);
        std::atomic<int> ready{0};
        std::vector<std::thread> starts;
        for (int i = 0; i < kStarts; ++i)
            starts.emplace_back([&, i] {
                // A simple barrier: no thread goes on until all six have arrived, which makes
                // their existence checks likely to overlap.
                ready.fetch_add(1);
                while (ready.load() < kStarts) std::this_thread::yield();
                keys[static_cast<std::size_t>(i)] = key_bytes(load_or_create_key(dir.path()));
            });
        for (auto& t : starts) t.join();
        std::string on_disk = *base64_decode(read_file(dir.key_file())).bytes;
        for (const std::string& key : keys) ASSERT_EQ(key, on_disk) << "round " << round;
        ASSERT_EQ(dir.entries(), std::vector<std::string>{"pos.key"});
    }
}

TEST(KeySlotTest, FilledOnceFromTheKeyFile) {
    TempDir dir;
    write_file(dir.key_file(), kKeyText + "\n");
    // A local slot keeps the test away from the process-wide one, which could be filled only once.
    KeySlot slot;
    EXPECT_EQ(slot.get(), nullptr);
    init_encryption_key(dir.path(), slot);
    ASSERT_NE(slot.get(), nullptr);
    EXPECT_EQ(key_bytes(*slot.get()), kKey);
    // The second call reads a valid file and fails only at the slot, which must keep its first
    // key.
    EXPECT_EQ(thrown_text([&] { init_encryption_key(dir.path(), slot); }), "Kryptografie již byla inicializována");
    EXPECT_EQ(key_bytes(*slot.get()), kKey);

    // A load that throws must leave the slot empty, not half filled.
    KeySlot failed;
    write_file(dir.key_file(), "");
    EXPECT_EQ(thrown_text([&] { init_encryption_key(dir.path(), failed); }), "Klíč nemá správnou délku 32 bajtů");
    EXPECT_EQ(failed.get(), nullptr);
}

// GoogleTest builds a new fixture for each test, so slot is always empty when SetUp fills it, and
// the other slot stays without a key for the uninitialised cases.
class TokenCipher : public testing::Test {
protected:
    void SetUp() override {
        Key key{};
        std::copy(kKey.begin(), kKey.end(), key.begin());
        slot.fill(key);
    }
    KeySlot slot;
    KeySlot empty;
};

TEST_F(TokenCipher, RoundTripsAndNeverRepeatsAText) {
    const std::string tokens[] = {"", "a", "live_abcdefghijklmnopqrstuvwxyz0123", "Příliš žluťoučký kůň 🐴",
                                  std::string(10000, 't')};
    for (const std::string& token : tokens) {
        std::string stored = encrypt_secret(token, slot);
        // Base64 length with rounding up: an empty token gives 4 * (30 / 3) = 40, and a 5-byte one
        // 4 * (35 / 3) = 44.
        EXPECT_EQ(stored.size(), 4 * ((28 + token.size() + 2) / 3)) << token.size();
        EXPECT_EQ(base64_decode(stored).bytes->size(), 28 + token.size());
        EXPECT_EQ(decrypt_secret(stored, slot), token);
        std::string again = encrypt_secret(token, slot);
        EXPECT_NE(again, stored);
        // The first 12 bytes are the nonce, which must differ even when token and key are the
        // same.
        EXPECT_NE(base64_decode(again).bytes->substr(0, 12), base64_decode(stored).bytes->substr(0, 12));
        EXPECT_EQ(decrypt_secret(again, slot), token);
    }
}

TEST_F(TokenCipher, RefusesWithTheExactTexts) {
    const std::string failed = "Decryption failed: AEAD error";
    struct Case {
        const char* name;
        std::string stored;
        std::string error;
    };
    // Lengths step through the checks: up to 12 bytes leave nothing after the nonce, 13 to 27 lack
    // a whole tag, and 28 random bytes have one that does not match. In the white space row a
    // 1-byte token seals to 29 bytes, or 40 characters, and the leading space makes 41.
    const Case cases[] = {
        {"not base64", "not base64!", "Base64 decode failed: invalid input length 11"},
        {"white space", " " + encrypt_secret("x", slot), "Base64 decode failed: invalid input length 41"},
        {"nothing", "", "Invalid ciphertext length"},
        {"1 byte", base64_encode("n"), "Invalid ciphertext length"},
        {"12 bytes", base64_encode(random_bytes(12)), "Invalid ciphertext length"},
        {"13 bytes", base64_encode(random_bytes(13)), failed},
        {"20 bytes", base64_encode(random_bytes(20)), failed},
        {"27 bytes", base64_encode(random_bytes(27)), failed},
        {"28 random bytes", base64_encode(random_bytes(28)), failed},
        {"not UTF-8 inside", encrypt_secret("ok\xc3", slot),
         "Invalid UTF-8 in decrypted data: incomplete UTF-8 sequence at byte 2"},
        {"surrogate inside", encrypt_secret("\xed\xa0\x80", slot),
         "Invalid UTF-8 in decrypted data: invalid UTF-8 sequence at byte 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(internal_error([&] { decrypt_secret(c.stored, slot); }), c.error) << c.name;

    // Without a key: the text's form is checked first, then the key.
    const std::string uninitialised = "Kryptografie nebyla inicializována";
    EXPECT_EQ(internal_error([&] { encrypt_secret("token", empty); }), uninitialised);
    EXPECT_EQ(internal_error([&] { decrypt_secret(encrypt_secret("token", slot), empty); }), uninitialised);
    // 13 bytes pass the first length check, and the key is looked up before the tag length is
    // examined, so the missing key is what gets reported.
    EXPECT_EQ(internal_error([&] { decrypt_secret(base64_encode(random_bytes(13)), empty); }), uninitialised);
    EXPECT_EQ(internal_error([&] { decrypt_secret(base64_encode("short"), empty); }), "Invalid ciphertext length");
    EXPECT_EQ(internal_error([&] { decrypt_secret("%%%%", empty); }),
              "Base64 decode failed: invalid symbol 37 at offset 0");
}

TEST_F(TokenCipher, AnyAlteredByteOrAnotherKeyFails) {
    // 15 token bytes seal to 43: nonce at 0 to 11, ciphertext at 12 to 26, tag at 27 to 42. The
    // loop therefore alters all three parts.
    const std::string sealed = *base64_decode(encrypt_secret("test_0123456789", slot)).bytes;
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        // Flips the lowest and then the highest bit, 86 altered texts in total.
        for (unsigned char flip : {0x01, 0x80}) {
            std::string altered = sealed;
            altered[i] = static_cast<char>(altered[i] ^ flip);
            EXPECT_EQ(internal_error([&] { decrypt_secret(base64_encode(altered), slot); }),
                      "Decryption failed: AEAD error")
                << "byte " << i;
        }
    }
    // Cut or lengthened texts fail as well.
    EXPECT_EQ(internal_error([&] { decrypt_secret(base64_encode(sealed.substr(0, sealed.size() - 1)), slot); }),
              "Decryption failed: AEAD error");
    // The extra byte shifts the split: the first tag byte now counts as ciphertext and "x" ends
    // the tag.
    EXPECT_EQ(internal_error([&] { decrypt_secret(base64_encode(sealed + "x"), slot); }),
              "Decryption failed: AEAD error");

    KeySlot other;
    Key key{};
    fill_random(key);
    other.fill(key);
    EXPECT_EQ(internal_error([&] { decrypt_secret(base64_encode(sealed), other); }), "Decryption failed: AEAD error");
}

TEST(MaskToken, ShowsOnlyTheLastFourBytes) {
    struct Case {
        std::string token;
        std::string mask;
    };
    // Rows turn on where the cut lands. "x€€" has 7 bytes, so the cut at 3 falls on the last byte
    // of the first € and moves to 4; "žžž" has 6, and its cut at 2 is already a boundary.
    const Case cases[] = {
        {"", ""},
        {"a", "a"},
        {"abcd", "abcd"},
        {"abcde", "•bcde"},
        {"12345678", "••••5678"},
        {"live_abcdefgh1234", "•••••••••••••1234"},
        {"€", "€"},            // 3 bytes: whole
        {"x€", "x€"},          // 4 bytes: whole
        {"heslo€", "••••o€"},  // cut on a character boundary
        {"€abcd", "•••abcd"},  // bytes are counted, not characters
        {"ab€cd", "•••••cd"},  // cut inside € moves past it
        {"x€€", "••••€"},
        {"€€", "•••€"},
        {"žžž", "••žž"},
    };
    for (const Case& c : cases) EXPECT_EQ(mask_token(c.token), c.mask) << c.token;
    // The settings updates recognise a masked text by its first character.
    for (std::string token : {"abcde", "€€", "ab€cd", "žžž"}) EXPECT_TRUE(mask_token(token).starts_with("•")) << token;
}

}  // namespace
}  // namespace pos::crypto
