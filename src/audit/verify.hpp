#pragma once
// The read side of the audit trail: walking the chain, paging through the entries, and the
// two exports (a JSON file with the verification result, a copy of the database).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audit/trail.hpp"
#include "db/pool_fwd.hpp"

namespace pos::audit {

struct ChainCheck {
    bool is_valid = true;
    std::int64_t total_records = 0;
    std::optional<std::int64_t> first_corrupted_sequence;
    std::optional<std::string> error_message;
    // The file itself is damaged (SQLite's own check, or a read that found it malformed),
    // whatever the entries that could be read say.
    bool damaged = false;
};

// Walks every entry in sequence order within one read of the table and stops checking at the
// first entry whose sequence, previous hash or own hash is wrong; then checks the file itself
// (SQLite's quick check): a damaged page anywhere, the record of numbers included, makes the
// trail invalid. Throws AppError (Internal).
ChainCheck verify_audit_chain(const db::PoolHandle& pool);

// Entries newest first; limit and offset are bound as given. Throws AppError (Internal).
std::vector<StoredEntry> fetch_audit_logs(const db::PoolHandle& pool, std::int64_t limit, std::int64_t offset);

// The page size of list_audit_logs: 100 when not given, else held within 0..500.
std::int64_t listing_limit(std::optional<std::int64_t> limit);

// Writes the JSON export (newest 100,000 entries, verification of the whole trail) to
// `target`, replacing an existing file as a whole: the text goes to a new file of the owner's
// beside it, which then takes its name. A target that is one of the register's own files or
// no regular file is refused first. Throws AppError (Internal).
void export_audit_json(const db::PoolHandle& pool, const std::filesystem::path& target);

// Copies the audit database to `target` with VACUUM INTO, into a new file of the owner's;
// an existing non-empty file is refused by SQLite, one of the register's own files or no
// regular file before that. Throws AppError (Internal).
void export_audit_db(const db::PoolHandle& pool, const std::string& target);

// The stored timestamp as it is sent: reformatted from its parsed value (the current time
// when it does not parse).
std::string wire_timestamp(const std::string& stored);

}  // namespace pos::audit
