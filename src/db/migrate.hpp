#pragma once
// Schema migrations of pos.db: the numbered steps embedded in the binary (migrations/*.sql),
// applied in ascending version at every opening and recorded in `_schema_migrations` with the
// SHA-384 of their text. A recorded step whose text changed, a recorded version this program
// does not know, or a row left unfinished refuses the database; each step runs in its own
// transaction, so a failing one leaves the file as the step before left it.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "db/pool.hpp"

namespace pos::db {

struct Migration {
    std::int64_t version;
    std::string_view description;
    std::string_view sql;
    std::array<std::uint8_t, 48> checksum;  // SHA-384 of `sql`, computed at build time
    // Steps that rebuild tables other tables refer to: enforcement is switched off on the
    // connection around their transaction (SQLite ignores the switch inside one).
    bool foreign_keys_off;
};

// The steps compiled into the program, ascending by version.
std::span<const Migration> embedded_migrations();

// SHA-384 of a step's text, as the build computes it.
std::array<std::uint8_t, 48> migration_checksum(std::string_view sql);

// Applies the pending steps of `steps` on `conn`; throws DbError (Failure::Migrate) on refusal.
// Returns the number of steps applied.
std::size_t run_migrations(Connection& conn, std::span<const Migration> steps = embedded_migrations());

// Opens the main database at `url` (creating the file, never its folder), applies the
// migrations on one connection and returns the pool. On any failure the pool is closed and
// the error thrown.
PoolHandle init_db(std::string_view url, PoolOptions options = {},
                   std::chrono::milliseconds busy_timeout = std::chrono::milliseconds{5000});

}  // namespace pos::db
