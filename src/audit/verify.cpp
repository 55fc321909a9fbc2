#include "audit/verify.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <sqlite3.h>

#include "audit/sqlite_stmt.hpp"
#include "base/app_error.hpp"
#include "base/json.hpp"
#include "db/chosen_file.hpp"
#include "db/location.hpp"
#include "db/pool.hpp"
#include "models/time.hpp"

namespace pos::audit {

namespace {

constexpr std::string_view kVerifyReadError = "Chyba při načítání záznamů auditu pro ověření: ";
constexpr std::string_view kListError = "Chyba při výpisu auditního logu: ";
constexpr std::string_view kJsonError = "Chyba při serializaci JSON auditu: ";
constexpr std::string_view kJsonWriteError = "Chyba při zápisu JSON auditu na disk: ";
constexpr std::string_view kDbExportError = "Chyba při exportu auditní databáze: ";
constexpr std::string_view kBadTargetPath = "cesta obsahuje neplatné znaky";
constexpr std::int64_t kExportLimit = 100'000;

constexpr std::string_view kSelectColumns =
    "SELECT id, sequence_number, timestamp, user_id, user_name, action, severity, details_json, "
    "prev_hash, hash FROM audit_logs ";

[[noreturn]] void fail(std::string_view prefix, std::string_view reason) {
    throw AppError::internal(std::string(prefix) + std::string(reason));
}

std::string_view text_view(sqlite3_stmt* stmt, int i) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))) : std::string_view();
}

std::optional<std::string> optional_text(sqlite3_stmt* stmt, int i) {
    if (sqlite3_column_type(stmt, i) == SQLITE_NULL) return std::nullopt;
    return std::string(text_view(stmt, i));
}

// The text of a nullable column without a copy; valid until the statement steps again.
std::optional<std::string_view> optional_view(sqlite3_stmt* stmt, int i) {
    if (sqlite3_column_type(stmt, i) == SQLITE_NULL) return std::nullopt;
    return text_view(stmt, i);
}

StoredEntry read_entry(sqlite3_stmt* stmt) {
    StoredEntry e;
    e.id = std::string(text_view(stmt, 0));
    e.sequence_number = sqlite3_column_int64(stmt, 1);
    e.timestamp = std::string(text_view(stmt, 2));
    e.user_id = optional_text(stmt, 3);
    e.user_name = optional_text(stmt, 4);
    e.action = std::string(text_view(stmt, 5));
    e.severity = std::string(text_view(stmt, 6));
    e.details = optional_text(stmt, 7);
    e.prev_hash = std::string(text_view(stmt, 8));
    e.hash = std::string(text_view(stmt, 9));
    return e;
}

db::PooledConnection borrow(const db::PoolHandle& pool, std::string_view prefix) {
    if (!pool) fail(prefix, "no audit database");
    try {
        return pool->acquire();
    } catch (const AppError& e) {
        fail(prefix, e.message());
    }
}

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string null_or(const std::optional<std::string>& v) { return v ? json_text(*v) : "null"; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_uuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !is_hex(s[i])) return false;
    }
    return true;
}

bool is_action_name(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The chain message joins its fields with a bare "|", so the same message, and the same hash,
// can be had by moving text across a boundary (from the details into the severity and the
// action, say). Every field but the timestamp and the details has a fixed form in which "|"
// cannot occur; an entry outside those forms was not written by the register.
bool fields_in_form(std::optional<std::string_view> user, std::string_view action, std::string_view severity) {
    if (user && !user->empty() && !is_uuid(*user)) return false;
    return is_action_name(action) && (severity == "INFO" || severity == "WARN" || severity == "CRITICAL");
}

std::string os_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Writes `text` to a new file beside `target` and renames it over `target` once it is whole
// and on disk: a failure leaves an existing file as it was, and nobody reads a half-written
// export. The file is the owner's alone, like the trail it copies.
void write_replacing(const std::filesystem::path& target, const std::string& text) {
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) fail(kJsonWriteError, os_text(errno));
    int error = 0;
    std::size_t done = 0;
    while (done < text.size() && error == 0) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        else done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        fail(kJsonWriteError, os_text(error));
    }
    if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// The check of each entry's own hash, on a second thread. An entry's HMAC costs about as much
// as reading its row, so the walk reads and tests the order of the chain while the hashes of
// the entries before are computed. Entries are handed over in batches, in the order of the
// walk, and tested in that order: the first failure found is the first in the walk.
class HashCheck {
public:
    explicit HashCheck(std::string key) : hasher_(std::move(key)), worker_([this] { work(); }) {}

