#pragma once
// The back end's side of the page bridge: matches a command name against the fixed table and
// runs the call as one task on the runtime. The main thread only compares the name and posts
// the task; decoding, the body and encoding the reply all happen on a worker.
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "commands/guard.hpp"
#include "state/app_state.hpp"
#include "wire/codec.hpp"
#include "wire/text.hpp"

namespace pos::commands {

// What the page sent as arguments: JSON text, or a raw byte payload.
struct Payload {
    bool bytes = false;
    std::string json = "{}";
};

// Delivers the one answer of a call: ok with the result's JSON text, or not ok with the error
// value's JSON text (a JSON string). Called on a worker thread.
using Reply = std::function<void(bool ok, std::string json)>;

// An argument that could not be decoded; its text is the full argument error text.
struct ArgumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An argument as the table decodes it: its key and the wire kind it is read as.
struct ArgumentShape {
    std::string_view key;
    wire::TypeInfoRef type;
};

struct Entry {
    std::string_view name;
    // The arguments in decoding order and the result's kind (none for a command that answers
    // null), for callers that build calls from the table itself rather than from the page.
    std::vector<ArgumentShape> arguments;
    wire::TypeInfoRef result = nullptr;
    // Decodes the arguments, applies the entry's guard, runs the body and returns the reply's
    // JSON text. Throws ArgumentError or AppError.
    std::function<std::string(AppState&, const Payload&)> run;
};

namespace detail {

[[noreturn]] void fail_missing(std::string_view command, std::string_view key);
[[noreturn]] void fail_bytes(std::string_view command, std::string_view key);
[[noreturn]] void fail_reason(std::string_view command, std::string_view key, const std::string& reason);

template <class T>
T decode_argument(std::string_view command, std::string_view key, const Payload& payload, const wire::Json& args) {
    if (payload.bytes) fail_bytes(command, key);
    const wire::Json* value = nullptr;
    if (args.is_object()) {
        auto it = args.find(std::string(key));
        if (it != args.end()) value = &*it;
    }
    if (value == nullptr) {
        if constexpr (wire::IsOptional<T>::value) return T{};
        else fail_missing(command, key);
    }
    try {
        return wire::read_field<T>(*value, key);
    } catch (const wire::ReadError& e) {
        fail_reason(command, key, e.what());
    }
}

wire::Json parse_arguments(std::string_view command, std::string_view first_key, const Payload& payload);

template <class R, class... P, std::size_t... I>
std::string run_command(R (*body)(AppState&, P...), std::string_view name, Guard guard,
                        const std::array<std::string_view, sizeof...(P)>& keys, AppState& state, const Payload& payload,
                        std::index_sequence<I...>) {
    wire::Json args;
    if constexpr (sizeof...(P) > 0) args = parse_arguments(name, keys[0], payload);
    // A braced list evaluates left to right: the first failing argument ends the call.
    std::tuple<std::decay_t<P>...> values{decode_argument<std::decay_t<P>>(name, keys[I], payload, args)...};
    // Bad arguments are reported before a refusal; the body never runs for either.
    guard.check(state);
    if constexpr (std::is_void_v<R>) {
        body(state, std::get<I>(values)...);
        return "null";
    } else {
        return wire::dump(wire::write(body(state, std::get<I>(values)...)));
    }
}

}  // namespace detail

// One table entry: the name, the body, who may run it and its argument keys in decoding order.
template <class R, class... P>
Entry command(std::string_view name, R (*body)(AppState&, P...), Guard guard,
              std::array<std::string_view, sizeof...(P)> keys = {}) {
    std::vector<ArgumentShape> arguments;
    std::size_t i = 0;
    (arguments.push_back(ArgumentShape{keys[i++], &wire::type_info<std::decay_t<P>>}), ...);
    wire::TypeInfoRef result = nullptr;
    if constexpr (!std::is_void_v<R>) result = &wire::type_info<R>;
    return Entry{name, std::move(arguments), result, [=](AppState& state, const Payload& payload) {
                     return detail::run_command(body, name, guard, keys, state, payload,
                                                std::index_sequence_for<P...>{});
                 }};
}

class Dispatcher {
public:
    explicit Dispatcher(std::vector<Entry> table);

    // Set by the start-up before the page can call anything.
    void set_state(std::shared_ptr<AppState> state);

    // Main thread: true when the name is in the table and its task has been started; false
    // (the call dropped) otherwise.
    bool invoke(const std::string& name, Payload payload, Reply reply);

    // Runs one call to its end on the calling thread (for the task and for tests).
    void run_call(const Entry& entry, const Payload& payload, const Reply& reply);

    const Entry* find(std::string_view name) const;

private:
    std::vector<Entry> table_;
    std::unordered_map<std::string_view, const Entry*> by_name_;
    std::mutex state_mutex_;
    std::shared_ptr<AppState> state_;
};

// The text the shell rejects an unknown command with.
std::string not_found_text(std::string_view name);

// The program's command table (commands/table.cpp).
std::vector<Entry> command_table();

}  // namespace pos::commands
