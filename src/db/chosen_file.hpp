#pragma once
// Paths a person chose in a file dialog: the targets of exports, the file of a restore or of a
// bank statement. Such a path may name anything on the machine: the live database or a link
// to it, a named pipe, a folder. The register's own files (its databases with their journals,
// the key files, the lock of its data folder) are never read or written through one, and only
// regular files are: opening a named pipe for reading waits for a writer that never comes,
// and writing into one fills it and waits for a reader that never comes, while the command
// holds whatever it holds.
//
// A path is compared with the own files after every symbolic link in it is followed, and by
// device and inode where both exist, so a second name (a link, a hard link, another spelling
// of the folder) is caught as well as the name itself.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pos::db {

// The register's own files: each database file together with its journal, WAL and
// shared-memory files, and `others` as they are. Replaces what was set before; the start-up
// sets it once its files are known.
void set_own_files(const std::vector<std::filesystem::path>& databases,
                   const std::vector<std::filesystem::path>& others);

// Folders that no chosen target may lie in (the backups folder: a file written there would be
// offered as a backup). Replaces what was set before.
void set_own_folders(const std::vector<std::filesystem::path>& folders);

// `path`, made absolute, with every symbolic link in it followed, its last component
// included, also when the file it leads to does not exist yet. A folder part that does not
// exist is kept as written (nothing can be created below it anyway).
std::filesystem::path resolve_links(const std::filesystem::path& path);

// A chosen file open for reading; closed with the handle.
class ChosenFile {
public:
    ChosenFile(int fd, const struct stat& st) : fd_(fd), st_(st) {}
    ChosenFile(ChosenFile&& other) noexcept : fd_(other.fd_), st_(other.st_) { other.fd_ = -1; }
    ChosenFile(const ChosenFile&) = delete;
    ChosenFile& operator=(const ChosenFile&) = delete;
    ChosenFile& operator=(ChosenFile&&) = delete;
    ~ChosenFile();
    int fd() const noexcept { return fd_; }
    const struct stat& status() const noexcept { return st_; }

private:
    int fd_;
    struct stat st_;
};

// Opens a chosen file for reading without blocking. Refused with AppError::internal(`prefix`
// followed by a Czech reason): a NUL in the path, a file that cannot be opened, anything but a
// regular file, one of the register's own files.
ChosenFile open_chosen_file(const std::string& path, std::string_view prefix);

// Checks the target a chosen path names before a file is written there. Refused like
// open_chosen_file when the target is or leads to one of the own files (whether it exists now
// or not), the live log file, or a place inside one of the own folders, or when something
// other than a regular file is there. Returns the path the file
// lands on: `path` with its links followed.
std::filesystem::path check_chosen_target(const std::string& path, std::string_view prefix);

// The Czech reason for an OS error of opening a file.
std::string open_error_reason(int error);

}  // namespace pos::db
