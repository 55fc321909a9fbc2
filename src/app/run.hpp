#pragma once
namespace pos::app {
// The application entry: builds the shell with its services, the dispatcher and the setup
// step, and runs the event loop. Returns the process's exit status.
int run(int argc, char** argv);
}  // namespace pos::app
