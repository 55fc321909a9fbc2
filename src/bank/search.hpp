#pragma once
// The movement list of the bank screen and its ignore flag.
#include <cstdint>
#include <optional>
#include <string>

#include "bank/types.hpp"
#include "db/pool_fwd.hpp"
#include "models/time.hpp"

namespace pos::bank {

// One page of movements, newest first, each with its matches and the sales of the matched
// payments; `offset` rows are skipped and `limit` (at least 1) returned.
BankTransactionSearchResponse search_movements(db::Pool& pool, const BankTransactionSearchQuery& query,
                                               std::int64_t offset, std::int64_t limit);

// Sets the movement of `id` on `account` ("" for the movement of no named account) IGNORED, or
// back to the status its matches give; with no account given, the one movement of that id.
// Returns the account of the movement changed ("" for none named). Throws AppError::validation
// in Czech, changing nothing, when no movement has that id (on that account), or when no account
// is given and two accounts hold the id (the text asks for the account).
std::string set_movement_ignored(db::Pool& pool, const std::string& id, const std::optional<std::string>& account,
                                 bool is_ignored);

// The calendar date of `time` in the station's time zone: the page sends a day's bounds as
// the UTC times of that day's local midnight and last millisecond.
Date local_date(const Time& time);

}  // namespace pos::bank
