#pragma once
// The audit trail in audit.db: one table, audit_logs, each entry chained to the one before
// by an HMAC-SHA256 over its content and the previous entry's hash.
//
// The chain key is the machine identifier followed by a 32-byte installation secret. The
// secret is made from the secure random source when the trail is first opened and kept in
// `audit.key` beside audit.db (hex text, readable by its owner only); every writer and every
// verifier reads it from there. A trail copied elsewhere therefore verifies only together
// with its own key file and on its own machine.
//
// Appends are serialised across every connection to the file (the pool's, the crash
// handler's, another process's): the latest entry is read and its successor inserted inside
// one BEGIN IMMEDIATE transaction, which holds the database's write lock throughout.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "audit/audit.hpp"
#include "base/app_error.hpp"
#include "db/pool_fwd.hpp"

struct sqlite3;

namespace pos::audit {

// prev_hash of the first entry.
inline constexpr std::string_view kGenesisPrevHash = "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::string_view kKeyFileName = "audit.key";

std::string_view severity_text(Severity severity);
// "CRITICAL" / "WARN" in any case; everything else reads as Info.
Severity severity_from_text(std::string_view text);

struct NewAuditEntry {
    std::optional<std::string> user_id;
    std::optional<std::string> user_name;
    std::string action;
    Severity severity = Severity::Info;
    std::optional<std::string> details;  // compact JSON text, stored unchanged
};

// One row of audit_logs, as stored.
struct StoredEntry {
    std::string id;
    std::int64_t sequence_number = 0;
    std::string timestamp;
    std::optional<std::string> user_id;
    std::optional<std::string> user_name;
    std::string action;
    std::string severity;
    std::optional<std::string> details;
    std::string prev_hash;
    std::string hash;
};

bool is_valid_utf8(std::string_view text);

// Where the machine identifier is read from: the program reads the system's files and its
// own environment; tests give other files and variables.
struct MachineIdSources {
    std::filesystem::path machine_id_file = "/etc/machine-id";
    std::filesystem::path dbus_machine_id_file = "/var/lib/dbus/machine-id";
    // getenv's contract: the value, or null when the variable is not set.
    std::function<const char*(const char*)> env = [](const char* name) { return std::getenv(name); };
};

// The first file (trimmed, non-blank, UTF-8), else the second, else "HWID-" and $HOSTNAME,
// $COMPUTERNAME or a fixed host text. Read afresh on every call.
std::string machine_identifier(const MachineIdSources& sources);
std::string machine_identifier();

// The key file that belongs to the trail at `audit_db`.
std::filesystem::path key_file_for(const std::filesystem::path& audit_db);
// Reads the installation secret; creates it first when the file does not exist. Throws
// AppError (Internal) when it cannot be read, does not hold 32 bytes, or cannot be made.
std::string load_or_create_secret(const std::filesystem::path& key_file);
// Reads the installation secret; throws AppError (Internal) when it is missing or unusable.
std::string read_secret(const std::filesystem::path& key_file);

// The HMAC key of the chain: the machine identifier's bytes, then the secret.
std::string chain_key(std::string_view machine_id, std::string_view secret);

// Lower-case hex HMAC-SHA256 under `key` of
// prev_hash|sequence|timestamp|user_id|action|severity|details (absent parts empty).
std::string compute_audit_hash(std::string_view key, std::string_view prev_hash, std::int64_t sequence_number,
                               std::string_view timestamp, const std::optional<std::string>& user_id,
                               std::string_view action, std::string_view severity,
                               const std::optional<std::string>& details);

// Reusable hasher for long walks (verification): one MAC context for many messages.
class ChainHasher {
public:
    explicit ChainHasher(std::string key);
    ~ChainHasher();
    ChainHasher(const ChainHasher&) = delete;
    ChainHasher& operator=(const ChainHasher&) = delete;
    std::string hash(std::string_view prev_hash, std::int64_t sequence_number, std::string_view timestamp,
                     std::optional<std::string_view> user_id, std::string_view action, std::string_view severity,
                     std::optional<std::string_view> details);

private:
    struct Impl;
    Impl* impl_;
};

// The current UTC time in the trail's timestamp form.
std::string timestamp_now();

// --- Operations on one open connection to audit.db (raw SQLite handle). ---

// How opening found the trail: as it was, brought up to date (the table of recorded numbers
// added to a trail written before it, filled from its entries), or made anew (the first entry
// written now: a first start, or the earlier audit.db lost).
enum class OpenedTrail { Existing, Upgraded, New };

// Creates the key file when missing, the tables when missing, and the first entry when the
// table is empty. Throws AppError (Internal) with the trail's texts.
OpenedTrail prepare_audit_db(sqlite3* db, const std::filesystem::path& audit_db);
// Appends one entry at the end of the chain; the key file is the one beside the file the
// connection has open. Throws AppError (Internal); on failure nothing is written.
StoredEntry append_on(sqlite3* db, const NewAuditEntry& entry);

// What a read or a write of a damaged trail file throws (SQLite found the file malformed, or no
// database at all): an AppError with the trail's text, told apart so the file can be kept aside.
class TrailDamaged : public AppError {
public:
    explicit TrailDamaged(AppError error) : AppError(std::move(error)) {}
};
// Whether `error` says the trail's file is damaged: thrown as TrailDamaged, or a database error
// whose code is SQLite's "malformed" or "not a database".
bool trail_damaged(const AppError& error);

// SQLite's quick check on `db`: its first report when that is not "ok", or the text of a read
// that found the file malformed or no database; none when sound. Throws AppError (Internal) with
// `prefix` when the check could not run for another reason.
std::optional<std::string> quick_check_on(sqlite3* db, std::string_view prefix);

// --- Pool level. ---

// Opens (creating when missing) audit.db at `path` with its pool, key file, table and first
// entry. Throws AppError (Internal).
// `opened`, when given, learns how the trail was found.
db::PoolHandle init_audit_db(const std::filesystem::path& path, OpenedTrail* opened = nullptr);
// Why the file at `audit_db` cannot be opened or read as a trail (not a database, damaged, not a
// file, unreadable), read only; none when it is missing or sound, or when what stands in the way
// passes (a lock another program holds, a full disk): the file itself is not to blame then.
std::optional<std::string> unreadable_trail(const std::filesystem::path& audit_db);
// SQLite's quick check of the file at `audit_db` (the check the verification runs), on a read-only
// connection of its own: a pool's connection keeps the pages it read while the file's change
// counter stands still, and a page a failing disk zeroed under it would still read as it was.
// The check's first report, or the text of a read that found the file malformed or no database;
// none when it is sound, missing or empty. Throws AppError (Internal) when the check could not
// run for another reason (a lock held past the wait, no memory): the file is not to blame then.
std::optional<std::string> damage_in_trail_file(const std::filesystem::path& audit_db);
// Appends one entry through a connection of `pool`. Throws AppError.
StoredEntry append_audit_entry(const db::PoolHandle& pool, const NewAuditEntry& entry);

// The crash entry's write: opens `audit_db` on a connection of its own (creating what is
// missing, as init_audit_db does), appends an APP_CRASHED entry with `details` and closes
// the connection. Every failure is swallowed; returns whether the entry was stored.
bool record_app_crashed(const std::filesystem::path& audit_db, const std::string& details) noexcept;

}  // namespace pos::audit