    ~HashCheck() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }

    HashCheck(const HashCheck&) = delete;
    HashCheck& operator=(const HashCheck&) = delete;

    // Copies the entry's fields; the views may change once this returns.
    void add(std::int64_t sequence, std::string_view prev, std::string_view timestamp,
             std::optional<std::string_view> user, std::string_view action, std::string_view severity,
             std::optional<std::string_view> details, std::string_view stored) {
        if (!filling_) filling_ = take_empty();
        Batch& b = *filling_;
        Entry e;
        e.sequence = sequence;
        auto put = [&](std::optional<std::string_view> text) {
            Field f{b.arena.size(), text ? text->size() : 0, text.has_value()};
            if (text) b.arena.append(*text);
            return f;
        };
        e.prev = put(prev);
        e.timestamp = put(timestamp);
        e.user = put(user);
        e.action = put(action);
        e.severity = put(severity);
        e.details = put(details);
        e.stored = put(stored);
        b.entries.push_back(e);
        if (b.entries.size() == kBatchSize) hand_over();
    }

    // Waits until every entry handed over is tested; the sequence number of the first whose
    // hash is not the stored one or whose fields are out of form.
    std::optional<std::int64_t> first_failure() {
        if (filling_) hand_over();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return (full_.empty() && !busy_) || error_; });
        if (error_) std::rethrow_exception(error_);
        return failed_;
    }

private:
    static constexpr std::size_t kBatchSize = 1024;
    static constexpr std::size_t kBatchesAhead = 4;

    struct Field {
        std::size_t offset;
        std::size_t size;
        bool present;
    };
    struct Entry {
        std::int64_t sequence;
        Field prev, timestamp, user, action, severity, details, stored;
    };
    struct Batch {
        std::string arena;
        std::vector<Entry> entries;
    };

    std::unique_ptr<Batch> take_empty() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return full_.size() < kBatchesAhead || error_; });
        if (error_) std::rethrow_exception(error_);
        if (empty_.empty()) return std::make_unique<Batch>();
        auto b = std::move(empty_.back());
        empty_.pop_back();
        return b;
    }

    void hand_over() {
        {
            std::lock_guard lock(mutex_);
            full_.push_back(std::move(filling_));
        }
        changed_.notify_all();
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !full_.empty(); });
            if (stopping_) return;
            auto batch = std::move(full_.front());
            full_.pop_front();
            busy_ = true;
            const bool failed = failed_.has_value();
            lock.unlock();
            std::optional<std::int64_t> found;
            std::exception_ptr error;
            if (!failed) {
                try {
                    found = test(*batch);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            batch->arena.clear();
            batch->entries.clear();
            lock.lock();
            busy_ = false;
            if (found) failed_ = found;
            if (error) error_ = error;
            empty_.push_back(std::move(batch));
            changed_.notify_all();
        }
    }

    std::optional<std::int64_t> test(const Batch& b) {
        auto view = [&](const Field& f) { return std::string_view(b.arena).substr(f.offset, f.size); };
        auto optional = [&](const Field& f) {
            return f.present ? std::optional<std::string_view>(view(f)) : std::nullopt;
        };
        for (const Entry& e : b.entries) {
            const auto user = optional(e.user);
            const std::string computed = hasher_.hash(view(e.prev), e.sequence, view(e.timestamp), user, view(e.action),
                                                      view(e.severity), optional(e.details));
            if (computed != view(e.stored) || !fields_in_form(user, view(e.action), view(e.severity)))
                return e.sequence;
        }
        return std::nullopt;
    }

    ChainHasher hasher_;              // used by the worker alone
    std::unique_ptr<Batch> filling_;  // the walk's own
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> full_;
    std::vector<std::unique_ptr<Batch>> empty_;
    bool busy_ = false;
    bool stopping_ = false;
    std::optional<std::int64_t> failed_;
    std::exception_ptr error_;
    std::thread worker_;  // last: it starts once everything above is in place
};

}  // namespace

namespace {

// The trail's file, read afresh: a connection of its own, closed when done.
class OwnConnection {
public:
    explicit OwnConnection(const std::filesystem::path& file) {
        const int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            const int code = db_ ? sqlite3_extended_errcode(db_) & 0xff : rc;
            sqlite3_close_v2(db_);
            db_ = nullptr;
            if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) damaged_ = why;
            else fail(kVerifyReadError, why);
            return;
        }
        sqlite3_busy_timeout(db_, 5000);
    }
    ~OwnConnection() { sqlite3_close_v2(db_); }
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;
    sqlite3* get() const { return db_; }
    // Why it did not open, when the file is damaged.
    const std::optional<std::string>& damaged() const { return damaged_; }

private:
    sqlite3* db_ = nullptr;
    std::optional<std::string> damaged_;
};

