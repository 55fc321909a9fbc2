#pragma once
// The details of the entry each numbered document writes: by its command right after the
// document's commit, or by the next start when a crash came between the two (pos.db and
// audit.db commit apart). One writer of each shape, so an entry written at start reads as the
// command's own.
#include <cstdint>
#include <string_view>

#include "base/json.hpp"

namespace pos::audit {

inline nlohmann::json sale_entry_details(std::string_view sale_id, std::string_view number, std::int64_t item_count,
                                         std::int64_t total_amount) {
    return {{"itemCount", item_count}, {"saleId", sale_id}, {"sequenceNumber", number}, {"totalAmount", total_amount}};
}

inline nlohmann::json closure_opened_details(std::string_view closure_id, std::string_view number,
                                             std::int64_t starting_cash) {
    return {{"closureId", closure_id}, {"sequenceNumber", number}, {"startingCash", starting_cash}};
}

inline nlohmann::json cash_movement_details(std::int64_t amount, std::string_view movement_id, std::string_view note,
                                            std::string_view number, std::string_view type) {
    return {
        {"amount", amount}, {"movementId", movement_id}, {"note", note}, {"sequenceNumber", number}, {"type", type}};
}

}  // namespace pos::audit
