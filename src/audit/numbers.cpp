#include "audit/numbers.hpp"

#include <charconv>
#include <map>
#include <optional>
#include <string_view>

#include "db/db.hpp"

namespace pos::audit {

namespace {

// The series and counter of a document number; none when it does not end in "-<digits>".
std::optional<std::pair<std::string, std::int64_t>> split_number(std::string_view number) {
    const auto dash = number.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == number.size()) return std::nullopt;
    const std::string_view digits = number.substr(dash + 1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
    return std::pair{std::string(number.substr(0, dash)), value};
}

}  // namespace

std::vector<std::pair<std::string, std::int64_t>> recorded_number_highs(db::Pool& audit_pool) {
    // Details are stored unchanged and never parsed elsewhere: an entry written by hand with
    // text that is no JSON is passed over rather than failing the restore.
    auto numbers = audit_pool.all<std::string>(
        "SELECT number FROM ("
        "  SELECT CASE WHEN json_valid(details_json) THEN "
        "    CASE WHEN json_type(details_json, '$.sequenceNumber') = 'text' "
        "      THEN json_extract(details_json, '$.sequenceNumber') END END AS number "
        "  FROM audit_logs WHERE action IN (?, ?, ?, ?)) "
        "WHERE number IS NOT NULL",
        kNumberingActions[0], kNumberingActions[1], kNumberingActions[2], kNumberingActions[3]);
    std::map<std::string, std::int64_t> highest;
    for (const std::string& number : numbers) {
        auto split = split_number(number);
        if (!split) continue;
        auto [it, inserted] = highest.emplace(split->first, split->second);
        if (!inserted && split->second > it->second) it->second = split->second;
    }
    return {highest.begin(), highest.end()};
}

void carry_number_high(db::Connection& main, std::string_view series, std::int64_t high) {
    main.exec(
        "INSERT INTO sequences (name, value) VALUES (?, ?) "
        "ON CONFLICT (name) DO UPDATE SET value = MAX(value, excluded.value)",
        series, high);
}

}  // namespace pos::audit
