#pragma once
// The start-up's two hooks into the window's life: the setup step, run once on the main thread
// right after the main window exists and before the page can reach the back end, and the
// exit handler's work when the application is asked to exit.
#include <memory>

#include "state/app_state.hpp"

namespace pos::shell {
class Shell;
}

namespace pos::app {

// Prepares everything the commands need and returns the application state. A failure of a
// fatal step ends the process.
std::shared_ptr<pos::AppState> setup(pos::shell::Shell& shell);

// Records the stop of the program; blocks until it is stored (or has failed, which is ignored).
void on_exit(const std::shared_ptr<pos::AppState>& state);

}  // namespace pos::app
