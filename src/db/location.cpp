#include "db/location.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pos::db {

namespace {

constexpr std::string_view kLongPrefix = "sqlite://";
constexpr std::string_view kShortPrefix = "sqlite:";

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else return false;
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

}  // namespace

ConnectOptions parse_database_url(std::string_view url) {
    std::string_view rest = url;
    if (rest.starts_with(kLongPrefix)) {
        while (rest.starts_with(kLongPrefix)) rest.remove_prefix(kLongPrefix.size());
    } else if (rest.starts_with(kShortPrefix)) {
        rest.remove_prefix(kShortPrefix.size());
    } else {
        throw configuration_error("a database URL begins with \"sqlite:\": " + std::string(url));
    }
    if (rest.empty()) throw configuration_error("the database URL names no file: " + std::string(url));
    ConnectOptions options;
    options.path = std::filesystem::path(std::string(rest));
    return options;
}

std::string database_url(const std::filesystem::path& path) { return std::string(kLongPrefix) + path.string(); }

std::optional<std::string> test_database_url() {
    const char* value = std::getenv("TEST_DATABASE_URL");
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (!valid_utf8(text)) return std::nullopt;
    return text;
}

std::string main_database_url(const DataDirFn& data_dir) {
    if (auto url = test_database_url()) return *url;
    return database_url(data_dir() / "pos.db");
}

std::filesystem::path db_path(const DataDirFn& data_dir) {
    if (auto url = test_database_url()) {
        try {
            return parse_database_url(*url).path;
        } catch (const DbError& e) {
            throw AppError::internal(e.message());
        }
    }
    return data_dir() / "pos.db";
}

void to_internal_error(const std::error_code& ec) {
    if (ec) throw AppError::internal(ec.message());
}

std::error_code make_private_folder(const std::filesystem::path& folder, std::error_code* narrow_error) {
    std::error_code ec;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return ec;
    if (::mkdir(folder.c_str(), S_IRWXU) == 0) return {};
    if (errno != EEXIST) return {errno, std::generic_category()};
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return {errno, std::generic_category()};
    if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::file_exists);
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(folder.c_str(), S_IRWXU) != 0 && narrow_error != nullptr)
        *narrow_error = std::error_code(errno, std::generic_category());
    return {};
}

bool create_private_file(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    // The mode asked for is narrowed by the umask only; an odd umask must not take the
    // owner's own write away.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
    return true;
}

}  // namespace pos::db
