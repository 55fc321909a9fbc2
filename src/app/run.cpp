#include "app/run.hpp"

#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/setup.hpp"
#include "base/logging.hpp"
#include "commands/dispatcher.hpp"
#include "shell/shell.hpp"

namespace pos::app {

namespace {

logging::Level to_logging(shell::LogLevel level) {
    switch (level) {
        case shell::LogLevel::Error: return logging::Level::Error;
        case shell::LogLevel::Warn: return logging::Level::Warn;
        case shell::LogLevel::Info: return logging::Level::Info;
        case shell::LogLevel::Debug: return logging::Level::Debug;
        case shell::LogLevel::Trace: return logging::Level::Trace;
    }
    return logging::Level::Info;
}

// A second start hands us its arguments and folder; the running register ignores them and
// neither raises nor focuses its window.
void on_second_instance(std::vector<std::string>, std::string) {}

}  // namespace

int run(int argc, char** argv) {
    // Log records go to standard output with write(); a closed pipe there must not end the
    // register.
    std::signal(SIGPIPE, SIG_IGN);
    const double entered = logging::ms_since_process_start();
    // Command tasks still running when the window has closed refer to the dispatcher's table:
    // it lives until the process ends, after the runtime's workers have been joined.
    static const auto dispatcher = std::make_shared<commands::Dispatcher>(commands::command_table());

    shell::Shell window(argc, argv);
    window.install_dialogs();
    window.install_logging(
        [] {
            logging::init(logging::default_log_folder());
            logging::install_glib_handler();
        },
        [](shell::LogLevel level, std::string_view target, std::string_view message) {
            logging::write(to_logging(level), target, message);
        });
    window.install_opener();
    window.install_single_instance(on_second_instance);

    window.set_command_handler([](shell::CommandCall call, shell::Reply reply) {
        return dispatcher->invoke(call.name, commands::Payload{call.bytes, std::move(call.json)}, std::move(reply));
    });

    std::shared_ptr<AppState> state;
    window.set_setup([&state, entered](shell::Shell& shell) {
        // Taken before the log was open; written with the other steps.
        logging::info("talmeno_pos_lib::setup", "start-up: program entered at {:.0f} ms", entered);
        state = setup(shell);
        state->set_event_sink(
            [&shell](const std::string& name, const std::string& payload_json) { shell.emit(name, payload_json); });
        dispatcher->set_state(state);
    });
    window.set_exit_handler([&state] {
        if (state) on_exit(state);
    });
    return window.run();
}

}  // namespace pos::app
