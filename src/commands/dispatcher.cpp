/*
 * Looks a command up by name, runs it as a task on the runtime and turns its outcome into one
 * reply. invoke finds the entry and posts run_call, which takes the current state, lets the entry
 * decode, check and execute, and answers with the result or the error as JSON. The detail
 * functions build the argument error texts and throw them as ArgumentError, which run_call
 * catches.
 */
#include "commands/dispatcher.hpp"

#include <mutex>

#include "state/runtime.hpp"

namespace pos::commands {

namespace detail {

void fail_reason(std::string_view command, std::string_view key, const std::string& reason) {
    throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                        "`: " + reason);
}

void fail_missing(std::string_view command, std::string_view key) {
    fail_reason(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
}

void fail_bytes(std::string_view command, std::string_view key) {
    fail_reason(command, key,
                "command " + std::string(command) + " expected a value for key " + std::string(key) +
                    " but the IPC call used a bytes payload");
}

wire::Json parse_arguments(std::string_view command, std::string_view first_key, const Payload& payload) {
    // Null stands in for the arguments here; decode_argument looks at the same flag and raises the
    // bytes error for the first key.
    if (payload.bytes) return nullptr;
    try {
        return wire::parse(payload.json);
    } catch (const wire::ReadError& e) {
        // Text that is not one JSON value cannot carry any argument; report it on the first.
        fail_reason(command, first_key, e.what());
    }
}

}  // namespace detail

Dispatcher::Dispatcher(std::vector<Entry> table) : table_(std::move(table)) {
    // The map points into table_ and its keys view the entries' names, so table_ must not change
    // after this. With duplicate names the first entry wins.
    for (const auto& entry : table_) by_name_.emplace(entry.name, &entry);
}

void Dispatcher::set_state(std::shared_ptr<AppState> state) {
    std::lock_guard lock(state_mutex_);
    state_ = std::move(state);
}

const Entry* Dispatcher::find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

bool Dispatcher::invoke(const std::string& name, Payload payload, Reply reply) {
    const Entry* entry = find(name);
    if (entry == nullptr) return false;
    runtime::spawn(
        [this, entry, payload = std::move(payload), reply = std::move(reply)] { run_call(*entry, payload, reply); });
    return true;
}

void Dispatcher::run_call(const Entry& entry, const Payload& payload, const Reply& reply) {
    // The copy keeps this state alive until the call ends, even if set_state swaps it meanwhile,
    // and the lock is not held while the body runs.
    std::shared_ptr<AppState> state;
    {
        std::lock_guard lock(state_mutex_);
        state = state_;
    }
    std::string answer;
    try {
        answer = entry.run(*state, payload);
    } catch (const ArgumentError& e) {
        reply(false, wire::dump(wire::OJson(e.what())));
        return;
    } catch (const AppError& e) {
        reply(false, app_error_to_ipc(e));
        return;
    }
    // Anything else escaping the body is a fault and goes to the crash handler.
    reply(true, std::move(answer));
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace pos::commands