std::filesystem::path file_of(const db::PoolHandle& pool) {
    auto conn = borrow(pool, kVerifyReadError);
    const char* file = sqlite3_db_filename(conn->handle(), "main");
    if (file == nullptr || *file == '\0') fail(kVerifyReadError, "the audit database has no file");
    return std::filesystem::path(file);
}

}  // namespace

ChainCheck verify_audit_chain(const db::PoolHandle& pool) {
    // Not through the pool: its connections keep the pages they read while the file's change
    // counter stands still, so a page damaged under them would still verify as it was.
    const std::filesystem::path file = file_of(pool);
    std::string key = chain_key(machine_identifier(), read_secret(key_file_for(file)));
    const OwnConnection own(file);
    const auto damaged = [&](std::string report) {
        ChainCheck check;
        check.is_valid = false;
        check.damaged = true;
        check.error_message = "Soubor auditního logu je poškozený: " + report;
        return check;
    };
    if (own.damaged()) return damaged(*own.damaged());
    sqlite3* db = own.get();

    // The entries are read in the order they were written, one pass over the table, instead of
    // along the sequence index with a lookup of each row. The register writes them in sequence
    // order, so the two orders are one while every sequence number is an integer above the one
    // before; should a changed file break that, the walk is made again in sequence order, and the
    // result is always that of the ordered read.
    auto walk = [&](std::string_view order, bool in_write_order) -> std::optional<ChainCheck> {
        Stmt stmt(db, std::string(kSelectColumns) + std::string(order));
        if (!stmt.ok()) fail(kVerifyReadError, sqlite3_errmsg(db));
        ChainCheck check;
        HashCheck hashes(key);
        std::int64_t expected_sequence = 1;
        std::string expected_prev(kGenesisPrevHash);
        bool first = true;
        std::int64_t last_sequence = 0;
        // One statement is one read of the table; entries are checked as they stream past and
        // the walk goes on counting after the first failure. Here each entry's place in the
        // chain is tested (its sequence number and the hash it names as the one before); its
        // own hash is tested by `hashes`. Any entry whose hash fails was handed over before
        // the first entry that failed here, so a failed hash is the walk's first failure.
        for (;;) {
            int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) fail(kVerifyReadError, sqlite3_errmsg(db));
            sqlite3_stmt* s = stmt.get();
            std::int64_t sequence = sqlite3_column_int64(s, 1);
            if (in_write_order) {
                if (sqlite3_column_type(s, 1) != SQLITE_INTEGER || (!first && sequence <= last_sequence))
                    return std::nullopt;
                first = false;
                last_sequence = sequence;
            }
            ++check.total_records;
            if (!check.is_valid) continue;
            std::string_view prev = text_view(s, 8);
            if (sqlite3_column_type(s, 1) != SQLITE_INTEGER || sequence != expected_sequence) {
                check.is_valid = false;
                check.first_corrupted_sequence = sequence;
                check.error_message =
                    "Chybějící nebo nesprávná sekvence. Očekáváno: " + std::to_string(expected_sequence) +
                    ", Nalezeno: " + std::string(text_view(s, 1));
                continue;
            }
            if (prev != expected_prev) {
                check.is_valid = false;
                check.first_corrupted_sequence = sequence;
                check.error_message = "Nesouhlasí předchozí haš u záznamu č. " + std::to_string(sequence);
                continue;
            }
            std::string_view stored = text_view(s, 9);
            hashes.add(sequence, prev, text_view(s, 2), optional_view(s, 3), text_view(s, 5), text_view(s, 6),
                       optional_view(s, 7), stored);
            expected_prev.assign(stored);
            expected_sequence = sequence + 1;
        }
        if (auto sequence = hashes.first_failure()) {
            check.is_valid = false;
            check.first_corrupted_sequence = *sequence;
            check.error_message = "Neplatný podpis/haš (jiný identifikátor hardwaru nebo úprava dat) u záznamu č. " +
                                  std::to_string(*sequence);
        }
        return check;
    };
    ChainCheck check;
    try {
        if (auto in_write_order = walk("ORDER BY rowid ASC", true)) check = *in_write_order;
        else check = *walk("ORDER BY sequence_number ASC", false);
    } catch (const AppError&) {
        const int code = sqlite3_extended_errcode(db) & 0xff;
        if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) throw;
        return damaged(sqlite3_errmsg(db));
    }
    // The walk reads the entries alone; a page of an index or of the record of numbers may be
    // damaged too, and the next append or restore would meet it.
    if (auto report = quick_check_on(db, kVerifyReadError)) return damaged(*report);
    return check;
}

