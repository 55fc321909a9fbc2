#include "users/pin.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <crypt.h>
#include <openssl/crypto.h>

#include "base/logging.hpp"
#include "db/error.hpp"

namespace pos::users {

namespace {

constexpr std::string_view kLogTarget = "talmeno_pos_lib::users";

constexpr std::string_view bcrypt_alphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t bcrypt_length = 60;   // "$2b$12$" + 22 salt + 31 digest
constexpr std::size_t setting_length = 29;  // everything but the digest
constexpr std::size_t digest_bytes = 23;

int alphabet_index(char c) {
    auto pos = bcrypt_alphabet.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// bcrypt's own base-64: 31 characters carry the 23 digest bytes (the last character only
// its top bits), so two texts that differ in the unused bits still hold the same digest.
bool decode_digest(std::string_view text, std::array<unsigned char, digest_bytes>& out) {
    std::size_t produced = 0;
    for (std::size_t i = 0; i < text.size() && produced < digest_bytes; i += 4) {
        int c[4] = {0, 0, 0, 0};
        std::size_t n = std::min<std::size_t>(4, text.size() - i);
        for (std::size_t k = 0; k < n; ++k) {
            c[k] = alphabet_index(text[i + k]);
            if (c[k] < 0) return false;
        }
        unsigned char bytes[3] = {static_cast<unsigned char>((c[0] << 2) | (c[1] >> 4)),
                                  static_cast<unsigned char>(((c[1] & 0x0f) << 4) | (c[2] >> 2)),
                                  static_cast<unsigned char>(((c[2] & 0x03) << 6) | c[3])};
        std::size_t usable = n == 4 ? 3 : n - 1;
        for (std::size_t k = 0; k < usable && produced < digest_bytes; ++k) out[produced++] = bytes[k];
    }
    return produced == digest_bytes;
}

// The stored text in bcrypt's 60-character form with a cost of 4 to max_stored_pin_cost.
// bcrypt itself goes up to 31, but each step doubles the work: a restored or edited row at
// such a cost would hold a worker for hours or days at every login of that user.
bool well_formed(std::string_view stored) {
    if (stored.size() != bcrypt_length || stored[6] != '$') return false;
    char tens = stored[4], ones = stored[5];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return false;
    int cost = (tens - '0') * 10 + (ones - '0');
    if (cost < 4) return false;
    for (std::size_t i = 7; i < bcrypt_length; ++i)
        if (alphabet_index(stored[i]) < 0) return false;
    if (cost > max_stored_pin_cost) {
        // The hash stays out of the log; its cost alone tells the operator what is wrong.
        logging::warn(kLogTarget, "Uložený hash PINu má cenu {} (nejvýše {}); přihlášení se odmítá.", cost,
                      max_stored_pin_cost);
        return false;
    }
    return true;
}

struct CryptArea {
    CryptArea() : data(std::make_unique<crypt_data>()) {}  // value-initialised: all zero
    ~CryptArea() { OPENSSL_cleanse(data.get(), sizeof(crypt_data)); }
    std::unique_ptr<crypt_data> data;
};

[[noreturn]] void hashing_failed(const std::string& reason) {
    throw db::invalid_data("Chyba hashování PINu: " + reason);
}

}  // namespace

bool is_bcrypt_text(std::string_view stored) {
    if (stored.size() < 4) return false;
    auto prefix = stored.substr(0, 4);
    return prefix == "$2b$" || prefix == "$2a$" || prefix == "$2y$";
}

std::string hash_pin(std::string_view pin) {
    // The C interface ends a passphrase at its first NUL; hashing a shorter PIN than the
    // one given would let every PIN with the same beginning log in.
    if (pin.find('\0') != std::string_view::npos) hashing_failed("PIN obsahuje znak NUL");
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    errno = 0;
    // No random bytes given: libxcrypt draws the 16-byte salt from the system's source.
    if (crypt_gensalt_rn("$2b$", pin_cost, nullptr, 0, setting, sizeof setting) == nullptr || setting[0] == '*')
        hashing_failed(std::strerror(errno != 0 ? errno : EINVAL));
    CryptArea area;
    std::string phrase(pin);
    errno = 0;
    const char* out = crypt_rn(phrase.c_str(), setting, area.data.get(), sizeof(crypt_data));
    OPENSSL_cleanse(phrase.data(), phrase.size());
    if (out == nullptr || out[0] == '*') hashing_failed(std::strerror(errno != 0 ? errno : EINVAL));
    std::string stored(out);
    if (stored.size() != bcrypt_length) hashing_failed("neočekávaný tvar hashe");
    return stored;
}

bool verify_pin(std::string_view pin, std::string_view stored) {
    if (!is_bcrypt_text(stored)) {
        // Lengths are not secret enough to hide; the bytes are.
        return pin.size() == stored.size() && CRYPTO_memcmp(pin.data(), stored.data(), pin.size()) == 0;
    }
    if (!well_formed(stored) || pin.find('\0') != std::string_view::npos) return false;
    std::array<unsigned char, digest_bytes> expected{}, computed{};
    if (!decode_digest(stored.substr(setting_length), expected)) return false;
    std::string setting(stored.substr(0, setting_length));
    std::string phrase(pin);
    CryptArea area;
    const char* out = crypt_rn(phrase.c_str(), setting.c_str(), area.data.get(), sizeof(crypt_data));
    OPENSSL_cleanse(phrase.data(), phrase.size());
    if (out == nullptr || out[0] == '*') return false;
    std::string_view result(out);
    if (result.size() != bcrypt_length || !decode_digest(result.substr(setting_length), computed)) return false;
    return CRYPTO_memcmp(expected.data(), computed.data(), digest_bytes) == 0;
}

}  // namespace pos::users
