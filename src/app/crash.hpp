#pragma once
// Faults and the crash handler.
//
// A fault is an internal error that the program does not return as a value: a failed
// internal check (POS_CHECK, pos::crash::fault), an exception that escapes a thread, or a
// fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL). Every fault ends the process.
// Before it ends, the installed fault handler runs on the faulting thread: by default it
// prints the fault report on standard error; once the start-up has installed the crash
// handler, an APP_CRASHED entry is written to the audit trail first (through a connection of
// its own) and the default report follows.
//
// The place of a fault is "file:line:column". A check knows it exactly (std::source_location).
// An escaping exception carries no place in C++, and neither does a signal: those faults are
// placed at "<exception>:0:0" and "<signal>:0:0", and their text says what is known (the
// exception's type and message, the signal and the faulting address).
//
// A second fault on a thread that is already handling one ends the process at once, without
// a further entry or report.
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace pos::crash {

struct FaultInfo {
    std::string location;                // "src/app/setup.cpp:42:9"
    std::optional<std::string> message;  // the payload when it is a text
};

// "panicked at <location>", then ":\n<message>" when the payload is a text.
std::string fault_text(const FaultInfo& fault);
// {"location":"…","panic":"…"} without white space: the crash entry's details.
std::string crash_details(const FaultInfo& fault);

// "file:line:column" of a source location.
std::string place_of(const std::source_location& where);

using Handler = void (*)(const FaultInfo&);
// Prints "thread '<name>' panicked at …" on standard error.
void default_report(const FaultInfo& fault);
// The handler a fault runs; default_report until replaced. Returns the one it replaced.
Handler set_handler(Handler handler);
Handler current_handler();

// Runs the fault handler for `fault`, then ends the process (abort).
[[noreturn]] void raise_fault(const FaultInfo& fault);

[[noreturn]] inline void fault(std::string message, std::source_location where = std::source_location::current()) {
    raise_fault(FaultInfo{place_of(where), std::move(message)});
}

// Installs the crash handler once per process: the handler that records APP_CRASHED in the
// trail at `audit_db` and then hands over to the handler installed before it, plus the
// routes that turn escaping exceptions (std::terminate) and fatal signals into faults.
void install_crash_handler(const std::filesystem::path& audit_db);

}  // namespace pos::crash

// An internal check: a fault at this place when `cond` does not hold.
#define POS_CHECK(cond, message)                                             \
    do {                                                                     \
        if (!(cond)) [[unlikely]]                                            \
            ::pos::crash::fault((message), std::source_location::current()); \
    } while (false)
