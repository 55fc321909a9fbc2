#include "base/logging.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pos::logging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::uintmax_t kLimit = 40000;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "pos-log-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Records written now have a fixed length for a given target and message.
std::size_t record_length(std::string_view target, std::string_view message) {
    return format_record(Level::Info, target, message, system_clock::now()).size();
}

class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~EnvVar() { set(old_); }

private:
    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LoggingFormat, RecordIsDateTimeTargetLevelAndMessageInUtc) {
    // 2026-03-05 07:08:09.750 UTC; the fraction is cut, not rounded.
    auto when = sys_days(year(2026) / 3 / 5) + hours(7) + minutes(8) + seconds(9) + milliseconds(750);
    struct Case {
        Level level;
        const char* expected;
    };
    const Case cases[] = {
        {Level::Error, "[2026-03-05][07:08:09][talmeno_pos::backup][ERROR] záloha selhala\n"},
        {Level::Warn, "[2026-03-05][07:08:09][talmeno_pos::backup][WARN] záloha selhala\n"},
        {Level::Info, "[2026-03-05][07:08:09][talmeno_pos::backup][INFO] záloha selhala\n"},
        {Level::Debug, "[2026-03-05][07:08:09][talmeno_pos::backup][DEBUG] záloha selhala\n"},
        {Level::Trace, "[2026-03-05][07:08:09][talmeno_pos::backup][TRACE] záloha selhala\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_record(c.level, "talmeno_pos::backup", "záloha selhala", when), c.expected);

    auto midnight = sys_days(year(1999) / 12 / 31) + hours(23) + minutes(59) + seconds(59);
    EXPECT_EQ(format_record(Level::Info, "t", "", midnight), "[1999-12-31][23:59:59][t][INFO] \n");
}

TEST(LoggingLevels, TraceDroppedAndNoisyComponentsOnlyWarnAndAbove) {
    struct Case {
        Level level;
        const char* target;
        bool passes;
    };
    const Case cases[] = {
        {Level::Trace, "talmeno_pos::db", false},
        {Level::Debug, "talmeno_pos::db", true},
        {Level::Info, "talmeno_pos::db", true},
        {Level::Error, "talmeno_pos::db", true},
        {Level::Trace, "libcurl", false},
        {Level::Debug, "libcurl", false},
        {Level::Info, "libcurl", false},
        {Level::Warn, "libcurl", true},
        {Level::Error, "libcurl", true},
        {Level::Info, "libcurl::multi", false},
        {Level::Info, "libcurlish", true},
        {Level::Info, "nghttp2", false},
        {Level::Warn, "nghttp2", true},
        {Level::Info, "libsoup", false},
        {Level::Info, "GLib-Net", false},
        {Level::Debug, "GdkPixbuf", false},
        {Level::Info, "GdkPixbuf", false},
        {Level::Warn, "GdkPixbuf", true},
        {Level::Info, "Gtk", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(enabled(c.level, c.target), c.passes) << c.target << " level " << static_cast<int>(c.level);
}

TEST(LoggingSink, SameRecordsOnStdoutAndFileTraceAndQuietInfoInNeither) {
    TempDir dir;
    init(dir.path() / "logs");
    testing::internal::CaptureStdout();
    write(Level::Debug, "talmeno_pos::app", "debug record");
    write(Level::Trace, "talmeno_pos::app", "trace record");
    write(Level::Info, "libcurl", "client info");
    warn("libcurl", "client warning {}", 7);
    info("talmeno_pos::backup", "plain text with {braces}");
    std::string out = testing::internal::GetCapturedStdout();
    std::string file = read_file(dir.path() / "logs" / "talmeno-pos.log");

    EXPECT_EQ(out, file);
    std::regex expected(
        R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[talmeno_pos::app\]\[DEBUG\] debug record
\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[libcurl\]\[WARN\] client warning 7
\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[talmeno_pos::backup\]\[INFO\] plain text with \{braces\}
)");
    EXPECT_TRUE(std::regex_match(file, expected)) << file;
}

TEST(LoggingSink, FileSizeLimitRestartsTheFileWithoutSplittingRecords) {
    const std::string target = "talmeno_pos::t";
    const std::string msg(100, 'm');
    const std::size_t rec = record_length(target, msg);
    struct Case {
        const char* name;
        std::optional<std::size_t> existing;  // file content size before init; none: no file
        std::size_t size_after_init;
        std::size_t message_size;
        bool kept_on_write;  // old content still there after the record
    };
    const Case cases[] = {
        {"no file yet", std::nullopt, 0, 100, false},
        {"39999 at start stays", 39999, 39999, 100, false},
        {"40000 at start restarts", 40000, 0, 100, false},
        {"above the limit at start restarts", 65000, 0, 100, false},
        {"record fits below the limit", 39000, 39000, 100, true},
        {"record reaches the limit exactly", kLimit - rec, kLimit - rec, 100, true},
        {"record one byte over restarts", kLimit - rec + 1, kLimit - rec + 1, 100, false},
        {"oversized record to an empty file is whole", 0, 0, 50000, false},
        {"oversized record to a non-empty file restarts", 10, 10, 50000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path file = dir.path() / "talmeno-pos.log";
        std::string old(c.existing.value_or(0), 'o');
        if (c.existing) write_file(file, old);
        init(dir.path());
        ASSERT_EQ(fs::file_size(file), c.size_after_init);

        std::string message(c.message_size, 'm');
        testing::internal::CaptureStdout();
        write(Level::Info, target, message);
        testing::internal::GetCapturedStdout();
        std::string content = read_file(file);
        std::string record = content.substr(content.size() - record_length(target, message));
        EXPECT_TRUE(record.starts_with("[") && record.ends_with("[talmeno_pos::t][INFO] " + message + "\n"));
        if (c.kept_on_write) EXPECT_EQ(content, old + record);
        else EXPECT_EQ(content, record);
    }
}

TEST(LoggingSink, FollowsTheFileWhenAnotherProcessRestartedIt) {
    TempDir dir;
    fs::path file = dir.path() / "talmeno-pos.log";
    init(dir.path());
    testing::internal::CaptureStdout();
    info("talmeno_pos::a", "before");
    fs::remove(file);  // what a second start does with a full log
    write_file(file, "new\n");
    info("talmeno_pos::a", "after restart");
    std::string restarted = read_file(file);
    EXPECT_TRUE(restarted.starts_with("new\n[") && restarted.ends_with("[INFO] after restart\n")) << restarted;
    fs::remove(file);  // and a file deleted by hand is made again
    info("talmeno_pos::a", "after removal");
    testing::internal::GetCapturedStdout();
    std::string content = read_file(file);
    EXPECT_TRUE(content.ends_with("[talmeno_pos::a][INFO] after removal\n")) << content;
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1);
}

TEST(LoggingSink, ConcurrentWritersNeverInterleaveOrSplitRecords) {
    TempDir dir;
    init(dir.path());
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 300; ++i)
                info("talmeno_pos::worker", "thread {} record {:04} {}", t, i, std::string(40, 'x'));
        });
    for (auto& thread : threads) thread.join();
    std::string out = testing::internal::GetCapturedStdout();

    std::string file = read_file(dir.path() / "talmeno-pos.log");
    EXPECT_LE(file.size(), kLimit);
    EXPECT_GT(file.size(), 0u);
    std::regex line(
        R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[talmeno_pos::worker\]\[INFO\] thread \d record \d{4} x{40})");
    for (const std::string& text : {file, out}) {
        std::istringstream lines(text);
        std::string l;
        int count = 0;
        while (std::getline(lines, l)) {
            ASSERT_TRUE(std::regex_match(l, line)) << l;
            ++count;
        }
        EXPECT_GT(count, 0);
    }
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6 * 300);
}

