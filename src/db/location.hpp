#pragma once
// Where the main database lives, and the database URL.
//
// A database URL is "sqlite://" or "sqlite:" followed by the file path; "sqlite://" written
// several times over counts once. Everything after the prefix is the path, byte for byte:
// no query options and no percent-escapes, since a backup chosen by the operator may hold
// "?" or "%" in its name and must still name that file. One parser serves opening and
// db_path, so the two never disagree about the file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "db/connection.hpp"

namespace pos::db {

// The URL's file (create_if_missing off, the layer's defaults otherwise); configuration_error
// for a text without the "sqlite:" prefix or without a path.
ConnectOptions parse_database_url(std::string_view url);

// "sqlite://" + path: the URL of a file path.
std::string database_url(const std::filesystem::path& path);

// TEST_DATABASE_URL when set to UTF-8 text; read afresh at every call.
std::optional<std::string> test_database_url();

// The application data folder, as start-up finds it; throws AppError::internal with the path
// service's text when it cannot be determined. Called only when TEST_DATABASE_URL is not set.
using DataDirFn = std::function<std::filesystem::path()>;

// The URL start-up opens: TEST_DATABASE_URL unchanged, else the data folder's pos.db.
std::string main_database_url(const DataDirFn& data_dir);
// The main database file: the path of TEST_DATABASE_URL, else the data folder's pos.db.
std::filesystem::path db_path(const DataDirFn& data_dir);

// An OS failure of a file operation as AppError::internal with the system's text.
void to_internal_error(const std::error_code& ec);

// The data folder holds every PIN hash and sale, so its folders and files are kept from the
// other accounts of the station.
//
// Creates `folder` (missing parents as usual) for its owner alone (0700); an existing folder
// that group or others may enter is narrowed to 0700. Returns the error of creating it (or a
// non-folder in its place); a failed narrowing goes to `narrow_error` when given.
std::error_code make_private_folder(const std::filesystem::path& folder, std::error_code* narrow_error = nullptr);

// Creates `file` empty, readable and writable by its owner alone, when nothing is at its path
// yet: SQLite makes new database files 0644, but keeps an existing file's mode and gives its
// journals the database's mode. Returns whether the file was created here; any failure is
// left to whoever opens the file next.
bool create_private_file(const std::filesystem::path& file);

}  // namespace pos::db
