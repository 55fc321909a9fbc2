#pragma once
// The installation key and the cipher of stored API tokens.
//
// Key file pos.key: the 32 key bytes as 44 characters of padded standard base64, nothing
// else, owner read/write only. Written once, at the first start; read at every start, with
// white space at either end ignored and canonical base64 required.
//
// Stored token: base64 of nonce (12 bytes) || AES-256-GCM ciphertext || tag (16 bytes), no
// associated data, a fresh random nonce per encryption. A token of n bytes takes 28 + n bytes.
//
// Failures are reported with their texts as the operator and the logs see them:
// init_encryption_key throws std::runtime_error (start-up prints what() and stops);
// encrypt_secret and decrypt_secret throw AppError::internal (message() is the text).
#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace pos::crypto {

using Key = std::array<unsigned char, 32>;

// A key that is filled once and then only read, without a lock.
class KeySlot {
public:
    // False when the slot was filled already (the key given is then ignored).
    bool fill(const Key& key);
    // The key, or nullptr while the slot is empty.
    const Key* get() const;

private:
    enum State { Empty, Filling, Full };
    std::atomic<int> state_{Empty};
    Key key_{};
};

// The process-wide slot that init_encryption_key fills and the cipher reads by default.
KeySlot& encryption_key();

// Reads pos.key in `folder`, or makes a new key and writes the file when there is none, and
// fills `slot` with it. Throws std::runtime_error with the exact text of the failure.
void init_encryption_key(const std::filesystem::path& folder, KeySlot& slot = encryption_key());

// The key of pos.key in `folder`, made and written first when the file is missing. When
// another process writes the file at the same moment, its key is the one read and used.
// Throws std::runtime_error like init_encryption_key; fills no slot.
Key load_or_create_key(const std::filesystem::path& folder);

// Stored-token text of `token`. Throws AppError::internal.
std::string encrypt_secret(std::string_view token, const KeySlot& slot = encryption_key());
// The token of a stored-token text. Throws AppError::internal.
std::string decrypt_secret(std::string_view stored, const KeySlot& slot = encryption_key());

// "•" for every byte but the last four, then those four; four bytes or fewer are shown whole.
// Bytes are counted, not characters. When the cut falls inside a multi-byte UTF-8 character it
// moves forward past that character, which is then masked too (one "•" per byte), so never more
// than four bytes show and a token longer than four bytes always masks to a text starting "•".
std::string mask_token(std::string_view token);

namespace detail {
// Puts a key file holding `text` at `path` without ever replacing an existing one (a temporary
// file beside it, written and flushed, then linked into place). False when a file was already
// there; throws std::runtime_error with the save-failure text otherwise.
bool store_new_key_file(const std::filesystem::path& path, std::string_view text);
}  // namespace detail

}  // namespace pos::crypto
