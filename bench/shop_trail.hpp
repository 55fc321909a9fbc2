#pragma once
// A shop's audit trail for the benches: per day a login, the shift's opening and its deposit,
// 300 sales (each with its payment added to the cart, every other one by card with the card
// service's request, every fiftieth a refund) and the withdrawal and close at its end, numbered
// per year as the register numbers. Made once into bench/data/ and kept for later runs.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "closures/sequence.hpp"
#include "crypto/uuid.hpp"
#include "shop_data.hpp"
#include "trail_data.hpp"

namespace pos::bench {

namespace fs = std::filesystem;

// The entries of a shop's days, one day made at a time.
class ShopTrail {
public:
    explicit ShopTrail(std::int64_t first_day) : day_(first_day) {}

    TrailEntry next() {
        if (queue_.empty()) make_day();
        auto entry = std::move(queue_.front());
        queue_.pop_front();
        return entry;
    }

private:
    std::string number(const std::string& kind, const std::string& year) {
        const std::string series = kind + "-DEV1-" + year;
        return closures::sequence_number_text(series, ++counters_[series]);
    }

    void add(std::int64_t ms, const char* action, const char* severity, nlohmann::json details) {
        queue_.push_back({time_text(ms), action, severity,
                          details.is_null() ? std::nullopt : std::optional<std::string>(details.dump())});
    }

    void make_day() {
        const std::int64_t opened = day_ * 86'400'000 + 7 * 3'600'000;
        const auto civil = civil_from_days(day_++);
        char code[8];
        std::snprintf(code, sizeof code, "%02d", civil.year % 100);
        const std::string year = code;
        add(opened - 60'000, "USER_LOGIN", "INFO", nullptr);
        add(opened, "CLOSURE_OPENED", "INFO",
            {{"closureId", new_id()}, {"sequenceNumber", number("C", year)}, {"startingCash", 200000}});
        add(opened + 60'000, "CASH_MOVEMENT_ADDED", "WARN",
            {{"amount", 50000},
             {"movementId", new_id()},
             {"note", "rozměna"},
             {"sequenceNumber", number("IN", year)},
             {"type", "IN"}});
        for (int s = 0; s < kSalesPerDay; ++s) {
            const std::int64_t at = opened + 3'600'000 + s * 120'000;
            const bool refund = s % 50 == 49;
            const bool card = !refund && s % 2 == 0;
            const std::string cart = new_id();
            add(at - 20'000, "PAYMENTS_ADDED", "INFO", {{"cartId", cart}, {"count", 1}});
            if (card) add(at - 15'000, "MOLLIE_PAYMENT_CREATED", "INFO", {{"amount", 12345}, {"cartId", cart}});
            add(at, refund ? "SALE_REFUND" : "SALE_CHECKOUT", "INFO",
                {{"itemCount", 1 + s % 5},
                 {"saleId", new_id()},
                 {"sequenceNumber", number(refund ? "R" : "S", year)},
                 {"totalAmount", refund ? -12345 : 12345}});
        }
        add(opened + 43'140'000, "CASH_MOVEMENT_ADDED", "WARN",
            {{"amount", 30000},
             {"movementId", new_id()},
             {"note", "odvod do banky"},
             {"sequenceNumber", number("OUT", year)},
             {"type", "OUT"}});
        add(opened + 43'200'000, "CLOSURE_CLOSED", "INFO", {{"closureId", new_id()}});
    }

    std::int64_t day_;
    std::map<std::string, std::int64_t> counters_;
    std::deque<TrailEntry> queue_;
};

// The kept folder of a trail of `entries` entries (its audit.db and audit.key), made when
// missing; the last of its days ends yesterday or before.
inline fs::path trail_folder(std::int64_t entries) {
    const auto folder = bench_data_folder() / ("trail-v2-" + std::to_string(entries));
    if (!fs::exists(folder / "audit.db")) {
        const auto part = fs::path(folder.string() + ".part");
        fs::remove_all(part);
        fs::create_directories(part);
        std::fprintf(stderr, "making %s (once; kept for later runs)\n", folder.c_str());
        // 755 entries a day.
        const std::int64_t today = static_cast<std::int64_t>(std::time(nullptr)) / 86'400;
        ShopTrail shop(today - entries / 755 - 1);
        fill_trail(part, entries, [&](std::int64_t) { return shop.next(); });
        fs::remove_all(folder);
        fs::rename(part, folder);
    }
    return folder;
}

}  // namespace pos::bench
