// Restore of pos.db from a chosen copy. The shop must never be left without a working
// database, so the order is: copy the chosen file beside pos.db, check and migrate the copy,
// write a safety copy of the running database, and only then close the main pool and move
// the checked copy into place. The old pos.db is moved aside rather than overwritten until
// the new one has opened; any failure after the close brings the old file back into service.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <openssl/rand.h>

#include "app/logging.hpp"
#include "audit/trail.hpp"
#include "backup/backup.hpp"
#include "db/db.hpp"
#include "state/app_error.hpp"
#include "state/app_state.hpp"

namespace pos::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "talmeno_pos_lib::backup::db";
constexpr std::string_view kMissing = "Soubor zálohy neexistuje.";
constexpr std::string_view kBadPath = "Neplatná cesta k souboru zálohy.";
constexpr std::string_view kBadUrl = "Neplatný databázový řetězec: ";
constexpr std::string_view kOpenError = "Chyba při otevírání záložního souboru: ";
constexpr std::string_view kCheckError = "Kontrola integrity selhala: ";
constexpr std::string_view kDamaged = "Databáze v záloze je poškozená: ";
constexpr std::string_view kSchemaError = "Kontrola schématu zálohy selhala: ";
constexpr std::string_view kNoTables = "Soubor zálohy neobsahuje schématické tabulky pokladního systému.";
constexpr std::string_view kReplaceError = "Chyba při přepisování databázového souboru: ";
constexpr std::string_view kReopenError = "Chyba při otvírání nové databáze: ";
constexpr std::string_view kSafetyError = "Bezpečnostní kopii databáze se nepodařilo vytvořit: ";

[[noreturn]] void fail(std::string_view prefix, std::string_view reason = {}) {
    throw AppError::internal(std::string(prefix) + std::string(reason));
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string random_tag() {
    unsigned char raw[6];
    RAND_bytes(raw, sizeof raw);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x%02x%02x", raw[0], raw[1], raw[2], raw[3], raw[4], raw[5]);
    return buf;
}

fs::path sibling(const fs::path& file, const std::string& suffix) {
    fs::path out = file;
    out += suffix;
    return out;
}

void remove_with_side_files(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
    for (const char* side : {"-journal", "-wal", "-shm"}) fs::remove(sibling(file, side), ec);
}

void sync_folder_of(const fs::path& file) {
    fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Copies the chosen file (links followed; it must be a regular file) to a new file `to`,
// flushed to disk, with the source's permission bits plus owner read and write. Returns the OS error text on failure.
std::optional<std::string> copy_file_to(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno_text(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        int err = errno;
        ::close(in);
        return errno_text(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return std::string("the chosen path is not a regular file");
    }
    // The owner must be able to write the copy: a backup kept read-only would otherwise become
    // a pos.db that no sale can be written to.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     (st.st_mode & 07777) | S_IRUSR | S_IWUSR);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return errno_text(err);
    }
    char buf[1 << 16];
    std::optional<std::string> error;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { error = errno_text(errno); break; }
        if (n == 0) break;
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) { error = errno_text(w < 0 ? errno : EIO); break; }
            done += w;
        }
        if (error) break;
    }
    if (!error && ::fsync(out) != 0) error = errno_text(errno);
    ::close(in);
    if (::close(out) != 0 && !error) error = errno_text(errno);
    return error;
}

// Runs `f`, turning a database failure into `prefix` + its text.
template <class F>
auto checked(std::string_view prefix, F&& f) {
    try {
        return f();
    } catch (const AppError& e) {
        fail(prefix, e.message());
    }
}

}  // namespace

void validate_backup_file(const fs::path& path) {
    const std::string url = db::database_url(path);
    checked(kBadUrl, [&] { return db::parse_database_url(url); });
    db::PoolHandle pool = checked(kOpenError, [&] { return db::Pool::connect(url); });
    auto integrity = checked(kCheckError, [&] { return pool->optional<std::string>("PRAGMA quick_check;"); });
    if (!integrity) fail(kCheckError, "the check returned no rows");
    if (*integrity != "ok") {
        pool->close();
        fail(kDamaged, *integrity);
    }
    auto tables = checked(kSchemaError, [&] {
        return pool->one<std::int64_t>(
            "SELECT COUNT(*) FROM \"sqlite_master\" WHERE \"type\" = 'table' AND \"name\" IN "
            "('carts', 'sales', 'users', 'settings')");
    });
    pool->close();
    if (tables < 4) fail(kNoTables);
}

