#pragma once
// Argument values for the command fuzzer, built from the table's own description of each
// argument (wire::TypeInfo): mostly values of the right shape with ordinary and edge-case
// content, some of them with a wrong kind, a missing or doubled key or mangled text.
//
// Everything is drawn from one seeded engine, so a seed repeats a run call for call.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "wire/codec.hpp"

namespace pos::fuzz {

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t next() { return engine_(); }
    // The distributions of <random> differ between libraries; a plain modulo keeps a seed's
    // run the same everywhere.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <class C>
    const typename C::value_type& pick(const C& items) {
        return items[below(items.size())];
    }

private:
    std::mt19937_64 engine_;
};

// Values the replies carried, offered again as arguments so that calls reach the bodies'
// deeper paths: identifiers by their type's name, texts by the key they came under.
class Known {
public:
    void add_id(std::string_view type, const std::string& value, Random& random);
    void add_text(std::string_view key, const std::string& value, Random& random);
    const std::vector<std::string>* ids(std::string_view type) const;
    const std::vector<std::string>* texts(std::string_view key) const;
    // Any identifier of any type.
    const std::string* any_id(Random& random) const;

    // Walks a reply by its kind and keeps what it can offer again.
    void harvest(const wire::TypeInfo& type, const wire::Json& value, std::string_view key, Random& random);

private:
    static void add(std::vector<std::string>& pool, const std::string& value, Random& random);
    std::map<std::string, std::vector<std::string>, std::less<>> ids_;
    std::map<std::string, std::vector<std::string>, std::less<>> texts_;
};

// Whether an argument or field of that key names a file of this machine.
bool is_path_key(std::string_view key);

class Generator {
public:
    // Paths are made inside `sandbox` (the working folder of the run).
    Generator(Random& random, Known& known, std::filesystem::path sandbox);

    // A value of the kind; `corrupt` is the chance in percent that any one value in it is
    // replaced by a hostile one.
    wire::Json value(const wire::TypeInfo& type, std::string_view key, unsigned corrupt);
    // Anything at all: wrong kinds, edge numbers, strange texts, nesting.
    wire::Json hostile(int depth = 0);

    std::string text(std::string_view key);
    std::string path();
    // Paths that stay inside the sandbox whatever single byte a mutation changes: a plain name
    // in the working folder.
    void set_plain_names_only(bool on) { plain_names_only_ = on; }
    // The logged-in user's id, which requests that name their user must carry to be taken.
    void set_current_user(std::optional<std::string> id) { current_user_ = std::move(id); }
    // A file the program wrote that a later call may read (a backup, an export).
    void add_file(const std::filesystem::path& file);
    // A path every command must refuse to write or read: one of the register's own files, a
    // link to one, a named pipe. Offered among the other paths.
    void add_forbidden_path(const std::filesystem::path& path);
    bool is_forbidden_path(const std::string& path) const;

    // The JSON text of a value, member order as given; with `doubled` > 0 that many members
    // of objects (at any depth) are written twice, the second time with another value.
    std::string emit(const wire::Json& value, unsigned doubled = 0);
    // Bytes changed, cut, inserted or repeated: text the page's bridge could hand over broken.
    std::string mangle(std::string text);
    // An array or object nested `depth` deep, as text.
    static std::string deep(std::size_t depth, bool objects);

private:
    void emit_into(const wire::Json& value, std::string& out, unsigned& doubled);
    std::int64_t integer();
    double real();
    std::string time_text();
    std::string date_text();
    std::string id_text(std::string_view type);

    Random& random_;
    Known& known_;
    std::filesystem::path sandbox_;
    bool plain_names_only_ = false;
    std::optional<std::string> current_user_;
    std::vector<std::string> files_;
    std::vector<std::string> forbidden_;
    std::uint64_t serial_ = 0;
};

// The clock's time `ago` before now as the page writes times: UTC, milliseconds, "Z".
std::string stamp(std::chrono::milliseconds ago);

// Whether a path given to the program lands inside `sandbox` (the program's working folder):
// relative paths are taken from there, and a path is also judged as cut at its first NUL.
bool inside_sandbox(const std::string& path, const std::filesystem::path& sandbox);

}  // namespace pos::fuzz
