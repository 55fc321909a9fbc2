#include "audit/trail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include "audit/card_money.hpp"
#include "audit/numbers.hpp"
#include "audit/sqlite_stmt.hpp"
#include "base/app_error.hpp"
#include "crypto/digest.hpp"
#include "crypto/uuid.hpp"
#include "db/error.hpp"
#include "db/pool.hpp"
#include "models/time.hpp"

namespace pos::audit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kConnectError = "Nepodařilo se připojit k audit.db: ";
constexpr std::string_view kCreateTableError = "Chyba při vytváření tabulky audit_logs: ";
constexpr std::string_view kCountError = "Chyba při čtení počtu záznamů auditu: ";
constexpr std::string_view kGenesisError = "Chyba při zápisu Genesis záznamu auditu: ";
constexpr std::string_view kLatestError = "Chyba při načítání posledního záznamu auditu: ";
constexpr std::string_view kInsertError = "Chyba při vkládání záznamu do auditu: ";
constexpr std::string_view kKeyReadError = "Nepodařilo se načíst klíč auditního řetězce: ";
constexpr std::string_view kCheckError = "Kontrolu souboru auditního logu se nepodařilo provést: ";
constexpr std::string_view kKeyCreateError = "Nepodařilo se vytvořit klíč auditního řetězce: ";