void restore_database(AppState& state, const std::string& chosen, const std::function<void()>& while_closed) {
    const fs::path source(chosen);
    std::error_code ec;
    auto st = fs::status(source, ec);
    if (ec || st.type() == fs::file_type::not_found) fail(kMissing);
    if (!audit::is_valid_utf8(chosen)) fail(kBadPath);

    const fs::path db_file = main_db_path();
    const fs::path backups = backups_dir();

    // 1. The chosen file's copy beside pos.db, so that the move into place is a rename on one
    //    file system and the chosen file itself is never touched.
    const fs::path staged = sibling(db_file, ".restore-" + random_tag() + ".tmp");
    if (auto error = copy_file_to(source, staged)) {
        remove_with_side_files(staged);
        fail(kOpenError, *error);
    }

    // 2. Check it and bring its schema up to date while the running database serves on.
    try {
        validate_backup_file(staged);
        db::PoolHandle migrated = checked(kReopenError, [&] { return db::init_db(db::database_url(staged)); });
        migrated->close();
    } catch (...) {
        remove_with_side_files(staged);
        throw;
    }

    // 3. The safety copy of the running database; without it nothing is replaced.
    fs::create_directories(backups, ec);
    if (ec) {
        remove_with_side_files(staged);
        db::to_internal_error(ec);
    }
    const fs::path safety = backups / ("pre_restore_safety_" + stamp_now() + ".db");
    try {
        db::PoolHandle live = state.db_pool();
        if (live && !live->is_closed()) {
            vacuum_into(live, safety);
        } else {
            // A pool left closed by an earlier failure: copy the file itself.
            db::PoolHandle direct = db::Pool::open(db::ConnectOptions{db_file, false});
            vacuum_into(direct, safety);
            direct->close();
        }
    } catch (const AppError& e) {
        remove_with_side_files(staged);
        fail(kSafetyError, e.message());
    }

    // 4. Out of service: every holder of the old pool now gets the closed-pool error.
    if (db::PoolHandle live = state.db_pool()) live->close();
    if (while_closed) while_closed();

    const std::string url = db::database_url(db_file);
    auto reopen_old = [&] {
        try {
            state.set_pool(db::init_db(url));
        } catch (const AppError& e) {
            logging::error(kLogTarget, "[backup] Původní databázi se nepodařilo znovu otevřít: " + e.message());
        }
    };

    const fs::path aside = sibling(db_file, ".restore-old-" + random_tag());
    for (const char* side : {"-journal", "-wal", "-shm"}) fs::remove(sibling(db_file, side), ec);
    bool had_old = fs::exists(db_file, ec);
    if (had_old && ::rename(db_file.c_str(), aside.c_str()) != 0) {
        int err = errno;
        remove_with_side_files(staged);
        reopen_old();
        fail(kReplaceError, errno_text(err));
    }
    if (::rename(staged.c_str(), db_file.c_str()) != 0) {
        int err = errno;
        if (had_old) ::rename(aside.c_str(), db_file.c_str());
        remove_with_side_files(staged);
        reopen_old();
        fail(kReplaceError, errno_text(err));
    }
    sync_folder_of(db_file);

    db::PoolHandle restored;
    try {
        restored = db::init_db(url);
    } catch (const AppError& e) {
        for (const char* side : {"-journal", "-wal", "-shm"}) fs::remove(sibling(db_file, side), ec);
        if (had_old) ::rename(aside.c_str(), db_file.c_str());
        sync_folder_of(db_file);
        reopen_old();
        fail(kReopenError, e.message());
    }
    state.set_pool(restored);
    if (had_old) fs::remove(aside, ec);
    logging::info(kLogTarget, "[backup] Obnova databáze úspěšně dokončena ze souboru: " + chosen);
}

}  // namespace pos::backup
