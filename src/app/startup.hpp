#pragma once
// The start-up sequence without the window: what setup() runs, for tests that start the
// back end in a child process.
#include <filesystem>
#include <memory>
#include <optional>

#include "db/pool_fwd.hpp"
#include "state/app_state.hpp"

namespace pos::app {

// $XDG_DATA_HOME/cz.talmeno.pos when XDG_DATA_HOME is absolute, else ~/.local/share/...
std::optional<std::filesystem::path> find_data_folder();

struct Started {
    std::filesystem::path data_folder;
    std::filesystem::path audit_db;
    std::shared_ptr<AppState> state;
};

// Steps 2 to 10 of the start-up: data folder, key file, pos.db, audit.db, crash handler,
// start entry, application state. A fatal step ends the process with its message.
Started start_up();

// The stop entry, waited for; a failure is ignored.
void record_app_stopped(const db::PoolHandle& audit_pool);

}  // namespace pos::app
