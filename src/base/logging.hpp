#pragma once
// The process's log: every record goes to standard output and to talmeno-pos.log in the log
// folder, one line each, "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message", in UTC.
//
// The file is kept small: one found at 40000 bytes or more when the log starts, or one that
// the next record would push past 40000 bytes, is deleted and started anew (no older copy).
// A record is never split; a record written to an empty file is written whole, however long.
//
// Records of level debug and above pass; trace records are dropped everywhere. The network
// and image-loading components below are noisy and pass only at warning level and above.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace pos::logging {

enum class Level { Error, Warn, Info, Debug, Trace };

// Targets of the components held to warnings and above. A target matches when it equals one
// of these names or begins with the name followed by "::".
inline constexpr std::string_view kHttp2Target = "nghttp2";       // HTTP/2 framing under libcurl/libsoup
inline constexpr std::string_view kHttpTarget = "libsoup";        // WebKit's HTTP stack (GLib domain)
inline constexpr std::string_view kHttpClientTarget = "libcurl";  // our HTTPS client
inline constexpr std::string_view kTlsTarget = "GLib-Net";        // glib-networking's TLS (GLib domain)
inline constexpr std::string_view kImageTarget = "GdkPixbuf";     // image loading (GLib domain)

// $XDG_DATA_HOME when it is absolute, else $HOME/.local/share; then cz.talmeno.pos/logs.
std::filesystem::path default_log_folder();

// Creates `folder` with its parents (0777 reduced by the umask) and opens talmeno-pos.log in
// it for appending (0666 reduced by the umask), restarting it when it has reached the limit.
// Throws std::runtime_error when the folder or the file cannot be made. Calling it again
// switches the log to the new folder.
void init(const std::filesystem::path& folder);

// The file records are written to now; empty before init().
std::filesystem::path log_file();

// Whether a record of `level` from `target` passes the levels.
bool enabled(Level level, std::string_view target);

// Writes one record to standard output and, once init() has run, to the log file.
// Never throws; a failed write is dropped (there is nowhere to report it).
void write(Level level, std::string_view target, std::string_view message);

// Routes GLib, GTK and WebKit log messages (g_log and structured logging) through write(),
// with the log domain as target. GLib debug messages pass only where G_MESSAGES_DEBUG asks
// for them, as GLib's own writer does. Safe to call more than once.
void install_glib_handler();

// Milliseconds from the start of the process (as the kernel counts it, in its clock ticks)
// until now, for the start-up's timings in the log; from the first call when the kernel's
// count cannot be read.
double ms_since_process_start();

// The text of one record, line feed included.
std::string format_record(Level level, std::string_view target, std::string_view message,
                          std::chrono::system_clock::time_point when);

// Short forms for back-end code: pos::logging::info("talmeno_pos::backup", "...") or with
// fmt arguments: pos::logging::warn("talmeno_pos::bank", "sync failed: {}", reason).
#define POS_LOGGING_LEVEL_FN(name, level)                                                                   \
    inline void name(std::string_view target, std::string_view message) { write(level, target, message); }  \
    template <typename... Args>                                                                             \
    requires(sizeof...(Args) > 0) void name(std::string_view target, fmt::format_string<Args...> format,    \
                                            Args&&... args) {                                               \
        if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<Args>(args)...)); \
    }
POS_LOGGING_LEVEL_FN(error, Level::Error)
POS_LOGGING_LEVEL_FN(warn, Level::Warn)
POS_LOGGING_LEVEL_FN(info, Level::Info)
POS_LOGGING_LEVEL_FN(debug, Level::Debug)
POS_LOGGING_LEVEL_FN(trace, Level::Trace)
#undef POS_LOGGING_LEVEL_FN

}  // namespace pos::logging
