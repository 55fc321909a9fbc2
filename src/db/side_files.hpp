#pragma once
// The files SQLite keeps beside a database file, named after it: its rollback journal and, where
// a write-ahead log was ever used, the log and its shared memory. They belong to that one file:
// removed with it, moved with it, never left to meet another file of the same name.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace pos::db {

inline constexpr std::array<std::string_view, 3> kSideFileSuffixes = {"-journal", "-wal", "-shm"};

// The side file of `database` that ends in `suffix`.
inline std::filesystem::path side_file(const std::filesystem::path& database, std::string_view suffix) {
    std::filesystem::path path = database;
    path += std::string(suffix);
    return path;
}

// Removes the side files of `database` (not the file itself); one that is not there, or cannot
// be removed, is passed over.
inline void remove_side_files(const std::filesystem::path& database) {
    std::error_code ignored;
    for (std::string_view suffix : kSideFileSuffixes) std::filesystem::remove(side_file(database, suffix), ignored);
}

}  // namespace pos::db
