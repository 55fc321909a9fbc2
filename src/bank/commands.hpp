#pragma once
// The bank screens' commands: the statement import, the bank API download and token check,
// and the movement list with its ignore flag. Every one of them is for a manager (the command
// table guards them).
#include <cstdint>
#include <optional>
#include <string>

#include "bank/types.hpp"

namespace pos {
class AppState;
}

namespace pos::bank {

BankSyncResult import_gpc_file(AppState& state, const std::string& file_path);
BankTransactionSearchResponse search_bank_transactions(AppState& state, const BankTransactionSearchQuery& query,
                                                       const std::optional<std::string>& cursor, std::int64_t limit);
BankSyncResult sync_fio_transactions(AppState& state);
bool verify_fio_token(AppState& state, const std::string& token);
// The movement is named by its bank id and its account ("" where no account was named); without
// an account, the id's only movement. An unknown id, or one two accounts hold, is refused.
void set_bank_transaction_ignored(AppState& state, const std::string& id, const std::optional<std::string>& account,
                                  bool is_ignored);

}  // namespace pos::bank
