#include "backup/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>

#include <openssl/rand.h>
#include <sqlite3.h>

#include "audit/trail.hpp"
#include "base/app_error.hpp"
#include "base/logging.hpp"
#include "db/chosen_file.hpp"
#include "db/db.hpp"
#include "db/side_files.hpp"
#include "state/app_state.hpp"

namespace pos::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "talmeno_pos_lib::backup::db";

std::mutex g_folder_mutex;
std::optional<fs::path> g_data_folder;

// Text of a path for the page: bytes that are not UTF-8 become U+FFFD.
std::string lossy_text(const std::string& bytes) {
    if (audit::is_valid_utf8(bytes)) return bytes;
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len != 0 && i + len <= bytes.size() && audit::is_valid_utf8(std::string_view(bytes).substr(i, len))) {
            out.append(bytes, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string utc_text(const struct timespec& ts) {
    std::time_t t = ts.tv_sec;
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

bool has_db_extension(const fs::path& path) { return path.extension() == ".db"; }

}  // namespace

void set_data_folder(fs::path folder) {
    std::lock_guard lock(g_folder_mutex);
    g_data_folder = std::move(folder);
}

fs::path data_folder() {
    std::lock_guard lock(g_folder_mutex);
    if (!g_data_folder) throw AppError::internal("No data directory found for the application");
    return *g_data_folder;
}

fs::path backups_dir() {
    if (db::test_database_url()) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        return ec ? fs::path("backups") : cwd / "backups";
    }
    return data_folder() / "backups";
}

fs::path main_db_path() {
    return db::db_path([] { return data_folder(); });
}

std::string stamp_now() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
#ifdef POS_TEST_SEAMS
    // A fixed time (seconds since the epoch) lets a test make two copies in one second.
    if (const char* fixed = std::getenv("POS_TEST_BACKUP_TIME"); fixed != nullptr && *fixed != '\0')
        t = static_cast<std::time_t>(std::strtoll(fixed, nullptr, 10));
#endif
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

void check_path_text(const std::string& text) {
    // The file system would cut a name at a NUL while the reply and the audit entry keep it whole,
    // so the copy would land where nobody asked. Refused before any folder is made.
    if (!audit::is_valid_utf8(text) || text.find('\0') != std::string::npos) {
        throw AppError::internal("Cesta k záloze obsahuje neplatné znaky.");
    }
}

namespace {

// VACUUM INTO `target`, made for the owner alone; a refused copy leaves no file of its own.
void vacuum_copy(const db::PoolHandle& pool, const fs::path& target) {
    if (!pool) throw db::pool_closed();
    auto conn = pool->acquire();
    // A copy holds the PIN hashes like pos.db itself: made for the owner alone. A file that
    // is there already keeps its mode (and SQLite refuses it unless it is empty).
    // (Made where a link leads: SQLite follows it.)
    const fs::path landing = db::resolve_links(target);
    const bool created = db::create_private_file(landing);
    try {
        // The target is bound, never spliced into the statement.
        conn->prepare("VACUUM INTO ?").bind_all(target.string()).run();
    } catch (...) {
        std::error_code ignored;
        if (created) {
            fs::remove(landing, ignored);
            db::remove_side_files(landing);
        }
        throw;
    }
}

// A stop at a named step of a copy into the backups folder, for tests of what a start after a
// crash finds.
void reached(std::string_view step) {
#ifdef POS_TEST_SEAMS
    if (const char* stop = std::getenv("POS_TEST_BACKUP_STOP_AFTER"); stop != nullptr && step == stop) ::raise(SIGKILL);
#else
    (void)step;
#endif
}

// What SQLite answers for an output file that is there already.
db::DbError name_taken() { return db::database_error(SQLITE_ERROR, "output file already exists"); }

// The name a copy into the backups folder has while it is written: hidden, and without the
// extension that would make it a backup in the listing and in retention.
// SQLite writes a copy with a journal beside it ("-journal", after the name); a copy cut short
// leaves that too, and it goes with its copy.
bool is_unfinished_copy(const std::string& name) {
    if (!name.starts_with(".")) return false;
    if (name.ends_with(".part")) return true;
    for (std::string_view suffix : db::kSideFileSuffixes)
        if (name.ends_with(".part" + std::string(suffix))) return true;
    return false;
}

}  // namespace

void vacuum_into(const db::PoolHandle& pool, const fs::path& target) {
    const std::string text = target.string();
    check_path_text(text);
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        db::to_internal_error(ec);
    }
    vacuum_copy(pool, target);
    logging::info(kLogTarget, "[backup] Databáze úspěšně zálohována do: " + text);
}

