#include "app/crash.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "audit/trail.hpp"
#include "base/json.hpp"

namespace pos::crash {

namespace {

std::atomic<Handler> g_handler{&default_report};

// Set while this thread runs a fault handler: a fault raised meanwhile ends the process.
thread_local bool t_in_fault = false;

// What the installed crash handler holds: its own copy of the path and the handler it
// replaced. Written once at installation, before any fault can read it.
std::filesystem::path* g_audit_db = nullptr;
std::atomic<Handler> g_previous{nullptr};

constexpr std::array kSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_old_actions[32];

[[noreturn]] void end_now() {
    ::signal(SIGABRT, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGABRT);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::abort();
}

void panic_hook(const FaultInfo& fault) {
    if (g_audit_db != nullptr) audit::record_app_crashed(*g_audit_db, crash_details(fault));
    Handler previous = g_previous.load();
    if (previous != nullptr) previous(fault);
}

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

[[noreturn]] void on_terminate() {
    FaultInfo fault{"<exception>:0:0", std::nullopt};
    if (std::exception_ptr current = std::current_exception()) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            fault.message = (type ? demangle(type->name()) + ": " : std::string()) + e.what();
        } catch (...) {
            // Not a text: the fault carries no message.
        }
    } else {
        fault.message = "std::terminate called without an active exception";
    }
    raise_fault(fault);
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGABRT: return "SIGABRT";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
    }
    return "signal";
}

// Ends the process by `sig` with its default action (a core dump or the plain signal end).
[[noreturn]] void die_by(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void pass_on(int sig, siginfo_t* info, void* context) {
    struct sigaction& old = g_old_actions[sig];
    bool is_function = (old.sa_flags & SA_SIGINFO) ? old.sa_sigaction != nullptr
                                                   : (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN);
    if (is_function) {
        if (old.sa_flags & SA_SIGINFO) old.sa_sigaction(sig, info, context);
        else old.sa_handler(sig);
    }
    // Whatever the previous handler did, the process ends with the signal's own default.
    die_by(sig);
}

void on_signal(int sig, siginfo_t* info, void* context) {
    if (t_in_fault) {
        // abort() of a handled fault, or a fault inside the handler: end now.
        die_by(sig);
    }
    t_in_fault = true;
    // A handler stuck on a lock the faulting code held must not keep the process alive.
    alarm(15);
    char text[160];
    std::snprintf(text, sizeof text, "fatal signal %s (%s) at address %p", signal_name(sig), strsignal(sig),
                  info ? info->si_addr : nullptr);
    Handler handler = g_handler.load();
    if (handler != nullptr) handler(FaultInfo{"<signal>:0:0", std::string(text)});
    pass_on(sig, info, context);
}

}  // namespace

std::string place_of(const std::source_location& where) {
    std::string_view file = where.file_name();
#ifdef POS_SOURCE_DIR
    std::string_view root = POS_SOURCE_DIR;
    if (file.size() > root.size() && file.substr(0, root.size()) == root && file[root.size()] == '/')
        file.remove_prefix(root.size() + 1);
#endif
    return std::string(file) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

std::string fault_text(const FaultInfo& fault) {
    std::string text = "panicked at " + fault.location;
    if (fault.message) text += ":\n" + *fault.message;
    return text;
}

std::string crash_details(const FaultInfo& fault) {
    nlohmann::json details = {{"location", fault.location}, {"panic", fault_text(fault)}};
    return details.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void default_report(const FaultInfo& fault) {
    char name[32] = "<unnamed>";
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) std::strcpy(name, "<unnamed>");
    std::string report = "thread '" + std::string(name) + "' " + fault_text(fault) + "\n";
    // One write, so reports of two threads do not interleave.
    ssize_t ignored = ::write(STDERR_FILENO, report.data(), report.size());
    (void)ignored;
}

Handler set_handler(Handler handler) { return g_handler.exchange(handler); }
Handler current_handler() { return g_handler.load(); }

void raise_fault(const FaultInfo& fault) {
    if (t_in_fault) end_now();
    t_in_fault = true;
    // A handler stuck on a lock the faulting code held must not keep the process alive.
    alarm(15);
    Handler handler = g_handler.load();
    if (handler != nullptr) handler(fault);
    end_now();
}

void install_crash_handler(const std::filesystem::path& audit_db) {
    static std::once_flag once;
    std::call_once(once, [&] {
        g_audit_db = new std::filesystem::path(audit_db);
        g_previous.store(set_handler(&panic_hook));
        std::set_terminate(&on_terminate);

        // Signal handlers run on an alternate stack of each thread's own where one exists;
        // a stack overflow leaves no room on the faulting stack. The main thread gets one here.
        static std::unique_ptr<char[]> alt(new char[1 << 16]);
        stack_t ss{};
        ss.ss_sp = alt.get();
        ss.ss_size = 1 << 16;
        sigaltstack(&ss, nullptr);

        struct sigaction action {};
        action.sa_sigaction = &on_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int sig : kSignals) sigaction(sig, &action, &g_old_actions[sig]);
    });
}

}  // namespace pos::crash
