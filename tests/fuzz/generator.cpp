#include "generator.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

#include "crypto/uuid.hpp"

namespace pos::fuzz {

namespace fs = std::filesystem;
using wire::Json;
using wire::Kind;
using wire::TypeInfo;

namespace {

constexpr std::size_t kPoolSize = 48;
constexpr std::int64_t kShopBound = 999'999'999'999;  // 9,999,999,999.99 Kč in haléře

std::string repeated(std::string_view unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Texts a shop would type, and texts nobody should.
const std::vector<std::string>& ordinary_texts() {
    static const std::vector<std::string> list = {
        "DPH",
        "Rohlík",
        "Káva 0,5 l",
        "Příliš žluťoučký kůň úpěl ďábelské ódy",
        "1234",
        "123456",
        "0000",
        "8594001234567",
        "CZ6508000000192000145399",
        "2000145399/0800",
        "25596641",
        "CZ25596641",
        "info@obchod.cz",
        "+420 603 123 456",
        "Hlavní 12, 110 00 Praha 1",
        "2026-12",
        "2026-12-16",
        "2026-12-01T00:00:00.000Z",
        "2026-12-31T23:59:59.999Z",
        "INFO",
        "WARN",
        "CRITICAL",
        "P",
        "R",
        "ABCD2345",
        "tr_WDqYK6vllg",
        "term_7MgL4wea46qkRcoTZjWEH",
        "test_dHar4XY7LxsDOtmnkVtjNVWXLSlXsM",
        "04b8",
        "0e15",
        "48",
    };
    return list;
}

const std::vector<std::string>& edge_texts() {
    static const std::vector<std::string> list = {
        "",
        " ",
        "   padded   ",
        "a",
        std::string("\0", 1),
        std::string("a\0b", 3),
        "\t\n\r\x01\x1f\x7f",
        "\u202eRTL\u202c",
        "😀🧾💶",
        "e\u0301",
        "\u200b",
        "\ufeffBOM",
        "\ufffd",
        "\xf4\x8f\xbf\xbf",
        "'; DROP TABLE sales; --",
        "\" OR 1=1 --",
        "%s%s%n%x",
        "{{}}${x}",
        "<script>alert(1)</script>",
        "\\",
        "\"",
        "null",
        "true",
        "-0",
        "1e999",
        "NaN",
        "Infinity",
        "-9223372036854775809",
        "18446744073709551616",
        "0x1F",
        repeated("x", 257),
        // Both sides of the bounds of names and of notes, messages and addresses, in
        // characters of two bytes and of one.
        repeated("ř", 500),
        repeated("ř", 501),
        repeated("x", 5000),
        repeated("x", 5001),
        repeated("ř", 5000),
        repeated("Ab1 ", 20000),
        // Not UTF-8: raw bytes the wire must refuse.
        "\xff",
        "\xc0\x80",
        "\xed\xa0\x80",
        "\xf8\x88\x80\x80\x80",
        "\xc5",
        "P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd",
    };
    return list;
}

const std::vector<std::string>& bad_ids() {
    static const std::vector<std::string> list = {
        "",
        "0",
        "not-an-id",
        "00000000-0000-0000-0000-000000000000",
        "01900000-0000-7000-8000-00000000000",
        "01900000-0000-7000-8000-0000000000001",
        "01900000-0000-7000-8000-00000000000G",
        "01900000-0000-7000-8000-00000000000A",
        " 01900000-0000-7000-8000-000000000001",
    };
    return list;
}

}  // namespace

// ---- known values -------------------------------------------------------------------------

void Known::add(std::vector<std::string>& pool, const std::string& value, Random& random) {
    for (const auto& v : pool)
        if (v == value) return;
    if (pool.size() < kPoolSize) pool.push_back(value);
    else pool[random.below(pool.size())] = value;
}

void Known::add_id(std::string_view type, const std::string& value, Random& random) {
    add(ids_[std::string(type)], value, random);
}

void Known::add_text(std::string_view key, const std::string& value, Random& random) {
    if (value.size() > 300) return;
    add(texts_[std::string(key)], value, random);
}

const std::vector<std::string>* Known::ids(std::string_view type) const {
    auto it = ids_.find(type);
    return it == ids_.end() || it->second.empty() ? nullptr : &it->second;
}

const std::vector<std::string>* Known::texts(std::string_view key) const {
    auto it = texts_.find(key);
    return it == texts_.end() || it->second.empty() ? nullptr : &it->second;
}

const std::string* Known::any_id(Random& random) const {
    if (ids_.empty()) return nullptr;
    auto it = ids_.begin();
    std::advance(it, static_cast<long>(random.below(ids_.size())));
    return it->second.empty() ? nullptr : &random.pick(it->second);
}

void Known::harvest(const TypeInfo& type, const Json& value, std::string_view key, Random& random) {
    switch (type.kind) {
        case Kind::Identifier:
            if (value.is_string()) add_id(type.name, value.get<std::string>(), random);
            break;
        case Kind::Text:
        case Kind::Time:
        case Kind::Date:
            if (value.is_string() && !key.empty()) add_text(key, value.get<std::string>(), random);
            break;
        case Kind::List:
            if (value.is_array())
                for (const auto& item : value) harvest(type.element(), item, key, random);
            break;
        case Kind::Nullable:
            if (!value.is_null()) harvest(type.element(), value, key, random);
            break;
        case Kind::Record:
            if (!value.is_object()) break;
            for (const auto& field : type.fields) {
                auto it = value.find(std::string(field.key));
                if (it != value.end()) harvest(field.type(), *it, field.key, random);
            }
            break;
        case Kind::Variant: {
            if (!value.is_object()) break;
            auto tag = value.find(std::string(type.tag_key));
            if (tag == value.end() || !tag->is_string()) break;
            for (const auto& alternative : type.alternatives) {
                if (alternative.tag != tag->get<std::string>()) continue;
                harvest(alternative.record(), value, key, random);
            }
            break;
        }
        default: break;
    }
}

std::string stamp(std::chrono::milliseconds ago) {
    const auto at = std::chrono::system_clock::now() - ago;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
    return std::string(buf) + "." + std::to_string(1000 + ms % 1000).substr(1) + "Z";
}

// ---- paths ----------------------------------------------------------------------------------

bool is_path_key(std::string_view key) { return key.ends_with("Path") || key.ends_with("path"); }

bool inside_sandbox(const std::string& path, const fs::path& sandbox) {
    auto judged = [&](const std::string& text) {
        if (text.empty()) return true;
        fs::path p(text);
        fs::path full = (p.is_absolute() ? p : sandbox / p).lexically_normal();
        auto [end, _] = std::mismatch(sandbox.begin(), sandbox.end(), full.begin(), full.end());
        return end == sandbox.end();
    };
    auto nul = path.find('\0');
    return judged(path) && (nul == std::string::npos || judged(path.substr(0, nul)));
}

// ---- values ---------------------------------------------------------------------------------

Generator::Generator(Random& random, Known& known, fs::path sandbox)
    : random_(random), known_(known), sandbox_(std::move(sandbox)) {}

void Generator::add_file(const fs::path& file) {
    std::string text = file.string();
    for (const auto& f : files_)
        if (f == text) return;
    if (files_.size() < kPoolSize) files_.push_back(text);
    else files_[random_.below(files_.size())] = text;
}

void Generator::add_forbidden_path(const fs::path& path) { forbidden_.push_back(path.string()); }

bool Generator::is_forbidden_path(const std::string& path) const {
    return std::find(forbidden_.begin(), forbidden_.end(), path) != forbidden_.end();
}

std::string Generator::path() {
    const std::string serial = std::to_string(++serial_);
    if (plain_names_only_) {
        static const std::array<std::string, 4> names = {"export.db", "audit.json", "záloha ř.db", "statement.gpc"};
        return random_.chance(50) ? random_.pick(names) : "plain-" + serial + ".db";
    }
    switch (random_.below(13)) {
        case 0: return (sandbox_ / ("export-" + serial + ".db")).string();
        case 1: return (sandbox_ / "export.db").string();
        case 2: return (sandbox_ / "no" / "such" / "folder" / "x.db").string();
        case 3: return sandbox_.string();
        case 4: return "";
        case 5: return "relative-" + serial + ".json";
        case 6: return (sandbox_ / ("záloha ř " + serial + ".db")).string();
        case 7: return (sandbox_ / repeated("n", 300)).string();
        case 8: return (sandbox_ / ".." / sandbox_.filename() / ("up-" + serial + ".db")).string();
        case 9: return (sandbox_ / "garbage.bin").string();
        case 10: return (sandbox_ / "empty.bin").string();
        case 11:
            if (!forbidden_.empty()) return random_.pick(forbidden_);
            [[fallthrough]];
        default:
            if (!files_.empty()) return random_.pick(files_);
            return (sandbox_ / "missing.db").string();
    }
}

// Keys whose ordinary values a shop's data must hold for a body to get past its checks.
const std::vector<std::string>* hinted_texts(std::string_view key) {
    static const std::map<std::string, std::vector<std::string>, std::less<>> hints = {
        {"printerVid", {"04b8", "0416", "+04B8"}},
        {"printerPid", {"0e15", "5011"}},
        {"pin", {"1234", "5678", "123456"}},
        {"currentPin", {"1234", "5678"}},
        {"newPin", {"1234", "5678", "123456"}},
        {"severity", {"info", "warning", "critical"}},
        {"cursor",
         {"0", "1", "-1", "9223372036854775807", "18446744073709551616", "+5", "|", "2026-12-16T08:00:00.000Z|",
          "2026-12-16T08:00:00.000Z|01900000-0000-7000-8000-000000000001", "9999-12-31T23:59:59Z|zzzz",
          "not a time|x"}},
        {"from", {"2026-12-01", "2026-12-01T00:00:00.000Z", "2026-12"}},
        {"to", {"2026-12-31", "2026-12-31T23:59:59.999Z", "2027-01"}},
    };
    auto it = hints.find(key);
    return it == hints.end() ? nullptr : &it->second;
}

std::string Generator::text(std::string_view key) {
    if (is_path_key(key)) {
        // What a restore or an import reads is most often a file the program wrote itself.
        if ((key == "backupPath" || key == "filePath") && !files_.empty() && !plain_names_only_ && random_.chance(50))
            return random_.pick(files_);
        return path();
    }
    if (const auto* hinted = hinted_texts(key); hinted != nullptr && random_.chance(50)) return random_.pick(*hinted);
    // A page's cursor is the one the previous page answered with.
    const auto* known = known_.texts(key == "cursor" ? "nextCursor" : key);
    const unsigned roll = static_cast<unsigned>(random_.below(100));
    if (known != nullptr && roll < 35) return random_.pick(*known);
    if (roll < 70) return random_.pick(ordinary_texts());
    if (roll < 75) return time_text();
    if (roll < 95) return random_.pick(edge_texts());
    // Random printable text of random length.
    std::string out(random_.below(40), ' ');
    for (auto& c : out) c = static_cast<char>(0x20 + random_.below(0x5f));
    return out;
}

std::int64_t Generator::integer() {
    static const std::array<std::int64_t, 26> edges = {
        0,
        1,
        -1,
        2,
        100,
        2100,
        -2100,
        99'999,
        std::numeric_limits<std::int32_t>::max(),
        std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1,
        std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1,
        std::int64_t{1} << 53,
        (std::int64_t{1} << 53) + 1,
        kShopBound,
        kShopBound + 1,
        -kShopBound,
        -kShopBound - 1,
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max() - 1,
        std::numeric_limits<std::int64_t>::min() + 1,
        1'000'000,
        // Both sides of the receipt width's range.
        19,
        20,
        80,
        81,
    };
    const unsigned roll = static_cast<unsigned>(random_.below(100));
    if (roll < 20) return random_.pick(edges);
    if (roll < 28) return static_cast<std::int64_t>(random_.next());
    if (roll < 35) return -static_cast<std::int64_t>(random_.below(100'000));
    return static_cast<std::int64_t>(random_.below(100'000)) + 1;
}

double Generator::real() {
    static const std::array<double, 28> edges = {
        0.0,
        -0.0,
        0.5,
        1.0,
        2.0,
        3.0,
        -1.0,
        -1.5,
        21.0,
        12.0,
        0.001,
        1e-320,
        1e308,
        -1e308,
        1e15,
        1e16,
        1e300,
        std::numeric_limits<double>::max(),
        // Both sides of a cart line's quantity bounds, and of a voucher line's.
        0.000999,
        std::numeric_limits<double>::denorm_min(),
        1'000'000.0,
        1'000'000.001,
        1'000.0,
        1'001.0,
        3e9,
        1e18,
        999'999.999999,
        2.5,
    };
    switch (random_.below(4)) {
        case 0: return random_.pick(edges);
        case 1: return static_cast<double>(static_cast<std::int64_t>(random_.next() % 2'000'001) - 1'000'000) / 1000.0;
        default: return static_cast<double>(random_.below(10) + 1);
    }
}

std::string Generator::time_text() {
    static const std::vector<std::string> edges = {
        "1970-01-01T00:00:00Z",
        "9999-12-31T23:59:59.999Z",
        "0000-01-01T00:00:00Z",
        "2026-02-30T00:00:00Z",
        "2026-12-16T24:00:00Z",
        "2026-12-16T23:59:60Z",
        "2026-12-16 08:00:00",
        "2026-12-16T08:00:00+01:00",
        "2026-12-16T08:00:00.123456789Z",
        "2026-12-16T08:00:00.1234567891234Z",
        "2026-12-16T08:00:00z",
        "",
        "yesterday",
        "+275760-09-13T00:00:00Z",
        "2026-12-16T08:00:00.Z",
        "2026-12-16T08:00:00.000-00:00",
        "2026-12-16T08:00:00.000+99:99",
    };
    if (random_.chance(20)) return random_.pick(edges);
    // Now or a moment ago, as the page stamps a shift or a cash movement.
    if (random_.chance(40)) return stamp(std::chrono::milliseconds(random_.below(120'000)));
    // Around now: a shift's times and ranges must fall near the clock to be taken.
    const auto day = 1 + random_.below(28);
    const auto month = random_.chance(70) ? 12 : 1 + random_.below(12);
    const auto year = random_.chance(80) ? 2026 : 2020 + random_.below(10);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04zu-%02zu-%02zuT%02zu:%02zu:%02zu.%03zuZ", static_cast<std::size_t>(year),
                  static_cast<std::size_t>(month), static_cast<std::size_t>(day), random_.below(24), random_.below(60),
                  random_.below(60), random_.below(1000));
    return buf;
}

std::string Generator::date_text() {
    static const std::vector<std::string> edges = {
        "2026-12-16", "2024-02-29", "2023-02-29",           "0001-01-01", "9999-12-31", "2026-13-01",
        "2026-1-1",   "",           "2026-12-16T00:00:00Z", "16.12.2026", "2026-00-10",
    };
    return random_.pick(edges);
}

std::string Generator::id_text(std::string_view type) {
    if (type == "UserId" && current_user_ && random_.chance(50)) return *current_user_;
    const unsigned roll = static_cast<unsigned>(random_.below(100));
    if (const auto* known = known_.ids(type); known != nullptr && roll < 70) return random_.pick(*known);
    if (roll < 80)
        if (const auto* other = known_.any_id(random_)) return *other;
    if (roll < 92) return new_id();
    return random_.pick(bad_ids());
}

Json Generator::value(const TypeInfo& type, std::string_view key, unsigned corrupt) {
    if (corrupt > 0 && random_.chance(corrupt)) return hostile(1);
    switch (type.kind) {
        case Kind::Text: return text(key);
        case Kind::Integer:
        case Kind::Int32:
        case Kind::Size: return integer();
        case Kind::Float: return real();
        case Kind::Bool: return random_.chance(50);
        case Kind::Time: return random_.chance(80) ? time_text() : text(key);
        case Kind::Date: return random_.chance(80) ? date_text() : text(key);
        case Kind::Identifier: return id_text(type.name);
        case Kind::Enumeration:
            if (!type.values.empty() && random_.chance(90)) return std::string(random_.pick(type.values));
            return text(key);
        case Kind::List: {
            Json out = Json::array();
            const std::size_t n = random_.chance(3) ? 200 + random_.below(2000) : random_.below(4);
            for (std::size_t i = 0; i < n; ++i) out.push_back(value(type.element(), key, corrupt));
            return out;
        }
        case Kind::Nullable: return random_.chance(25) ? Json(nullptr) : value(type.element(), key, corrupt);
        case Kind::Record: {
            Json out = Json::object();
            for (const auto& field : type.fields) {
                if (!field.key_required && random_.chance(30)) continue;
                if (corrupt > 0 && random_.chance(3)) continue;
                out[std::string(field.key)] = value(field.type(), field.key, corrupt);
            }
            if (random_.chance(5)) out["unknownExtra"] = hostile(1);
            return out;
        }
        case Kind::Variant: {
            if (type.alternatives.empty()) return hostile(1);
            const auto& alternative = random_.pick(type.alternatives);
            Json out = value(alternative.record(), key, corrupt);
            if (!out.is_object()) out = Json::object();
            out[std::string(type.tag_key)] =
                random_.chance(92) ? Json(std::string(alternative.tag)) : Json(text(type.tag_key));
            return out;
        }
        case Kind::Json: return hostile(1);
    }
    return nullptr;
}

Json Generator::hostile(int depth) {
    switch (random_.below(depth > 3 ? 9 : 12)) {
        case 0: return nullptr;
        case 1: return random_.chance(50);
        case 2: return integer();
        case 3: return static_cast<std::uint64_t>(random_.next() | (std::uint64_t{1} << 63));
        case 4: return real();
        case 5: return random_.pick(edge_texts());
        case 6: return random_.pick(ordinary_texts());
        case 7: return id_text("");
        case 8: return random_.chance(50) ? Json::array() : Json::object();
        case 9: {
            Json out = Json::array();
            for (std::size_t i = random_.below(4); i > 0; --i) out.push_back(hostile(depth + 1));
            return out;
        }
        case 10: {
            Json out = Json::object();
            for (std::size_t i = random_.below(4); i > 0; --i)
                out[random_.chance(50) ? random_.pick(ordinary_texts()) : "k" + std::to_string(i)] = hostile(depth + 1);
            return out;
        }
        default: {
            // Nesting a reader walking the value would recurse into.
            Json out = 1;
            const bool objects = random_.chance(50);
            for (std::size_t i = 10 + random_.below(3000); i > 0; --i) {
                if (objects) out = Json{{"a", std::move(out)}};
                else out = Json::array({std::move(out)});
            }
            return out;
        }
    }
}

// ---- text -----------------------------------------------------------------------------------

std::string Generator::emit(const Json& value, unsigned doubled) {
    std::string out;
    emit_into(value, out, doubled);
    return out;
}

void Generator::emit_into(const Json& value, std::string& out, unsigned& doubled) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            auto member = [&](const std::string& key, const Json& v) {
                if (!first) out += ',';
                first = false;
                emit_into(key, out, doubled);
                out += ':';
                emit_into(v, out, doubled);
            };
            for (const auto& [key, v] : value.items()) {
                member(key, v);
                if (doubled > 0 && random_.chance(40)) {
                    --doubled;
                    member(key, random_.chance(50) ? v : hostile(2));
                }
            }
            out += '}';
            break;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& v : value) {
                if (!first) out += ',';
                first = false;
                emit_into(v, out, doubled);
            }
            out += ']';
            break;
        }
        case Json::value_t::string: {
            // Written byte for byte, so that bytes which are not UTF-8 reach the reader as such.
            out += '"';
            for (unsigned char c : value.get_ref<const std::string&>()) {
                if (c == '"') out += "\\\"";
                else if (c == '\\') out += "\\\\";
                else if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
            }
            out += '"';
            break;
        }
        default: out += value.dump(); break;
    }
}

std::string Generator::deep(std::size_t depth, bool objects) {
    std::string out;
    out.reserve(depth * (objects ? 6 : 2) + 1);
    for (std::size_t i = 0; i < depth; ++i) out += objects ? "{\"a\":" : "[";
    out += "1";
    for (std::size_t i = 0; i < depth; ++i) out += objects ? '}' : ']';
    return out;
}

std::string Generator::mangle(std::string text) {
    static const std::array<std::string, 24> pieces = {
        "{",
        "}",
        "[",
        "]",
        "\"",
        ",",
        ":",
        "\\",
        std::string("\0", 1),
        "\xff",
        "\x80",
        "\xc3",
        "\xed\xa0\x80",
        "\\ud800",
        "\\udc00",
        "\\ud83d\\ude00",
        "\\u0000",
        "1e999",
        "-",
        "01",
        "123456789012345678901234567890",
        "NaN",
        "\xef\xbb\xbf",
        "null",
    };
    for (std::size_t ops = 1 + random_.below(4); ops > 0; --ops) {
        const std::size_t at = random_.below(text.size() + 1);
        switch (random_.below(8)) {
            case 0: text.resize(at); break;
            case 1:
                if (at < text.size()) text.erase(at, 1);
                break;
            case 2: text.insert(at, random_.pick(pieces)); break;
            case 3:
                if (at < text.size()) text[at] = static_cast<char>(random_.next() & 0xff);
                break;
            case 4: {
                const std::size_t len = random_.below(text.size() - std::min(at, text.size()) + 1);
                text.insert(at, text.substr(at, len));
                break;
            }
            case 5: text = random_.chance(50) ? "\xef\xbb\xbf" + text : text + random_.pick(pieces); break;
            case 6: text += random_.chance(50) ? " {}" : " x"; break;
            default: text.insert(at, " \t\r\n"); break;
        }
    }
    return text;
}

}  // namespace pos::fuzz
