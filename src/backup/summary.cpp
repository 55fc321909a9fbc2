// What a chosen backup holds, for the restore's confirmation: read from the file itself, read
// only, before anything is replaced. The path is a person's choice, so it is opened as every
// chosen file is (no pipes or folders, never the register's own files), and SQLite reads that
// very descriptor through /proc, immutable: no lock taken, no journal looked for or written, the
// file left exactly as it was.
#include <sqlite3.h>

#include <string>

#include "backup/backup.hpp"
#include "backup/commands.hpp"
#include "base/app_error.hpp"
#include "db/chosen_file.hpp"
#include "models/time.hpp"

namespace pos::backup {

namespace {

constexpr std::string_view kReadError = "Zálohu se nepodařilo přečíst: ";
constexpr std::string_view kNoTables = "Soubor zálohy neobsahuje schématické tabulky pokladního systému.";

struct Db {
    sqlite3* handle = nullptr;
    ~Db() { sqlite3_close_v2(handle); }
};

[[noreturn]] void fail(std::string_view prefix, std::string_view reason) {
    throw AppError::internal(std::string(prefix) + std::string(reason));
}

// The first row's two texts, or none.
std::pair<std::optional<std::string>, std::optional<std::string>> first_row(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) fail(kReadError, sqlite3_errmsg(db));
    std::pair<std::optional<std::string>, std::optional<std::string>> out;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        for (int i = 0; i < 2; ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            if (text) (i == 0 ? out.first : out.second) = std::string(text);
        }
    } else if (rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        fail(kReadError, message);
    }
    sqlite3_finalize(stmt);
    return out;
}

// The newest of the times the database's documents carry (its last sale, shift or cash
// movement): what a copy knows of the shop's day ends there.
std::optional<std::string> last_document_time_on(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    const char* sql =
        "SELECT MAX(timestamp) FROM sales UNION ALL SELECT MAX(opened_at) FROM closures "
        "UNION ALL SELECT MAX(closed_at) FROM closures UNION ALL SELECT MAX(timestamp) FROM cash_movements";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) fail(kReadError, sqlite3_errmsg(db));
    std::optional<Time> newest;
    std::optional<std::string> text;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        if (!t) continue;
        auto at = parse_stored_time(t);
        if (at && (!newest || *at > *newest)) {
            newest = at;
            text = t;
        }
    }
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) fail(kReadError, message);
    return text;
}

}  // namespace

std::optional<std::string> last_document_time(const std::filesystem::path& file) {
    Db db;
    if (sqlite3_open_v2(file.c_str(), &db.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail(kReadError, db.handle ? sqlite3_errmsg(db.handle) : "out of memory");
    sqlite3_busy_timeout(db.handle, 5000);
    return last_document_time_on(db.handle);
}

namespace {

// The chosen file's descriptor, read by SQLite as an immutable database.
void open_read_only(const db::ChosenFile& file, Db& db) {
    const std::string uri = "file:/proc/self/fd/" + std::to_string(file.fd()) + "?mode=ro&immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db.handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
        fail(kReadError, db.handle ? sqlite3_errmsg(db.handle) : "out of memory");
}

}  // namespace

std::optional<LastDocument> last_document_of(const std::string& backupPath) {
    const db::ChosenFile file = db::open_chosen_file(backupPath, kReadError);
    Db db;
    open_read_only(file, db);
    auto [number, at] =
        first_row(db.handle,
                  "SELECT number, at FROM (SELECT sequence_number AS number, timestamp AS at FROM sales "
                  "UNION ALL SELECT sequence_number, opened_at FROM closures "
                  "UNION ALL SELECT sequence_number, closed_at FROM closures WHERE closed_at IS NOT NULL "
                  "UNION ALL SELECT sequence_number, timestamp FROM cash_movements) "
                  "WHERE julianday(at) IS NOT NULL ORDER BY julianday(at) DESC LIMIT 1");
    if (!number || !at) return std::nullopt;
    return LastDocument{*number, *at};
}

BackupSummary read_backup_summary(AppState&, const std::string& backupPath) {
    const db::ChosenFile file = db::open_chosen_file(backupPath, kReadError);
    BackupSummary summary;
    summary.path = backupPath;
    const struct timespec& modified = file.status().st_mtim;
    summary.createdAt = Time(Time::Seconds(std::chrono::seconds(modified.tv_sec)), std::uint32_t{0}).text();

    Db db;
    open_read_only(file, db);
    auto [tables, unused] = first_row(
        db.handle,
        "SELECT COUNT(*), NULL FROM sqlite_master WHERE type = 'table' AND name IN ('carts', 'sales', 'users', "
        "'settings')");
    if (tables != "4") throw AppError::internal(std::string(kNoTables));
    std::tie(summary.lastSaleNumber, summary.lastSaleAt) =
        first_row(db.handle,
                  "SELECT sequence_number, timestamp FROM sales WHERE transaction_type = 'SALE' "
                  "ORDER BY timestamp DESC, id DESC LIMIT 1");
    std::tie(summary.lastRefundNumber, summary.lastRefundAt) =
        first_row(db.handle,
                  "SELECT sequence_number, timestamp FROM sales WHERE transaction_type = 'REFUND' "
                  "ORDER BY timestamp DESC, id DESC LIMIT 1");
    summary.lastDocumentAt = last_document_time_on(db.handle);
    return summary;
}

}  // namespace pos::backup
