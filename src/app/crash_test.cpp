/*
 * Checks the fault texts directly, and the crash handler by letting a child process die. A parent
 * test picks a mode and a fresh folder and passes both through environment variables to the
 * disabled test CrashChild.Run, which installs the handler and faults in that way. The parent then
 * judges three things that outlive the child: its wait status, its captured output and the
 * audit.db in the folder. The mode strings and the faulting place are shared by both sides, so a
 * change to one has to be made on the other.
 */
#include "app/crash.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/test_child.hpp"
#include "audit/trail.hpp"
#include "audit/verify.hpp"
#include "db/pool.hpp"
#include "state/runtime.hpp"
#include "support/temp_db.hpp"

namespace pos::crash {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMessage = "pokladna: neočekávaný stav košíku";

// The place both the child (which faults there) and the test (which expects it) use.
std::source_location fault_place() { return std::source_location::current(); }

// Builds the JSON by hand, so neither argument may hold a quote or backslash. The line break is
// written as the two characters \n, as JSON escapes it, and "location" precedes "panic" because
// nlohmann::json sorts its keys.
std::string expected_details(const std::string& place, const std::optional<std::string>& message) {
    std::string panic = "panicked at " + place + (message ? ":\\n" + *message : "");
    return "{\"location\":\"" + place + "\",\"panic\":\"" + panic + "\"}";
}

TEST(CrashTexts, FaultTextAndDetails) {
    struct Case {
        FaultInfo fault;
        std::string text;
        std::string details;
    };
    // Raw strings hold the escaped form: the third case turns each quote into \" but leaves ü as
    // plain UTF-8, since the dump does not force ASCII.
    const std::vector<Case> cases = {
        {{"src/main:7:9", "x"},
         "panicked at src/main:7:9:\nx",
         R"({"location":"src/main:7:9","panic":"panicked at src/main:7:9:\nx"})"},
        {{"src/main:7:9", std::nullopt},
         "panicked at src/main:7:9",
         R"({"location":"src/main:7:9","panic":"panicked at src/main:7:9"})"},
        {{"a.cpp:1:2", "\"quoted\" ü"},
         "panicked at a.cpp:1:2:\n\"quoted\" ü",
         R"({"location":"a.cpp:1:2","panic":"panicked at a.cpp:1:2:\n\"quoted\" ü"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fault_text(c.fault), c.text);
        EXPECT_EQ(crash_details(c.fault), c.details);
    }
    // Holds only if the source root is cut off when the compiler was given an absolute path.
    EXPECT_TRUE(place_of(fault_place()).starts_with("src/app/crash_test.cpp:")) << place_of(fault_place());
}

// ---- the child's side -------------------------------------------------------------------

[[noreturn]] void wait_for_the_end() {
    // Longer than the 15-second alarm set by a fault, so a stuck handler ends by SIGALRM before
    // status 3 can be mistaken for it.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::_Exit(3);  // the fault did not end the process
}

// Needs both variables: getenv returns null without them, and no std::string can be built from
// null.
TEST(CrashChild, DISABLED_Run) {
    const std::string mode = std::getenv("POS_CRASH_MODE");
    const fs::path audit_db = fs::path(std::getenv("POS_CRASH_DIR")) / "audit.db";
    if (mode != "before-install") {
        // Creating the trail writes its first entry, so the crash entry is the second. The pool is
        // closed because the handler opens the file by its path.
        audit::init_audit_db(audit_db)->close();
        install_crash_handler(audit_db);
    }
    if (mode == "task") {
        runtime::spawn([] { fault(kMessage, fault_place()); });
        wait_for_the_end();
    }
    if (mode == "main" || mode == "before-install") fault(kMessage, fault_place());
    if (mode == "check") POS_CHECK(1 + 1 == 3, "arithmetic");
    if (mode == "exception") {
        // Has to leave the task uncaught: only then does std::terminate run and turn it into a
        // fault.
        runtime::spawn([] { throw std::out_of_range("index 7 of 3"); });
        wait_for_the_end();
    }
    if (mode == "signal") {
        // raise() signals the calling thread, so the handler runs on this new thread, not the main
        // one.
        std::thread([] { raise(SIGSEGV); }).join();
        wait_for_the_end();
    }
    if (mode == "deleted") {
        fs::remove(audit_db);
        fault(kMessage, fault_place());
    }
    // Reached by an unknown mode; 4 keeps it apart from the 3 of a fault that ended nothing.
    std::_Exit(4);
}

// ---- the test's side --------------------------------------------------------------------

struct ChildRun {
    test_child::Outcome outcome;
    // Oldest first; empty when the child left no audit.db.
    std::vector<audit::StoredEntry> entries;
};

ChildRun crash_in_child(const std::string& mode, const fs::path& dir) {
    ChildRun run;
    run.outcome = test_child::run("CrashChild.DISABLED_Run",
                                  {{"POS_CRASH_MODE", mode}, {"POS_CRASH_DIR", dir.string()}}, dir, dir / "output.txt");
    // Opening would create the file and spoil the check that a fault before installation leaves
    // none.
    if (fs::exists(dir / "audit.db")) {
        auto pool = audit::init_audit_db(dir / "audit.db");
        auto newest = audit::fetch_audit_logs(pool, -1, 0);
        run.entries.assign(newest.rbegin(), newest.rend());
        EXPECT_TRUE(audit::verify_audit_chain(pool).is_valid);
        pool->close();
    }
    return run;
}

TEST(CrashHandler, FaultOnAnyThreadLeavesOneCrashEntryAndTheDefaultReport) {
    const std::string place = place_of(fault_place());
    struct Case {
        std::string mode;
        std::string details;
        std::string report;  // part of what reaches standard error
    };
    // Details carry the escaped line break, the report a real one. Only the main thread's name is
    // expected, as it is the program's own.
    const std::vector<Case> cases = {
        {"task", expected_details(place, kMessage), "panicked at " + place + ":\n" + kMessage},
        {"main", expected_details(place, kMessage), "thread 'test_app' panicked at " + place + ":\n" + kMessage},
        {"exception", expected_details("<exception>:0:0", "std::out_of_range: index 7 of 3"),
         "panicked at <exception>:0:0:\nstd::out_of_range: index 7 of 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        test_support::TempDir dir;
        ChildRun run = crash_in_child(c.mode, dir.path());
        EXPECT_TRUE(run.outcome.signaled(SIGABRT)) << run.outcome.status << "\n" << run.outcome.output;
        EXPECT_NE(run.outcome.output.find(c.report), std::string::npos) << run.outcome.output;
        // Must stop the test here, since entries[1] is read next.
        ASSERT_EQ(run.entries.size(), 2u);
        const audit::StoredEntry& crash = run.entries[1];
        EXPECT_EQ(crash.action, "APP_CRASHED");
        EXPECT_EQ(crash.severity, "CRITICAL");
        EXPECT_EQ(crash.user_id, std::nullopt);
        EXPECT_EQ(crash.user_name, std::nullopt);
        EXPECT_EQ(crash.details, c.details);
    }
}

TEST(CrashHandler, InternalCheckIsPlacedWhereItStands) {
    test_support::TempDir dir;
    ChildRun run = crash_in_child("check", dir.path());
    EXPECT_TRUE(run.outcome.signaled(SIGABRT)) << run.outcome.output;
    ASSERT_EQ(run.entries.size(), 2u);
    ASSERT_TRUE(run.entries[1].details.has_value());
    EXPECT_TRUE(run.entries[1].details->starts_with("{\"location\":\"src/app/crash_test.cpp:"))
        << *run.entries[1].details;
    EXPECT_NE(run.entries[1].details->find(":\\narithmetic\"}"), std::string::npos) << *run.entries[1].details;
}

TEST(CrashHandler, FatalSignalIsRecordedAndEndsTheProcess) {
    test_support::TempDir dir;
    ChildRun run = crash_in_child("signal", dir.path());
    EXPECT_FALSE(run.outcome.exited_ok());
    // Status 3 already fails the line above; this one names the cause. The ending signal is left
    // open, because a handler installed earlier runs first and may end the process its own way.
    EXPECT_FALSE(WIFEXITED(run.outcome.status) && WEXITSTATUS(run.outcome.status) == 3) << "the process went on";
    ASSERT_EQ(run.entries.size(), 2u) << run.outcome.output;
    EXPECT_EQ(run.entries[1].action, "APP_CRASHED");
    ASSERT_TRUE(run.entries[1].details.has_value());
    // Stops at the signal's name: the system's description and the address after it can vary.
    EXPECT_TRUE(run.entries[1].details->starts_with(
        R"({"location":"<signal>:0:0","panic":"panicked at <signal>:0:0:\nfatal signal SIGSEGV)"))
        << *run.entries[1].details;
}

TEST(CrashHandler, TrailDeletedWhileRunningStartsAfreshWithTheCrash) {
    test_support::TempDir dir;
    ChildRun run = crash_in_child("deleted", dir.path());
    EXPECT_TRUE(run.outcome.signaled(SIGABRT)) << run.outcome.output;
    ASSERT_EQ(run.entries.size(), 2u);
    EXPECT_EQ(run.entries[0].action, "SYSTEM_INITIALIZED");
    // Numbering restarts with the new file: 1 for its initial entry, 2 for the crash.
    EXPECT_EQ(run.entries[1].sequence_number, 2);
    EXPECT_EQ(run.entries[1].action, "APP_CRASHED");
}

TEST(CrashHandler, FaultBeforeInstallationOnlyReports) {
    test_support::TempDir dir;
    ChildRun run = crash_in_child("before-install", dir.path());
    EXPECT_TRUE(run.outcome.signaled(SIGABRT));
    EXPECT_NE(run.outcome.output.find(std::string("panicked at ") + place_of(fault_place()) + ":\n" + kMessage),
              std::string::npos)
        << run.outcome.output;
    // Without installation the handler is still default_report, which touches no trail.
    EXPECT_FALSE(fs::exists(dir.path() / "audit.db"));
}

}  // namespace
}  // namespace pos::crash
