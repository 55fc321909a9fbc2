/*
 * Loads or creates the installation key, keeps it in a write-once slot, and uses it to encrypt and
 * decrypt tokens; it also masks tokens for display. At start-up init_encryption_key gets the key
 * from load_or_create_key, which reads the key file or writes a new one, and puts it in a KeySlot.
 * encrypt_secret and decrypt_secret fetch the key from the slot on every call, so both throw until
 * it is filled. Key file problems surface as std::runtime_error, cipher problems as
 * AppError::internal.
 */
#include "crypto/secret.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "base/app_error.hpp"
#include "crypto/base64.hpp"
#include "crypto/digest.hpp"

namespace pos::crypto {
namespace {

constexpr const char* kKeyFileName = "pos.key";
// The default IV length of EVP_aes_256_gcm, which is why neither init call sets one. Another size
// would also make tokens already stored unreadable.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// GCM's plaintext limit (NIST SP 800-38D): 2^39 - 256 bits.
constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;
// OpenSSL says only "it failed"; a tag mismatch, a short input and a wrong key look alike.
constexpr const char* kCipherFault = "AEAD error";

constexpr const char* kNotInitialised = "Kryptografie nebyla inicializována";

[[noreturn]] void fail_internal(std::string text) { throw AppError::internal(std::move(text)); }

// Copied into a string at once, because strerror may return a buffer that a later call overwrites.
std::string os_error(int err) { return std::strerror(err); }

// Where `text` stops being UTF-8 (overlong forms, surrogates and values past U+10FFFF count
// as invalid), or nothing when it is valid.
std::optional<std::string> utf8_fault(std::string_view text) {
    // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative and miss
    // every range below.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // 0xC0 and 0xC1 are left out because they could only start overlong forms of values
            // below 0x80.
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // E0 80..9F would encode values below 0x800, which fit in two bytes.
            if (c == 0xE0) lo = 0xA0;
            // ED A0 80 would be U+D800, the first surrogate.
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            // F4 90 80 80 would be U+110000, one past the last code point.
            if (c == 0xF4) hi = 0x8F;
        } else {
            return fmt::format("invalid UTF-8 sequence at byte {}", i);
        }
        for (std::size_t k = 1; k < len; ++k) {
            // The position reported is that of the lead byte: "ok" followed by a lone C3 gives
            // byte 2.
            if (i + k >= n) return fmt::format("incomplete UTF-8 sequence at byte {}", i);
            unsigned char b = s[i + k];
            bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
            if (!ok) return fmt::format("invalid UTF-8 sequence at byte {}", i);
        }
        i += len;
    }
    return std::nullopt;
}

// Zero-width characters such as U+FEFF are not in the set, so a byte order mark survives trim and
// reaches the base64 decoder.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the character starting at `i` of valid UTF-8 text and returns its length.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& out) {
    // No bounds check, so the text must have passed utf8_fault. The inner cast stops a negative
    // char from being sign-extended into char32_t.
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
    char32_t c = b(0);
    if (c < 0x80) return out = c, 1;
    // For C2 A0: 0x02 << 6 | 0x20 = 0xA0, the no-break space, length 2.
    if (c < 0xE0) return out = (c & 0x1F) << 6 | (b(1) & 0x3F), 2;
    if (c < 0xF0) return out = (c & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F), 3;
    return out = (c & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F), 4;
}