void copy_into_backups(const db::PoolHandle& pool, const fs::path& target) {
    std::error_code ec;
    // Two copies in the same second share a name: the second is refused, the first stays.
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) throw name_taken();
    const fs::path unfinished =
        target.parent_path() / ("." + target.filename().string() + "." + random_tag() + ".part");
    vacuum_copy(pool, unfinished);
    reached("copied");
    if (auto error = sync_file(unfinished)) {
        fs::remove(unfinished, ec);
        throw AppError::internal(*error);
    }
    int rc = ::renameat2(AT_FDCWD, unfinished.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
        // A file system without the flag: a second name cannot replace a file either.
        rc = ::link(unfinished.c_str(), target.c_str());
        if (rc == 0) ::unlink(unfinished.c_str());
    }
    if (rc != 0) {
        const int error = errno;
        fs::remove(unfinished, ec);
        if (error == EEXIST) throw name_taken();
        throw AppError::internal(std::error_code(error, std::generic_category()).message());
    }
    sync_folder_of(target);
    logging::info(kLogTarget, "[backup] Databáze úspěšně zálohována do: " + target.string());
}

void remove_interrupted_copies() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(backups_dir(), ec)) {
        std::error_code entry_ec;
        if (entry.is_regular_file(entry_ec) && !entry.is_symlink(entry_ec) &&
            is_unfinished_copy(entry.path().filename().string()))
            fs::remove(entry.path(), entry_ec);
    }
    // A restore stopped part-way leaves its checked copy, and possibly the old file's second
    // name, beside pos.db; the safety copy in the backups folder holds the old data.
    const fs::path db_file = main_db_path();
    const std::string restore_prefix = db_file.filename().string() + ".restore-";
    const fs::path folder = db_file.has_parent_path() ? db_file.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code entry_ec;
        if (entry.path().filename().string().starts_with(restore_prefix) && entry.is_regular_file(entry_ec) &&
            !entry.is_symlink(entry_ec))
            fs::remove(entry.path(), entry_ec);
    }
}

std::string random_tag() {
    unsigned char raw[6];
    RAND_bytes(raw, sizeof raw);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x%02x%02x", raw[0], raw[1], raw[2], raw[3], raw[4], raw[5]);
    return buf;
}

std::optional<std::string> sync_file(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::error_code(errno, std::generic_category()).message();
    std::optional<std::string> error;
    if (::fsync(fd) != 0) error = std::error_code(errno, std::generic_category()).message();
    ::close(fd);
    return error;
}

void sync_folder_of(const fs::path& file) {
    fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::vector<BackupFile> list_backup_files(const fs::path& dir) {
    std::vector<BackupFile> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code ec;
        if (!entry.is_regular_file(ec) || !has_db_extension(entry.path())) continue;
        BackupFile file{entry.path(), {}};
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0) file.modified = st.st_mtim;
        files.push_back(std::move(file));
    }
    return files;
}

void apply_retention(const fs::path& dir, const fs::path& keep_always, std::size_t keep) {
    std::vector<BackupFile> files;
    try {
        files = list_backup_files(dir);
    } catch (const fs::filesystem_error&) {
        return;
    }
    std::error_code ec;
    // The file just written always stays: even when clocks put other files after it, it is
    // the newest copy of the database there is.
    std::erase_if(files, [&](const BackupFile& f) { return f.path.filename() == keep_always.filename(); });
    std::stable_sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
        return a.modified.tv_nsec > b.modified.tv_nsec;
    });
    std::size_t others = keep > 0 ? keep - 1 : 0;
    for (std::size_t i = others; i < files.size(); ++i) fs::remove(files[i].path, ec);
}

BackupMetadata metadata_of(const fs::path& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0)
        throw fs::filesystem_error("metadata", path, std::error_code(errno, std::generic_category()));
    BackupMetadata meta;
    meta.filename = lossy_text(path.filename().string());
    meta.path = lossy_text(path.string());
    meta.sizeBytes = sx.stx_size;
    if (sx.stx_mask & STATX_MTIME) {
        meta.createdAt = utc_text({static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)});
    } else if (sx.stx_mask & STATX_BTIME) {
        meta.createdAt = utc_text({static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)});
    }
    return meta;
}

BackupMetadata run_auto_backup(const AppState& state) {
    fs::path dir = backups_dir();
    db::to_internal_error(db::make_private_folder(dir));
    std::string name = "pos_auto_backup_" + stamp_now() + ".db";
    fs::path target = dir / name;
    copy_into_backups(state.db_pool(), target);
    apply_retention(dir, target);
    BackupMetadata meta;
    try {
        meta = metadata_of(target);
    } catch (const fs::filesystem_error& e) {
        throw AppError::internal(e.code().message());
    }
    meta.filename = name;
    meta.path = lossy_text(target.string());
    return meta;
}

std::vector<BackupMetadata> list_auto_backups_in(const fs::path& dir) {
    std::error_code ec;
    auto st = fs::status(dir, ec);
    if (ec || st.type() == fs::file_type::not_found) return {};
    std::vector<BackupMetadata> out;
    fs::directory_iterator it(dir, ec);
    db::to_internal_error(ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || !has_db_extension(it->path())) continue;
        try {
            out.push_back(metadata_of(it->path()));
        } catch (const fs::filesystem_error&) {
            // An entry that vanished or cannot be read is left out.
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const BackupMetadata& a, const BackupMetadata& b) { return a.createdAt > b.createdAt; });
    return out;
}

}  // namespace pos::backup
