#pragma once
// The application window: one GTK window with one web view showing the embedded page from
// app://localhost/, the bridge the page calls the back end through, events to the page, the
// native dialogs, the page's log sink, opening outside links, the single-instance guard and
// WebDriver automation (with --automation).
//
// Use: construct, install the services in their order, set the handlers, run(). Everything
// but emit() belongs to the main thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/single_instance.hpp"

namespace pos::shell {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

// Writes one log record; `target` names who wrote it ("webview" for the page).
using LogWriter = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

// The one answer of a command call: ok with the result's JSON text, or not ok with the error
// value's JSON text. May be called from any thread, once.
using Reply = std::function<void(bool ok, std::string json)>;

struct CommandCall {
    std::string name;
    bool bytes = false;       // the page sent a raw byte payload
    std::string json = "{}";  // the arguments as JSON text (when not bytes)
};

// Handles a command call on the main thread: true when it took the call (and will answer
// through `reply`), false when the name is unknown (the shell then answers
// "Command <name> not found").
using CommandHandler = std::function<bool(CommandCall call, Reply reply)>;

struct AppInfo {
    std::string id = "cz.talmeno.pos";
    std::string name = "talmeno-pos";
    std::string product_name = "Talmeno POS";
    int version[3] = {0, 1, 0};
    std::string title = "Talmeno POS";
    int width = 1024;
    int height = 768;
    int min_width = 800;
    int min_height = 600;
    bool maximized = true;
};

class Shell {
public:
    // Keeps the arguments (handed to a running instance) and recognises --automation.
    Shell(int argc, char** argv, AppInfo info = {});
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Services, initialised by run() in the order installed; the first that fails stops the
    // program with a fault report.
    void install_dialogs();
    // `init` opens the log (throws on failure); `writer` takes every record of the page and
    // of the shell itself.
    void install_logging(std::function<void()> init, LogWriter writer);
    void install_opener();
    void install_single_instance(SecondInstanceCallback callback);

    void set_command_handler(CommandHandler handler);
    // Called once on the main thread right after the main window exists; the page's calls
    // are served only after it has returned.
    void set_setup(std::function<void(Shell&)> setup);
    // Called on the main thread when the application is asked to exit (the last window has
    // closed); it may block.
    void set_exit_handler(std::function<void()> on_exit);

    // Builds the application and runs the event loop; returns the process's exit status
    // (0 at once for a second start that handed over to the running instance).
    int run();

    // Any thread: delivers an event with a JSON payload to the page's listeners. Names other
    // than letters, digits, "-", "/", ":" and "_" are dropped; so is everything once the
    // window is gone.
    void emit(const std::string& name, const std::string& payload_json);

    bool automation() const;
    GtkWindow* window() const;
    WebKitWebView* view() const;

    // The shell's own records.
    void log(LogLevel level, std::string_view message) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Runs `job` on the main thread: at once when called from inside the main loop, else at the
// loop's next turn (never on the calling thread).
void run_on_main(std::function<void()> job);

}  // namespace pos::shell
