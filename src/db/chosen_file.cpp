#include "db/chosen_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "base/app_error.hpp"
#include "base/logging.hpp"
#include "db/side_files.hpp"

namespace pos::db {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBadPath = "cesta obsahuje neplatné znaky";
constexpr std::string_view kOwnFile = "zvolený soubor patří samotné pokladně (databáze, auditní záznam nebo klíč)";
constexpr std::string_view kLogFile = "zvolený soubor je průběžný záznam (log) pokladny";
constexpr std::string_view kInOwnFolder = "složka záloh je vyhrazena zálohám samotné pokladny";
constexpr std::string_view kFolder = "je to složka, ne soubor";
constexpr std::string_view kNotRegular = "není to běžný soubor";
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::mutex g_own_mutex;
std::vector<fs::path> g_own_files;

std::vector<fs::path> g_own_folders;

std::vector<fs::path> own_files() {
    std::lock_guard lock(g_own_mutex);
    return g_own_files;
}

std::vector<fs::path> own_folders() {
    std::lock_guard lock(g_own_mutex);
    return g_own_folders;
}

[[noreturn]] void refuse(std::string_view prefix, std::string_view reason) {
    throw AppError::internal(std::string(prefix) + std::string(reason));
}

std::optional<fs::path> real_folder(const fs::path& folder) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return fs::path(real.get());
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the file `st` describes (when it exists) or the resolved path is one of the own files.
bool is_own_file(const fs::path& resolved, const struct stat* st) {
    for (const fs::path& own : own_files()) {
        if (resolve_links(own) == resolved) return true;
        struct stat own_st {};
        if (st != nullptr && ::stat(own.c_str(), &own_st) == 0 && same_file(*st, own_st)) return true;
    }
    return false;
}

bool is_log_file(const fs::path& resolved, const struct stat* st) {
    const fs::path log = logging::log_file();
    if (log.empty()) return false;
    if (resolve_links(log) == resolved) return true;
    struct stat log_st {};
    return st != nullptr && ::stat(log.c_str(), &log_st) == 0 && same_file(*st, log_st);
}

// Whether `resolved` lies below one of the own folders: by name, and by the identity of each
// folder on its way up (another mount of the same folder is the same folder).
bool is_in_own_folder(const fs::path& resolved) {
    for (const fs::path& folder : own_folders()) {
        const fs::path real = resolve_links(folder);
        struct stat folder_st {};
        const bool folder_exists = ::stat(real.c_str(), &folder_st) == 0;
        for (fs::path up = resolved.parent_path(); !up.empty(); up = up.parent_path()) {
            if (up == real) return true;
            struct stat up_st {};
            if (folder_exists && ::stat(up.c_str(), &up_st) == 0 && same_file(up_st, folder_st)) return true;
            if (up == up.root_path()) break;
        }
    }
    return false;
}

void refuse_kind(const struct stat& st, std::string_view prefix) {
    if (S_ISDIR(st.st_mode)) refuse(prefix, kFolder);
    if (!S_ISREG(st.st_mode)) refuse(prefix, kNotRegular);
}

}  // namespace

void set_own_folders(const std::vector<fs::path>& folders) {
    std::lock_guard lock(g_own_mutex);
    g_own_folders = folders;
}

void set_own_files(const std::vector<fs::path>& databases, const std::vector<fs::path>& others) {
    std::vector<fs::path> files;
    for (const fs::path& db : databases) {
        files.push_back(db);
        for (std::string_view suffix : kSideFileSuffixes) files.push_back(side_file(db, suffix));
    }
    files.insert(files.end(), others.begin(), others.end());
    std::lock_guard lock(g_own_mutex);
    g_own_files = std::move(files);
}

fs::path resolve_links(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) p = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        const fs::path leaf = p.filename();
        if (leaf.empty() || leaf == "." || leaf == "..") {
            auto real = real_folder(p);
            return real ? *real : p.lexically_normal();
        }
        auto folder = real_folder(p.parent_path());
        if (!folder) return p.lexically_normal();
        const fs::path full = *folder / leaf;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return full;
        fs::path target = fs::read_symlink(full, ec);
        if (ec) return full;
        p = target.is_absolute() ? target : *folder / target;
    }
    return p;
}

ChosenFile::~ChosenFile() {
    if (fd_ >= 0) ::close(fd_);
}

ChosenFile open_chosen_file(const std::string& path, std::string_view prefix) {
    if (path.find('\0') != std::string::npos) refuse(prefix, kBadPath);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) refuse(prefix, open_error_reason(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        refuse(prefix, open_error_reason(error));
    }
    ChosenFile file(fd, st);
    refuse_kind(st, prefix);
    if (is_own_file(resolve_links(path), &st)) refuse(prefix, kOwnFile);
    return file;
}

fs::path check_chosen_target(const std::string& path, std::string_view prefix) {
    if (path.find('\0') != std::string::npos) refuse(prefix, kBadPath);
    const fs::path resolved = resolve_links(path);
    struct stat st {};
    const bool exists = ::stat(resolved.c_str(), &st) == 0;
    if (is_own_file(resolved, exists ? &st : nullptr)) refuse(prefix, kOwnFile);
    if (is_log_file(resolved, exists ? &st : nullptr)) refuse(prefix, kLogFile);
    if (is_in_own_folder(resolved)) refuse(prefix, kInOwnFolder);
    if (exists) refuse_kind(st, prefix);
    return resolved;
}

std::string open_error_reason(int error) {
    switch (error) {
        case ENOENT: return "soubor neexistuje";
        case ENOTDIR: return "cesta k souboru neexistuje";
        case EACCES:
        case EPERM: return "přístup odepřen";
        case ENAMETOOLONG: return "cesta je příliš dlouhá";
        case ELOOP: return "příliš mnoho symbolických odkazů";
        case EMFILE:
        case ENFILE: return "příliš mnoho otevřených souborů";
        case ENOMEM: return "nedostatek paměti";
        default: return "chyba systému (kód " + std::to_string(error) + ")";
    }
}

}  // namespace pos::db