TEST(LoggingInit, CreatesFoldersWithUmaskAppliedTheLogForItsOwnerAloneAndFailsLoudly) {
    TempDir dir;
    mode_t old_mask = ::umask(027);
    fs::path folder = dir.path() / "a" / "b" / "logs";
    init(folder);
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::stat(folder.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    // The log's own folder and file are kept from other accounts whatever the umask allows.
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "talmeno-pos.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    fs::path blocker = dir.path() / "not-a-folder";
    write_file(blocker, "x");
    EXPECT_THROW(init(blocker / "logs"), std::runtime_error);
    EXPECT_THROW(init(blocker), std::runtime_error);
}

TEST(LoggingInit, DefaultFolderFollowsXdgDataHomeOnlyWhenAbsolute) {
    struct Case {
        std::optional<std::string> xdg;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/x", "/data/x/cz.talmeno.pos/logs"},
        {"relative/x", "/home/pokladna/.local/share/cz.talmeno.pos/logs"},
        {"", "/home/pokladna/.local/share/cz.talmeno.pos/logs"},
        {std::nullopt, "/home/pokladna/.local/share/cz.talmeno.pos/logs"},
    };
    EnvVar home("HOME", "/home/pokladna");
    for (const Case& c : cases) {
        EnvVar xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(default_log_folder(), fs::path(c.expected)) << c.xdg.value_or("(unset)");
    }
}

TEST(LoggingGlib, GlibDomainsBecomeTargetsWithTheirLevels) {
    EnvVar debug_domains("G_MESSAGES_DEBUG", std::nullopt);
    TempDir dir;
    init(dir.path());
    install_glib_handler();
    install_glib_handler();  // a second call must not replace (GLib aborts on that)
    testing::internal::CaptureStdout();
    g_log("Gtk", G_LOG_LEVEL_MESSAGE, "gtk says %d", 1);
    g_log("GdkPixbuf", G_LOG_LEVEL_MESSAGE, "image info");
    g_log("GdkPixbuf", G_LOG_LEVEL_WARNING, "image warning");
    g_log("WebKit", G_LOG_LEVEL_CRITICAL, "assertion failed");
    g_log("Gtk", G_LOG_LEVEL_DEBUG, "debug nobody asked for");
    testing::internal::GetCapturedStdout();
    std::string file = read_file(dir.path() / "talmeno-pos.log");
    std::regex expected(
        R"(\[[-\d]{10}\]\[[:\d]{8}\]\[Gtk\]\[INFO\] gtk says 1
\[[-\d]{10}\]\[[:\d]{8}\]\[GdkPixbuf\]\[WARN\] image warning
\[[-\d]{10}\]\[[:\d]{8}\]\[WebKit\]\[ERROR\] assertion failed
)");
    EXPECT_TRUE(std::regex_match(file, expected)) << file;
}

}  // namespace
}  // namespace pos::logging
