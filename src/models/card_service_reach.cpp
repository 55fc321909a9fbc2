#include "models/card_service_reach.hpp"

#include <chrono>
#include <ctime>
#include <mutex>

#include "models/time.hpp"

namespace pos {

namespace {

struct Reach {
    std::optional<CardServiceTrouble> trouble;
    std::time_t since = 0;
};

std::mutex reach_mutex;
Reach reach;

void note(std::optional<CardServiceTrouble> trouble) {
    std::lock_guard lock(reach_mutex);
    if (reach.trouble == trouble) return;
    reach.trouble = trouble;
    reach.since = std::time(nullptr);
}

// "14:05" today, "16.12. 14:05" on an earlier day, in the station's local time; the hour without
// a leading zero ("6:37"), as the screen's clock writes it.
std::string local_stamp(std::time_t at) {
    std::tm then{};
    std::tm today{};
    const std::time_t now = std::time(nullptr);
    if (!localtime_r(&at, &then) || !localtime_r(&now, &today)) return {};
    char text[32];
    const bool same_day = then.tm_year == today.tm_year && then.tm_yday == today.tm_yday;
    std::strftime(text, sizeof text, same_day ? "%-H:%M" : "%-d.%-m. %-H:%M", &then);
    return text;
}

}  // namespace

void card_service_answered() { note(std::nullopt); }
void card_service_unreachable() { note(CardServiceTrouble::Unreachable); }
void card_service_limited() { note(CardServiceTrouble::TooManyRequests); }
void card_service_failing() { note(CardServiceTrouble::ServiceError); }
void card_service_refused_key() { note(CardServiceTrouble::KeyRefused); }

void card_service_answered_status(int status) {
    if (status == 401 || status == 403) card_service_refused_key();
    else if (status == 429) card_service_limited();
    else if (status >= 500) card_service_failing();
}
void card_service_key_unreadable() { note(CardServiceTrouble::KeyUnreadable); }

std::optional<std::string> card_service_trouble_text() {
    std::lock_guard lock(reach_mutex);
    if (!reach.trouble) return std::nullopt;
    // Both are mended by a new key, which the settings take while card money is in flight once
    // it reads that money at the service.
    if (*reach.trouble == CardServiceTrouble::KeyRefused)
        return "platební služba odmítá uložený API klíč (zadejte platný klíč v Nastavení – Platební terminál)";
    if (*reach.trouble == CardServiceTrouble::KeyUnreadable)
        return "uložený API klíč nelze přečíst (zadejte jej znovu v Nastavení – Platební terminál)";
    if (*reach.trouble == CardServiceTrouble::TooManyRequests)
        return "platební služba od " + local_stamp(reach.since) +
               " odmítá další požadavky, protože jich dostala příliš mnoho (počkejte chvíli)";
    if (*reach.trouble == CardServiceTrouble::ServiceError)
        return "platební služba od " + local_stamp(reach.since) + " hlásí chybu na své straně";
    return "platební služba je nedostupná od " + local_stamp(reach.since);
}

std::optional<std::string> held_until_clause(const std::optional<std::string>& until) {
    return held_until_clause(until, static_cast<std::int64_t>(std::time(nullptr)));
}

std::optional<std::string> held_until_clause(const std::optional<std::string>& until, std::int64_t now_seconds) {
    if (!until) return std::nullopt;
    const auto at = parse_stored_time(*until);
    if (!at) return std::nullopt;
    const std::time_t t = static_cast<std::time_t>(at->unix_seconds());
    const std::time_t now = static_cast<std::time_t>(now_seconds);
    std::tm then{};
    std::tm today{};
    // Past it, the service's list decides; the hour would only mislead.
    if (t < now) return std::nullopt;
    if (!localtime_r(&t, &then) || !localtime_r(&now, &today)) return std::nullopt;
    char text[40];
    const bool same_day = then.tm_year == today.tm_year && then.tm_yday == today.tm_yday;
    std::strftime(text, sizeof text, same_day ? "nejpozději v %-H:%M" : "nejpozději %-d.%-m. v %-H:%M", &then);
    return std::string(text);
}

}  // namespace pos
