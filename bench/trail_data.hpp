#pragma once
// Long audit trails for the benches, written straight into the file in one transaction and
// chained exactly as the program chains them, so that a million entries take seconds rather
// than hours of commits.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "audit/numbers.hpp"
#include "audit/trail.hpp"
#include "crypto/uuid.hpp"
#include "db/db.hpp"

namespace pos::bench {

// What one generated entry holds besides its chain: the rest is made here.
struct TrailEntry {
    std::string timestamp;
    std::string action;
    std::string severity = "INFO";
    std::optional<std::string> details;
};

// Makes a valid trail at dir/audit.db (with its key file) of `entries` entries, the first one
// included: the entry of sequence number 2, 3, ... is `next(sequence)`, written by one user.
inline void fill_trail(const std::filesystem::path& dir, std::int64_t entries,
                       const std::function<TrailEntry(std::int64_t)>& next) {
    const std::filesystem::path file = dir / "audit.db";
    audit::init_audit_db(file)->close();
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA cache_size = -1048576", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::string prev;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT hash FROM audit_logs WHERE sequence_number = 1", -1, &st, nullptr);
        sqlite3_step(st);
        prev = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    audit::ChainHasher hasher(audit::chain_key(audit::machine_identifier(), audit::read_secret(dir / "audit.key")));
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO audit_logs (id, sequence_number, timestamp, user_id, user_name, action, severity, "
                       "details_json, prev_hash, hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &ins, nullptr);
    const std::string user = new_id();
    for (std::int64_t seq = 2; seq <= entries; ++seq) {
        const TrailEntry entry = next(seq);
        const std::string id = new_id();
        std::string hash = hasher.hash(prev, seq, entry.timestamp, user, entry.action, entry.severity, entry.details);
        sqlite3_bind_text(ins, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins, 2, seq);
        sqlite3_bind_text(ins, 3, entry.timestamp.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 4, user.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 5, "Jana Nováková", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 6, entry.action.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 7, entry.severity.c_str(), -1, SQLITE_TRANSIENT);
        if (entry.details) sqlite3_bind_text(ins, 8, entry.details->c_str(), -1, SQLITE_TRANSIENT);
        else sqlite3_bind_null(ins, 8);
        sqlite3_bind_text(ins, 9, prev.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 10, hash.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
        prev = std::move(hash);
    }
    sqlite3_finalize(ins);
    // The trail keeps each series' highest number beside its entries as they are appended; rows
    // written past the appending keep it here, as the register would have.
    sqlite3_exec(db, "DELETE FROM audit_number_highs", nullptr, nullptr, nullptr);
    sqlite3_stmt* high = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO audit_number_highs (series, value) VALUES (?, ?)", -1, &high, nullptr);
    for (const auto& [series, value] : audit::number_highs_from_entries(db)) {
        sqlite3_bind_text(high, 1, series.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(high, 2, value);
        sqlite3_step(high);
        sqlite3_reset(high);
    }
    sqlite3_finalize(high);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace pos::bench