// White space (Unicode's) removed at both ends of valid UTF-8 text.
std::string_view trim(std::string_view text) {
    char32_t c = 0;
    while (!text.empty()) {
        std::size_t len = decode_at(text, 0, c);
        if (!is_unicode_space(c)) break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        // Steps back over continuation bytes to the lead byte; for a trailing U+3000 (E3 80 80) it
        // moves back two bytes, and all three are removed.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        decode_at(text, start, c);
        if (!is_unicode_space(c)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

[[noreturn]] void fail_read(const std::string& description) {
    throw std::runtime_error("Nelze přečíst soubor s klíčem: " + description);
}

// The error number is a parameter because clean-up calls made before this one may change errno.
[[noreturn]] void fail_save(const std::filesystem::path& path, int err) {
    throw std::runtime_error("Nepodařilo se uložit vygenerovaný klíč do " + path.string() + ": " + os_error(err));
}

// The checks run in a fixed order that decides which message appears: UTF-8, base64, then length.
// UTF-8 must come first, since trim decodes without bounds checks.
Key read_key_file(const std::filesystem::path& path) {
    // Opening a folder read-only succeeds; it is the read() below that then fails.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_read(os_error(errno));
    std::string content;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since close() may overwrite errno.
            int err = errno;
            ::close(fd);
            fail_read(os_error(err));
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (auto fault = utf8_fault(content)) fail_read("the file is not UTF-8 text (" + *fault + ")");

    Base64Decoded decoded = base64_decode(trim(content));
    if (!decoded.bytes) throw std::runtime_error("Chyba dekódování klíče: " + decoded.fault);
    Key key{};
    // Guards the memcpy, which would otherwise read past a short result or drop the end of a long
    // one.
    if (decoded.bytes->size() != key.size()) throw std::runtime_error("Klíč nemá správnou délku 32 bajtů");
    std::memcpy(key.data(), decoded.bytes->data(), key.size());
    return key;
}

// write() may accept only part of the data, so the loop continues with the remainder. On false,
// errno still holds the cause for the caller.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes the new directory entry durable; a failure here does not undo a written key.
void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Runs EVP_{En,De}cryptUpdate over `in` in pieces that fit its int length.
template <typename Update>
bool update_all(EVP_CIPHER_CTX* ctx, Update update, std::string_view in, std::string& out) {
    // GCM output is as long as its input. Empty input skips the loop, and the tag is still
    // computed or checked by the caller's final call.
    out.resize(in.size());
    std::size_t done = 0;
    while (done < in.size()) {
        // With a 32-bit int a piece is at most 1073741823 bytes, so 3 GiB takes four calls, the
        // last one for 3 bytes.
        int chunk = static_cast<int>(std::min<std::size_t>(in.size() - done, INT_MAX / 2));
        int written = 0;
        if (update(ctx, reinterpret_cast<unsigned char*>(out.data() + done), &written,
                   reinterpret_cast<const unsigned char*>(in.data() + done), chunk) != 1)
            return false;
        if (written != chunk) return false;  // GCM is a stream mode: it writes what it is given
        done += static_cast<std::size_t>(chunk);
    }
    return true;
}

}  // namespace

// The exchange lets exactly one caller go from Empty to Filling and write key_. A second caller
// gets false even while the first is still copying.
bool KeySlot::fill(const Key& key) {
    int expected = Empty;
    if (!state_.compare_exchange_strong(expected, Filling, std::memory_order_acq_rel)) return false;
    key_ = key;
    // Pairs with the acquire load in get(): a reader that sees Full also sees every key byte.
    state_.store(Full, std::memory_order_release);
    return true;
}

// A slot still being filled reads as empty. The pointer stays valid as long as the slot does, and
// nothing changes the key after Full.
const Key* KeySlot::get() const { return state_.load(std::memory_order_acquire) == Full ? &key_ : nullptr; }

KeySlot& encryption_key() {
    static KeySlot slot;
    return slot;
}

namespace detail {

bool store_new_key_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent path. The temporary must sit in the target's folder
    // because neither link() nor a rename crosses file systems.
    if (folder.empty()) folder = ".";
    std::string temp = (folder / ".pos.key.XXXXXX").string();
    // mkostemp creates the file exclusively (O_EXCL) with mode 0600.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) fail_save(path, errno);
    // The argument is evaluated before close() and unlink() can change errno.
    auto give_up = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        fail_save(path, err);
    };
    // The mode given at creation is subject to the umask; fchmod() is not.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) give_up(errno);
    if (!write_all(fd, text)) give_up(errno);
    // The content is flushed before the file gets its final name, so the name should not outlive a
    // crash without its text.
    if (::fsync(fd) != 0) give_up(errno);
    int closed = ::close(fd);
    // Marks the descriptor as gone, so give_up does not close a number that another thread may
    // have reused.
    fd = -1;
    if (closed != 0) give_up(errno);

    // link() never replaces an existing entry, so a key file written meanwhile by another
    // start survives and is the one used. File systems without hard links get the same
    // guarantee from renameat2(RENAME_NOREPLACE).
    int rc = ::link(temp.c_str(), path.c_str());
    if (rc != 0 && errno != EEXIST) rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (rc != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        // The race was lost: the caller must read the file that won.
        if (err == EEXIST) return false;
        fail_save(path, err);
    }
    ::unlink(temp.c_str());  // after link(); after a rename it is gone already
    sync_folder(folder);
    return true;
}

}  // namespace detail

Key load_or_create_key(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kKeyFileName;
    struct stat st {};
    // Only a shortcut. A file that appears after this check is still detected by
    // store_new_key_file.
    if (::stat(path.c_str(), &st) == 0) return read_key_file(path);

    Key key{};
    fill_random(key);
    const std::string text = base64_encode({reinterpret_cast<const char*>(key.data()), key.size()});
    // The new key must be dropped here, or tokens encrypted with it could not be read after the
    // next start.
    if (!detail::store_new_key_file(path, text)) return read_key_file(path);
    return key;
}