// Any host name will do here: it only has to be the same for every build.
constexpr std::string_view kFallbackHost = "TALMENO-POS-UNKNOWN-HOST";
constexpr std::size_t kSecretBytes = 32;

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS audit_logs ("
    "id TEXT PRIMARY KEY, "
    "sequence_number INTEGER NOT NULL UNIQUE, "
    "timestamp TEXT NOT NULL, "
    "user_id TEXT, "
    "user_name TEXT, "
    "action TEXT NOT NULL, "
    "severity TEXT NOT NULL, "
    "details_json TEXT, "
    "prev_hash TEXT NOT NULL, "
    "hash TEXT NOT NULL)";

constexpr std::string_view kCreateHighs =
    "CREATE TABLE audit_number_highs (series TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID";
constexpr std::string_view kRaiseHigh =
    "INSERT INTO audit_number_highs (series, value) VALUES (?1, ?2) "
    "ON CONFLICT (series) DO UPDATE SET value = MAX(value, excluded.value)";
constexpr std::string_view kHighsError = "Chyba při zápisu čísel dokladů do auditu: ";

constexpr std::string_view kInsert =
    "INSERT INTO audit_logs (id, sequence_number, timestamp, user_id, user_name, action, "
    "severity, details_json, prev_hash, hash) VALUES (:id, :sequence_number, :timestamp, :user_id, :user_name, "
    ":action, :severity, :details_json, :prev_hash, :hash)";

// The position of one of our own parameter names in a statement; a name it lacks is a fault of
// the program, never a value bound nowhere.
int param(const Stmt& stmt, const char* name) {
    const int index = sqlite3_bind_parameter_index(stmt.get(), name);
    if (index == 0) throw std::logic_error(std::string("the statement has no parameter ") + name);
    return index;
}

[[noreturn]] void fail(std::string_view prefix, std::string_view reason) {
    throw AppError::internal(std::string(prefix) + std::string(reason));
}

bool damage_code(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

[[noreturn]] void fail_db(std::string_view prefix, sqlite3* db) {
    AppError error = AppError::internal(std::string(prefix) + sqlite3_errmsg(db));
    if (damage_code(sqlite3_extended_errcode(db))) throw TrailDamaged(std::move(error));
    throw error;
}

bool exec(sqlite3* db, std::string_view sql) {
    return sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

void rollback_if_open(sqlite3* db) {
    if (sqlite3_get_autocommit(db) == 0) exec(db, "ROLLBACK");
}

void raise_high(sqlite3* db, const std::string& series, std::int64_t value) {
    Stmt stmt(db, kRaiseHigh);
    if (!stmt.ok()) fail_db(kHighsError, db);
    stmt.text(1, series);
    stmt.integer(2, value);
    if (stmt.step() != SQLITE_DONE) fail_db(kHighsError, db);
}

// On the caller's write transaction: the table of highs, filled from the entries when the
// trail was written before it existed. Returns whether it was made now.
bool ensure_highs_table(sqlite3* db) {
    {
        Stmt stmt(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'audit_number_highs'");
        if (!stmt.ok()) fail_db(kHighsError, db);
        const int rc = stmt.step();
        if (rc == SQLITE_ROW) return false;
        if (rc != SQLITE_DONE) fail_db(kHighsError, db);
    }
    if (!exec(db, kCreateHighs)) fail_db(kHighsError, db);
    for (const auto& [series, value] : number_highs_from_entries(db)) raise_high(db, series, value);
    return true;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else return false;
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

namespace {

std::string_view trim(std::string_view s) {
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::optional<std::string> read_id_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string text = buf.str();
    if (!is_valid_utf8(text)) return std::nullopt;
    auto trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> env_text(const MachineIdSources& sources, const char* name) {
    const char* v = sources.env ? sources.env(name) : nullptr;
    if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

std::string to_hex(const unsigned char* bytes, std::size_t n) {
    return crypto::to_hex(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::optional<std::string> column_text(sqlite3_stmt* stmt, int i) {
    if (sqlite3_column_type(stmt, i) == SQLITE_NULL) return std::nullopt;
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
}

fs::path main_file_of(sqlite3* db) {
    const char* name = sqlite3_db_filename(db, "main");
    if (name == nullptr || *name == '\0') return {};
    return fs::path(name);
}

// Writes a new secret so that a reader never sees a half-written key: an exclusive
// temporary file, flushed to disk, then linked into place (link refuses to replace a key
// that another writer put there first; that key is then the one used).
std::string create_secret(const fs::path& key_file) {
    unsigned char raw[kSecretBytes];
    if (RAND_bytes(raw, sizeof raw) != 1) fail(kKeyCreateError, "random source failed");
    std::string text = to_hex(raw, sizeof raw) + "\n";
    OPENSSL_cleanse(raw, sizeof raw);

    std::error_code ignored;
    fs::create_directories(key_file.parent_path(), ignored);
    unsigned char tag[8];
    crypto::fill_random(tag);
    fs::path tmp = key_file;
    tmp += ".tmp-" + to_hex(tag, sizeof tag);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fail(kKeyCreateError, errno_text(errno));
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            fail(kKeyCreateError, errno_text(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        fail(kKeyCreateError, errno_text(err));
    }
    ::close(fd);
    int linked = ::link(tmp.c_str(), key_file.c_str());
    int err = errno;
    ::unlink(tmp.c_str());
    if (linked != 0 && err != EEXIST) fail(kKeyCreateError, errno_text(err));
    int dir = ::open(key_file.parent_path().empty() ? "." : key_file.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return read_secret(key_file);
}

struct MacParts {
    std::string_view prev_hash;
    std::int64_t sequence_number;
    std::string_view timestamp;
    const std::optional<std::string>& user_id;
    std::string_view action;
    std::string_view severity;
    const std::optional<std::string>& details;
};

}  // namespace

bool trail_damaged(const AppError& error) {
    if (dynamic_cast<const TrailDamaged*>(&error) != nullptr) return true;
    const auto* db_error = dynamic_cast<const db::DbError*>(&error);
    return db_error != nullptr && db_error->reason() == db::Failure::Database && damage_code(db_error->code());
}

std::string_view severity_text(Severity severity) {
    switch (severity) {
        case Severity::Info: return "INFO";
        case Severity::Warn: return "WARN";
        case Severity::Critical: return "CRITICAL";
    }
    return "INFO";
}

Severity severity_from_text(std::string_view text) {
    auto equals_ci = [&](std::string_view want) {
        if (text.size() != want.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != want[i]) return false;
        }
        return true;
    };
    if (equals_ci("CRITICAL")) return Severity::Critical;
    if (equals_ci("WARN")) return Severity::Warn;
    return Severity::Info;
}

std::string machine_identifier(const MachineIdSources& sources) {
    if (auto id = read_id_file(sources.machine_id_file)) return *id;
    if (auto id = read_id_file(sources.dbus_machine_id_file)) return *id;
    if (auto host = env_text(sources, "HOSTNAME")) return "HWID-" + *host;
    if (auto host = env_text(sources, "COMPUTERNAME")) return "HWID-" + *host;
    return "HWID-" + std::string(kFallbackHost);
}

std::string machine_identifier() { return machine_identifier(MachineIdSources{}); }

fs::path key_file_for(const fs::path& audit_db) { return audit_db.parent_path() / kKeyFileName; }

std::string read_secret(const fs::path& key_file) {
    int fd = ::open(key_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(kKeyReadError, key_file.string() + ": " + errno_text(errno));
    std::string text;
    char buf[256];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            fail(kKeyReadError, key_file.string() + ": " + errno_text(err));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > 4096) break;
    }
    ::close(fd);
    auto secret = from_hex(trim(text));
    if (!secret || secret->size() != kSecretBytes)
        fail(kKeyReadError, key_file.string() + ": the file does not hold a 32-byte key");
    return *secret;
}

std::string load_or_create_secret(const fs::path& key_file) {
    std::error_code ec;
    if (fs::symlink_status(key_file, ec).type() == fs::file_type::not_found) return create_secret(key_file);
    return read_secret(key_file);
}

std::string chain_key(std::string_view machine_id, std::string_view secret) {
    std::string key(machine_id);
    key.append(secret);
    return key;
}

struct ChainHasher::Impl {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* ctx = nullptr;
    std::string message;  // kept between entries, so a long walk allocates it once
};

ChainHasher::ChainHasher(std::string key) : impl_(new Impl) {
    impl_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (impl_->mac) impl_->ctx = EVP_MAC_CTX_new(impl_->mac);
    // The digest and the key are set once: naming the digest looks it up among the providers,
    // and the key is hashed into the inner and outer pads, which together cost many times the
    // hash of one entry. Each entry then starts again from the keyed state.
    char digest_name[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                           OSSL_PARAM_construct_end()};
    const bool keyed = impl_->ctx && EVP_MAC_init(impl_->ctx, reinterpret_cast<const unsigned char*>(key.data()),
                                                  key.size(), params) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!keyed) {
        EVP_MAC_CTX_free(impl_->ctx);
        EVP_MAC_free(impl_->mac);
        delete impl_;
        throw AppError::internal("HMAC-SHA256 is not available");
    }
}

ChainHasher::~ChainHasher() {
    EVP_MAC_CTX_free(impl_->ctx);
    EVP_MAC_free(impl_->mac);
    delete impl_;
}

std::string ChainHasher::hash(std::string_view prev_hash, std::int64_t sequence_number, std::string_view timestamp,
                              std::optional<std::string_view> user_id, std::string_view action,
                              std::string_view severity, std::optional<std::string_view> details) {
    // No key: the one given at construction is used again.
    if (EVP_MAC_init(impl_->ctx, nullptr, 0, nullptr) != 1)
        throw AppError::internal("HMAC-SHA256 could not be started");
    char seq[24];
    const auto seq_end = std::to_chars(seq, seq + sizeof seq, sequence_number).ptr;
    // The message is fed in one piece: each update passes through the provider's dispatch.
    std::string& m = impl_->message;
    m.clear();
    m.append(prev_hash).append(1, '|');
    m.append(seq, seq_end).append(1, '|');
    m.append(timestamp).append(1, '|');
    if (user_id) m.append(*user_id);
    m.append(1, '|').append(action).append(1, '|').append(severity).append(1, '|');
    if (details) m.append(*details);
    EVP_MAC_update(impl_->ctx, reinterpret_cast<const unsigned char*>(m.data()), m.size());
    unsigned char out[EVP_MAX_MD_SIZE];
    std::size_t out_len = 0;
    if (EVP_MAC_final(impl_->ctx, out, &out_len, sizeof out) != 1) throw AppError::internal("HMAC-SHA256 failed");
    return to_hex(out, out_len);
}

std::string compute_audit_hash(std::string_view key, std::string_view prev_hash, std::int64_t sequence_number,
                               std::string_view timestamp, const std::optional<std::string>& user_id,
                               std::string_view action, std::string_view severity,
                               const std::optional<std::string>& details) {
    ChainHasher hasher{std::string(key)};
    return hasher.hash(prev_hash, sequence_number, timestamp, user_id, action, severity, details);
}

std::string timestamp_now() { return Time::now().utc().text(); }

OpenedTrail prepare_audit_db(sqlite3* db, const fs::path& audit_db) {
    std::string secret = load_or_create_secret(key_file_for(audit_db));
    if (!exec(db, kCreateTable)) fail_db(kCreateTableError, db);
    // Counting and writing the first entry under the write lock keeps two openers from both
    // seeing an empty table.
    if (!exec(db, "BEGIN IMMEDIATE")) fail_db(kCountError, db);
    try {
        const bool highs_made = ensure_highs_table(db);
        ensure_card_money_table(db);
        std::int64_t count = 0;
        {
            Stmt stmt(db, "SELECT COUNT(*) FROM audit_logs");
            if (!stmt.ok() || stmt.step() != SQLITE_ROW) fail_db(kCountError, db);
            count = sqlite3_column_int64(stmt.get(), 0);
        }
        if (count == 0) {
            std::string machine = machine_identifier();
            std::optional<std::string> details =
                nlohmann::json({{"event", "GENESIS_INITIALIZED"}, {"hardwareUuid", machine}})
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            std::string timestamp = timestamp_now();
            std::optional<std::string> no_user;
            std::string hash = compute_audit_hash(chain_key(machine, secret), kGenesisPrevHash, 1, timestamp, no_user,
                                                  "SYSTEM_INITIALIZED", "INFO", details);
            Stmt stmt(db, kInsert);
            if (!stmt.ok()) fail_db(kGenesisError, db);
            stmt.text(param(stmt, ":id"), new_id());
            stmt.integer(param(stmt, ":sequence_number"), 1);
            stmt.text(param(stmt, ":timestamp"), timestamp);
            stmt.text(param(stmt, ":user_id"), no_user);
            stmt.text(param(stmt, ":user_name"), std::string_view("SYSTEM"));
            stmt.text(param(stmt, ":action"), std::string_view("SYSTEM_INITIALIZED"));
            stmt.text(param(stmt, ":severity"), std::string_view("INFO"));
            stmt.text(param(stmt, ":details_json"), details);
            stmt.text(param(stmt, ":prev_hash"), kGenesisPrevHash);
            stmt.text(param(stmt, ":hash"), hash);
            if (stmt.step() != SQLITE_DONE) fail_db(kGenesisError, db);
        }
        if (!exec(db, "COMMIT")) fail_db(kGenesisError, db);
        if (count == 0) return OpenedTrail::New;
        return highs_made ? OpenedTrail::Upgraded : OpenedTrail::Existing;
    } catch (...) {
        rollback_if_open(db);
        throw;
    }
}

StoredEntry append_on(sqlite3* db, const NewAuditEntry& entry) {
    fs::path file = main_file_of(db);
    if (file.empty()) fail(kLatestError, "the audit database has no file");
    std::string secret = read_secret(key_file_for(file));

    if (!exec(db, "BEGIN IMMEDIATE")) fail_db(kLatestError, db);
    try {
        StoredEntry stored;
        stored.sequence_number = 1;
        stored.prev_hash = std::string(kGenesisPrevHash);
        {
            Stmt stmt(db, "SELECT sequence_number, hash FROM audit_logs ORDER BY sequence_number DESC LIMIT 1");
            if (!stmt.ok()) fail_db(kLatestError, db);
            int rc = stmt.step();
            if (rc == SQLITE_ROW) {
                if (sqlite3_column_type(stmt.get(), 0) != SQLITE_INTEGER ||
                    sqlite3_column_type(stmt.get(), 1) != SQLITE_TEXT)
                    fail(kLatestError, "the latest entry holds values of the wrong type");
                stored.sequence_number = sqlite3_column_int64(stmt.get(), 0) + 1;
                stored.prev_hash = *column_text(stmt.get(), 1);
            } else if (rc != SQLITE_DONE) {
                fail_db(kLatestError, db);
            }
        }
        stored.id = new_id();
        stored.timestamp = timestamp_now();
        stored.user_id = entry.user_id;
        stored.user_name = entry.user_name;
        stored.action = entry.action;
        stored.severity = std::string(severity_text(entry.severity));
        stored.details = entry.details;
        stored.hash =
            compute_audit_hash(chain_key(machine_identifier(), secret), stored.prev_hash, stored.sequence_number,
                               stored.timestamp, stored.user_id, stored.action, stored.severity, stored.details);
        Stmt stmt(db, kInsert);
        if (!stmt.ok()) fail_db(kInsertError, db);
        stmt.text(param(stmt, ":id"), stored.id);
        stmt.integer(param(stmt, ":sequence_number"), stored.sequence_number);
        stmt.text(param(stmt, ":timestamp"), stored.timestamp);
        stmt.text(param(stmt, ":user_id"), stored.user_id);
        stmt.text(param(stmt, ":user_name"), stored.user_name);
        stmt.text(param(stmt, ":action"), stored.action);
        stmt.text(param(stmt, ":severity"), stored.severity);
        stmt.text(param(stmt, ":details_json"), stored.details);
        stmt.text(param(stmt, ":prev_hash"), stored.prev_hash);
        stmt.text(param(stmt, ":hash"), stored.hash);
        if (stmt.step() != SQLITE_DONE) fail_db(kInsertError, db);
        // The record of numbers and of card money commits with the entry that holds them, or not at all.
        for (const auto& [series, value] : numbers_in_entry(stored.action, stored.details))
            raise_high(db, series, value);
        note_card_money(db, stored.action, stored.details, stored.timestamp, stored.user_id);
        if (!exec(db, "COMMIT")) fail_db(kInsertError, db);
        return stored;
    } catch (...) {
        rollback_if_open(db);
        throw;
    }
}

db::PoolHandle init_audit_db(const fs::path& path, OpenedTrail* opened) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    db::PoolHandle pool;
    try {
        pool = db::Pool::open(db::ConnectOptions{path, true, std::chrono::milliseconds(5000)});
    } catch (const AppError& e) {
        fail(kConnectError, e.message());
    }
    db::PooledConnection conn;
    try {
        conn = pool->acquire();
    } catch (const AppError& e) {
        fail(kConnectError, e.message());
    }
    const OpenedTrail how = prepare_audit_db(conn->handle(), path);
    if (opened) *opened = how;
    return pool;
}

StoredEntry append_audit_entry(const db::PoolHandle& pool, const NewAuditEntry& entry) {
    if (!pool) throw AppError::internal(std::string(kLatestError) + "no audit database");
    db::PooledConnection conn;
    try {
        conn = pool->acquire();
    } catch (const AppError& e) {
        fail(kLatestError, e.message());
    }
    return append_on(conn->handle(), entry);
}

bool record_app_crashed(const fs::path& audit_db, const std::string& details) noexcept {
    sqlite3* db = nullptr;
    bool stored = false;
    try {
        std::error_code ignored;
        fs::create_directories(audit_db.parent_path(), ignored);
        if (sqlite3_open_v2(audit_db.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            sqlite3_exec(db, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
            prepare_audit_db(db, audit_db);
            append_on(db, NewAuditEntry{std::nullopt, std::nullopt, "APP_CRASHED", Severity::Critical, details});
            stored = true;
        }
    } catch (const std::exception&) {
        stored = false;
    }
    sqlite3_close_v2(db);
    return stored;
}

std::optional<std::string> quick_check_on(sqlite3* db, std::string_view prefix) {
    Stmt quick(db, "PRAGMA quick_check");
    const int rc = quick.ok() ? quick.step() : SQLITE_ERROR;
    if (rc != SQLITE_ROW) {
        if (!damage_code(sqlite3_extended_errcode(db))) fail(prefix, sqlite3_errmsg(db));
        return std::string(sqlite3_errmsg(db));
    }
    const auto* report = reinterpret_cast<const char*>(sqlite3_column_text(quick.get(), 0));
    if (report != nullptr && std::string_view(report) == "ok") return std::nullopt;
    return std::string(report ? report : "");
}

std::optional<std::string> damage_in_trail_file(const fs::path& audit_db) {
    std::error_code ec;
    const auto status = fs::symlink_status(audit_db, ec);
    if (ec || status.type() != fs::file_type::regular || fs::file_size(audit_db, ec) == 0 || ec) return std::nullopt;
    sqlite3* db = nullptr;
    // Read and write, never create: a journal a crash left hot is rolled back before the check
    // reads, as any connection of the register's would.
    const int rc = sqlite3_open_v2(audit_db.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::optional<std::string> report;
    try {
        if (rc != SQLITE_OK) {
            if (!db || !damage_code(sqlite3_extended_errcode(db)))
                fail(kCheckError, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            report = sqlite3_errmsg(db);
        } else {
            sqlite3_busy_timeout(db, 5000);
            report = quick_check_on(db, kCheckError);
        }
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_close_v2(db);
    return report;
}

std::optional<std::string> unreadable_trail(const fs::path& audit_db) {
    std::error_code ec;
    const auto status = fs::symlink_status(audit_db, ec);
    if (ec || status.type() == fs::file_type::not_found) return std::nullopt;
    if (status.type() != fs::file_type::regular) return "audit.db is no file";
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(audit_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::optional<std::string> reason;
    auto failed = [&](int code) {
        const int primary = code & 0xff;
        // A lock another program holds, a full disk or a lack of memory passes; the file is sound.
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_FULL || primary == SQLITE_NOMEM ||
            primary == SQLITE_INTERRUPT)
            return;
        reason = db ? std::string(sqlite3_errmsg(db)) : std::string(sqlite3_errstr(code));
    };
    if (rc != SQLITE_OK) {
        failed(db ? sqlite3_extended_errcode(db) : rc);
    } else {
        sqlite3_busy_timeout(db, 5000);
        bool has_table = false;
        {
            Stmt stmt(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'audit_logs'");
            if (!stmt.ok()) failed(sqlite3_extended_errcode(db));
            else if (int step = stmt.step(); step != SQLITE_ROW) failed(sqlite3_extended_errcode(db));
            else has_table = sqlite3_column_int64(stmt.get(), 0) > 0;
        }
        if (!reason && has_table) {
            // The latest entry, as every append reads it.
            Stmt stmt(db, "SELECT sequence_number, hash FROM audit_logs ORDER BY sequence_number DESC LIMIT 1");
            if (!stmt.ok()) failed(sqlite3_extended_errcode(db));
            else if (int step = stmt.step(); step != SQLITE_ROW && step != SQLITE_DONE)
                failed(sqlite3_extended_errcode(db));
        }
    }
    sqlite3_close_v2(db);
    return reason;
}

}  // namespace pos::audit
