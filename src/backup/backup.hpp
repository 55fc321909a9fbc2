#pragma once
// Copies of the main database: automatic backups into the backups folder (the 30 most
// recently modified .db files there are kept), exports to a path the operator chooses, and
// the restore of pos.db from such a copy. Every copy is written by SQLite's VACUUM INTO, a
// consistent snapshot taken while the program keeps working.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <time.h>

#include "backup/types.hpp"
#include "db/pool_fwd.hpp"

namespace pos {
class AppState;
}

namespace pos::backup {

inline constexpr std::size_t kKeptBackups = 30;

// The application data folder as the start-up settled it (set once by the start-up, or by a
// test fixture). data_folder() throws AppError (Internal) while none has been set.
void set_data_folder(std::filesystem::path folder);
std::filesystem::path data_folder();

// `backups` in the data folder; in the working folder when TEST_DATABASE_URL is set.
std::filesystem::path backups_dir();
// The main database file (TEST_DATABASE_URL's path, else pos.db in the data folder).
std::filesystem::path main_db_path();

// "YYYYMMDD_hhmmss" of the current UTC time, which names the automatic backups and the
// restore's safety copies.
std::string stamp_now();

// Refuses a copy's path that is not UTF-8 text or holds a NUL ("Cesta k záloze obsahuje
// neplatné znaky."). Throws AppError (Internal).
void check_path_text(const std::string& text);

// Writes a copy of the database behind `pool` to `target` (its folder is created). A target
// that exists and is not empty is refused by SQLite. Throws AppError (Db for the copy itself).
void vacuum_into(const db::PoolHandle& pool, const std::filesystem::path& target);

// A copy into the backups folder (whose folder exists): written under a hidden name that is
// no backup, synced, then given `target`'s name in one rename, so a copy cut short by a crash
// is never listed or kept as one. A `target` that is there already is refused as SQLite
// refuses an existing output file. Throws AppError.
void copy_into_backups(const db::PoolHandle& pool, const std::filesystem::path& target);

// At start, once pos.db has opened: removes what copies cut short by a crash left, the
// unfinished copies in the backups folder and a restore's files beside pos.db.
void remove_interrupted_copies();

// Twelve random hexadecimal digits, for names of files in the making.
std::string random_tag();
// Flushes a written file to disk; the OS error text on failure.
std::optional<std::string> sync_file(const std::filesystem::path& file);
// Flushes the folder of `file`, so a rename or a new name in it survives a power cut.
void sync_folder_of(const std::filesystem::path& file);

struct BackupFile {
    std::filesystem::path path;
    struct timespec modified {};  // the epoch when it cannot be read
};
// The regular files (links followed) of `dir` whose extension is exactly "db", in directory
// order. Throws std::filesystem::filesystem_error when the folder cannot be read.
std::vector<BackupFile> list_backup_files(const std::filesystem::path& dir);

// Keeps the `keep` most recently modified members of the folder's .db files and deletes the
// rest; `keep_always` (the backup just written) is never deleted and counts as one of them.
// Failures are ignored.
void apply_retention(const std::filesystem::path& dir, const std::filesystem::path& keep_always,
                     std::size_t keep = kKeptBackups);

// The metadata of one file (links followed). Throws std::filesystem::filesystem_error.
BackupMetadata metadata_of(const std::filesystem::path& path);

// An automatic backup into the backups folder, then the retention pass. Writes no audit entry
// (the caller decides). Throws AppError.
BackupMetadata run_auto_backup(const AppState& state);

// The backups folder's .db files, newest first; an empty list when the folder is missing.
std::vector<BackupMetadata> list_auto_backups_in(const std::filesystem::path& dir);

// Replaces pos.db with `chosen`. The copy is made and checked beside pos.db first; then the
// main pool is closed, the safety copy of the closed file is written to the backups folder,
// and the checked copy takes pos.db's name in one rename; a failure after the close puts the
// old pos.db back in service. One restore runs at a time. `while_closed` runs while the state
// holds the closed pool, after the safety copy (a test seam; empty in the program). Throws
// AppError (Internal).
void restore_database(AppState& state, const std::string& chosen, const std::function<void()>& while_closed = {});

// The newest time a document of the register's database at `file` carries (text as stored), or
// none when it holds no document. Throws AppError (Internal).
std::optional<std::string> last_document_time(const std::filesystem::path& file);

// Checks that `path` is an intact SQLite database holding the register's tables.
void validate_backup_file(const std::filesystem::path& path);

}  // namespace pos::backup