// A failed load throws before fill, leaving the slot empty. A second call still reads or creates
// the file before it throws, and the first key stays.
void init_encryption_key(const std::filesystem::path& folder, KeySlot& slot) {
    Key key = load_or_create_key(folder);
    if (!slot.fill(key)) throw std::runtime_error("Kryptografie již byla inicializována");
}

std::string encrypt_secret(std::string_view token, const KeySlot& slot) {
    const Key* key = slot.get();
    if (key == nullptr) fail_internal(kNotInitialised);
    if (token.size() > kMaxPlaintext) fail_internal(std::string("Encryption failed: ") + kCipherFault);

    // Reusing a nonce under the same key would break GCM's secrecy and its authentication.
    std::string nonce = random_bytes(kNonceSize);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string ciphertext;
    // The final call emits no bytes in GCM, so this buffer merely serves as its output pointer;
    // the tag is fetched afterwards, as it exists only then.
    unsigned char tag[kTagSize];
    int final_length = 0;
    if (!ctx ||
        EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key->data(),
                            reinterpret_cast<const unsigned char*>(nonce.data()), nullptr) != 1 ||
        !update_all(ctx.get(), EVP_EncryptUpdate, token, ciphertext) ||
        EVP_EncryptFinal_ex(ctx.get(), tag, &final_length) != 1 || final_length != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
        fail_internal(std::string("Encryption failed: ") + kCipherFault);

    std::string sealed;
    // A 5-byte token gives 12 + 5 + 16 = 33 bytes, which become 44 base64 characters.
    sealed.reserve(kNonceSize + ciphertext.size() + kTagSize);
    sealed += nonce;
    sealed += ciphertext;
    sealed.append(reinterpret_cast<const char*>(tag), kTagSize);
    return base64_encode(sealed);
}

std::string decrypt_secret(std::string_view stored, const KeySlot& slot) {
    Base64Decoded decoded = base64_decode(stored);
    if (!decoded.bytes) fail_internal("Base64 decode failed: " + decoded.fault);
    // A view into decoded, which therefore has to live until the end of the function.
    const std::string_view sealed = *decoded.bytes;
    if (sealed.size() <= kNonceSize) fail_internal("Invalid ciphertext length");
    const Key* key = slot.get();
    if (key == nullptr) fail_internal(kNotInitialised);

    const std::string decryption_failed = std::string("Decryption failed: ") + kCipherFault;
    std::string_view rest = sealed.substr(kNonceSize);
    // Without this check the subtraction below would wrap around: 20 stored bytes leave 8 after
    // the nonce, fewer than a tag. Exactly 28 bytes is the sealed form of an empty token.
    if (rest.size() < kTagSize) fail_internal(decryption_failed);
    std::string_view ciphertext = rest.substr(0, rest.size() - kTagSize);
    std::string tag(rest.substr(rest.size() - kTagSize));

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // Holds unauthenticated data until the final call accepts the tag; on failure the throw keeps
    // it from the caller.
    std::string plain;
    unsigned char final_block[16];
    int final_length = 0;
    // OpenSSL checks the tag in constant time inside EVP_DecryptFinal_ex.
    if (!ctx ||
        EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key->data(),
                            reinterpret_cast<const unsigned char*>(sealed.data()), nullptr) != 1 ||
        !update_all(ctx.get(), EVP_DecryptUpdate, ciphertext, plain) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), final_block, &final_length) != 1 || final_length != 0)
        fail_internal(decryption_failed);

    // encrypt_secret takes any bytes, so a token that is not UTF-8 can be stored but is refused
    // here.
    if (auto fault = utf8_fault(plain)) fail_internal("Invalid UTF-8 in decrypted data: " + *fault);
    return plain;
}

std::string mask_token(std::string_view token) {
    // "ab€cd" has 7 bytes, so the cut starts at 3, inside the €, and moves to 5: five bullets,
    // then "cd".
    std::size_t cut = token.size() > 4 ? token.size() - 4 : 0;
    // Never split a character; moving forward keeps at most four bytes in view and a leading "•".
    while (cut > 0 && cut < token.size() && (static_cast<unsigned char>(token[cut]) & 0xC0) == 0x80) ++cut;
    std::string out;
    // Each bullet takes three bytes in UTF-8.
    out.reserve(cut * 3 + token.size() - cut);
    for (std::size_t i = 0; i < cut; ++i) out += "•";
    out += token.substr(cut);
    return out;
}

}  // namespace pos::crypto
