#include "base/logging.hpp"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pos::logging {
namespace {

constexpr std::uintmax_t kSizeLimit = 40000;
constexpr const char* kFileName = "talmeno-pos.log";

constexpr std::array<std::string_view, 5> kQuietComponents = {kHttp2Target, kHttpTarget, kHttpClientTarget, kTlsTarget,
                                                              kImageTarget};

struct Sink {
    std::mutex mutex;
    int fd = -1;
    std::filesystem::path path;
};

// Never destroyed: worker threads and GLib may still log while static objects go away at exit.
Sink& sink() {
    static Sink* instance = new Sink;
    return *instance;
}

// The log names who logged in and what was done: its file and folder are for the owner alone.
int open_log(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

std::uintmax_t size_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    return static_cast<std::uintmax_t>(st.st_size);
}

// Whether `fd` is still the file at `path`. A second start restarts the shared log file when
// it is full; without this check the running instance would go on writing into the deleted one.
bool still_at_path(int fd, const std::filesystem::path& path) {
    struct stat open_file {
    }, named{};
    if (::fstat(fd, &open_file) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Deletes the file and starts a new, empty one in its place. Returns the new descriptor, or -1.
int restart(int fd, const std::filesystem::path& path) {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
    return open_log(path);
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int err) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(err));
}

bool is_quiet_component(std::string_view target) {
    for (std::string_view name : kQuietComponents) {
        if (target == name) return true;
        if (target.size() > name.size() + 1 && target.substr(0, name.size()) == name &&
            target.substr(name.size(), 2) == "::")
            return true;
    }
    return false;
}

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "TRACE";
}

Level from_glib(GLogLevelFlags flags) {
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return Level::Error;
    if (flags & G_LOG_LEVEL_WARNING) return Level::Warn;
    if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return Level::Info;
    return Level::Debug;
}

std::string_view field_text(const GLogField& field) {
    if (field.value == nullptr) return {};
    const char* text = static_cast<const char*>(field.value);
    return field.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields, gpointer) {
    std::string domain;
    std::string_view message;
    bool has_domain = false;
    for (gsize i = 0; i < n_fields; ++i) {
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
            domain = std::string(field_text(fields[i]));
            has_domain = true;
        } else if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
            message = field_text(fields[i]);
        }
    }
    // GLib's debug messages are off unless G_MESSAGES_DEBUG names their domain; keep that, or
    // GTK and WebKit would fill the small log file with them.
    if ((flags & G_LOG_LEVEL_DEBUG) && g_log_writer_default_would_drop(flags, has_domain ? domain.c_str() : nullptr))
        return G_LOG_WRITER_HANDLED;
    write(from_glib(flags), has_domain ? std::string_view(domain) : std::string_view("glib"), message);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

double ms_since_process_start() {
    static const double start_ms = [] {
        // Field 22 of /proc/self/stat, counted after the command name's closing parenthesis
        // (the name itself may hold spaces and parentheses).
        std::ifstream in("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        const long ticks = ::sysconf(_SC_CLK_TCK);
        timespec now{};
        if (close != std::string::npos && ticks > 0 && ::clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
            std::istringstream fields(text.substr(close + 1));
            std::string field;
            for (int i = 3; i <= 22 && fields >> field; ++i) {
                if (i == 22) {
                    char* end = nullptr;
                    const unsigned long long start = std::strtoull(field.c_str(), &end, 10);
                    if (end != nullptr && *end == '\0')
                        return static_cast<double>(start) * 1000.0 / static_cast<double>(ticks);
                }
            }
        }
        timespec fallback{};
        ::clock_gettime(CLOCK_BOOTTIME, &fallback);
        return static_cast<double>(fallback.tv_sec) * 1000.0 + static_cast<double>(fallback.tv_nsec) / 1e6;
    }();
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6 - start_ms;
}

std::filesystem::path default_log_folder() {
    std::filesystem::path data;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string home_dir = home != nullptr ? home : "";
        if (home_dir.empty()) {
            // No HOME in the environment: the account's home folder.
            struct passwd pw {};
            struct passwd* found = nullptr;
            std::array<char, 4096> buffer{};
            if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
                found->pw_dir != nullptr)
                home_dir = found->pw_dir;
        }
        data = std::filesystem::path(home_dir) / ".local" / "share";
    }
    return data / "cz.talmeno.pos" / "logs";
}

void init(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (!ec && ::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) ec.assign(errno, std::generic_category());
    if (!ec && !std::filesystem::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) fail("cannot create the log folder", folder, ec.value());

    std::filesystem::path path = folder / kFileName;
    int fd = open_log(path);
    if (fd < 0) {
        int err = errno;
        fail("cannot open the log file", path, err);
    }
    if (size_of(fd) >= kSizeLimit) {
        fd = restart(fd, path);
        if (fd < 0) {
            int err = errno;
            fail("cannot restart the log file", path, err);
        }
    }

    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = fd;
    s.path = std::move(path);
}

std::filesystem::path log_file() {
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    return s.path;
}

bool enabled(Level level, std::string_view target) {
    if (level == Level::Trace) return false;
    if (is_quiet_component(target)) return level == Level::Error || level == Level::Warn;
    return true;
}

std::string format_record(Level level, std::string_view target, std::string_view message,
                          std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, target, level_name(level), message);
}

void write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level, target)) return;
    std::string record;
    try {
        record = format_record(level, target, message, std::chrono::system_clock::now());
    } catch (const std::bad_alloc&) {
        return;  // out of memory: the record is lost, the caller (maybe GLib's C code) goes on
    }
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    write_all(STDOUT_FILENO, record);
    if (s.path.empty()) return;  // init() has not run: standard output only
    if (s.fd < 0 || !still_at_path(s.fd, s.path)) {
        int reopened = open_log(s.path);
        if (reopened < 0) return;
        if (s.fd >= 0) ::close(s.fd);
        s.fd = reopened;
    }
    std::uintmax_t size = size_of(s.fd);
    if (size > 0 && size + record.size() > kSizeLimit) s.fd = restart(s.fd, s.path);
    if (s.fd >= 0) write_all(s.fd, record);
}

void install_glib_handler() {
    static std::once_flag once;
    std::call_once(once, [] { g_log_set_writer_func(glib_writer, nullptr, nullptr); });
}

}  // namespace pos::logging