namespace {

// Streams the entries newest first to `f`, one statement, without keeping them.
template <class F>
void each_audit_log(const db::PoolHandle& pool, std::int64_t limit, std::int64_t offset, F&& f) {
    auto conn = borrow(pool, kListError);
    sqlite3* db = conn->handle();
    Stmt stmt(db, std::string(kSelectColumns) + "ORDER BY sequence_number DESC LIMIT ? OFFSET ?");
    if (!stmt.ok()) fail(kListError, sqlite3_errmsg(db));
    sqlite3_bind_int64(stmt.get(), 1, limit);
    sqlite3_bind_int64(stmt.get(), 2, offset);
    for (;;) {
        int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail(kListError, sqlite3_errmsg(db));
        f(read_entry(stmt.get()));
    }
}

}  // namespace

std::vector<StoredEntry> fetch_audit_logs(const db::PoolHandle& pool, std::int64_t limit, std::int64_t offset) {
    std::vector<StoredEntry> entries;
    each_audit_log(pool, limit, offset, [&](StoredEntry e) { entries.push_back(std::move(e)); });
    return entries;
}

std::int64_t listing_limit(std::optional<std::int64_t> limit) {
    if (!limit) return 100;
    return std::clamp<std::int64_t>(*limit, 0, 500);
}

void export_audit_json(const db::PoolHandle& pool, const std::filesystem::path& target) {
    if (target.native().find('\0') != std::string::npos) fail(kJsonWriteError, kBadTargetPath);
    // Refused before the trail is read: nothing of it is written anywhere it must not go.
    const std::filesystem::path landing = db::check_chosen_target(target.native(), kJsonWriteError);
    ChainCheck check = verify_audit_chain(pool);
    std::string out;
    std::size_t count = 0;
    try {
        out += "{\n  \"entries\": [";
        each_audit_log(pool, kExportLimit, 0, [&](const StoredEntry& e) {
            out += count++ == 0 ? "\n    {\n" : ",\n    {\n";
            auto member = [&](std::string_view key, const std::string& value, bool last) {
                out += "      \"";
                out += key;
                out += "\": ";
                out += value;
                out += last ? "\n" : ",\n";
            };
            member("action", json_text(e.action), false);
            member("details_json", null_or(e.details), false);
            member("hash", json_text(e.hash), false);
            member("id", json_text(e.id), false);
            member("prev_hash", json_text(e.prev_hash), false);
            member("sequence_number", std::to_string(e.sequence_number), false);
            member("severity", json_text(std::string(severity_text(severity_from_text(e.severity)))), false);
            member("timestamp", json_text(wire_timestamp(e.timestamp)), false);
            member("user_id", null_or(e.user_id), false);
            member("user_name", null_or(e.user_name), true);
            out += "    }";
        });
        out += count == 0 ? "]" : "\n  ]";
        out += ",\n  \"exportedAt\": " + json_text(timestamp_now());
        out += ",\n  \"hardwareUuid\": " + json_text(machine_identifier());
        out += ",\n  \"totalRecords\": " + std::to_string(count);
        out += ",\n  \"verification\": {\n    \"error_message\": " + null_or(check.error_message);
        out += ",\n    \"first_corrupted_sequence\": " +
               (check.first_corrupted_sequence ? std::to_string(*check.first_corrupted_sequence) : "null");
        out += std::string(",\n    \"is_valid\": ") + (check.is_valid ? "true" : "false");
        out += ",\n    \"total_records\": " + std::to_string(check.total_records) + "\n  }\n}";
    } catch (const nlohmann::json::exception& e) {
        fail(kJsonError, e.what());
    }

    write_replacing(landing, out);
}

void export_audit_db(const db::PoolHandle& pool, const std::string& target) {
    // SQLite would cut the name at a NUL and write the copy elsewhere than asked.
    if (target.find('\0') != std::string::npos) fail(kDbExportError, kBadTargetPath);
    const std::filesystem::path landing = db::check_chosen_target(target, kDbExportError);
    auto conn = borrow(pool, kDbExportError);
    // The copy holds every user's name and every change: made for the owner alone, where a
    // link leads (SQLite follows it). A file that is there already keeps its mode (and SQLite
    // refuses it unless it is empty).
    const bool created = db::create_private_file(landing);
    try {
        // The target is a bound value, so no text of it can reach the statement itself.
        conn->prepare("VACUUM INTO ?").bind_all(target).run();
    } catch (const AppError& e) {
        std::error_code ignored;
        if (created) std::filesystem::remove(landing, ignored);
        fail(kDbExportError, e.message());
    }
}

std::string wire_timestamp(const std::string& stored) {
    auto parsed = parse_time(stored);
    return parsed ? parsed->text() : Time::now().text();
}

}  // namespace pos::audit
