#include "db/migrate.hpp"

#include <algorithm>
#include <map>

#include <openssl/evp.h>

#include "db/location.hpp"

namespace pos::db {

namespace {

constexpr std::string_view kCreateBookkeeping =
    "CREATE TABLE IF NOT EXISTS _schema_migrations (\n"
    "    version BIGINT PRIMARY KEY,\n"
    "    description TEXT NOT NULL,\n"
    "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    success BOOLEAN NOT NULL,\n"
    "    checksum BLOB NOT NULL,\n"
    "    execution_time BIGINT NOT NULL\n"
    ")";

void apply(Connection& conn, const Migration& step) {
    auto started = std::chrono::steady_clock::now();
    if (step.foreign_keys_off) conn.execute_batch("PRAGMA foreign_keys = OFF");
    try {
        Transaction tx(conn);
        try {
            conn.execute_batch(step.sql);
        } catch (const DbError& e) {
            throw migration_failed(step.version, e);
        }
        tx.exec(
            "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) "
            "VALUES (?, ?, TRUE, ?, -1)",
            step.version, step.description, std::span<const std::uint8_t>(step.checksum));
        tx.commit();
    } catch (...) {
        if (step.foreign_keys_off) conn.execute_batch("PRAGMA foreign_keys = ON");
        throw;
    }
    if (step.foreign_keys_off) conn.execute_batch("PRAGMA foreign_keys = ON");
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    conn.exec("UPDATE _schema_migrations SET execution_time = ? WHERE version = ?",
              static_cast<std::int64_t>(elapsed.count()), step.version);
}

}  // namespace

std::array<std::uint8_t, 48> migration_checksum(std::string_view sql) {
    std::array<std::uint8_t, 48> out{};
    std::size_t len = 0;
    if (EVP_Q_digest(nullptr, "SHA384", nullptr, sql.data(), sql.size(), out.data(), &len) != 1 || len != out.size())
        throw std::runtime_error("SHA-384 is not available");
    return out;
}

std::size_t run_migrations(Connection& conn, std::span<const Migration> steps) {
    conn.execute_batch(kCreateBookkeeping);

    if (auto dirty = conn.optional<std::int64_t>(
            "SELECT version FROM _schema_migrations WHERE success = FALSE ORDER BY version LIMIT 1"))
        throw migration_dirty(*dirty);

    std::map<std::int64_t, Blob> recorded;
    for (auto& [version, checksum] :
         conn.all<std::tuple<std::int64_t, Blob>>("SELECT version, checksum FROM _schema_migrations ORDER BY version"))
        recorded.emplace(version, std::move(checksum));

    for (const auto& [version, checksum] : recorded) {
        bool known = std::any_of(steps.begin(), steps.end(), [&](const Migration& m) { return m.version == version; });
        if (!known) throw migration_missing(version);
    }

    std::size_t applied = 0;
    for (const Migration& step : steps) {
        if (auto it = recorded.find(step.version); it != recorded.end()) {
            if (!std::equal(it->second.begin(), it->second.end(), step.checksum.begin(), step.checksum.end()))
                throw migration_modified(step.version);
            continue;
        }
        apply(conn, step);
        ++applied;
    }
    return applied;
}

PoolHandle init_db(std::string_view url, PoolOptions options, std::chrono::milliseconds busy_timeout) {
    ConnectOptions connect = parse_database_url(url);
    connect.create_if_missing = true;
    connect.busy_timeout = busy_timeout;
    PoolHandle pool = Pool::open(std::move(connect), options);
    try {
        PooledConnection conn = pool->acquire();
        run_migrations(*conn);
    } catch (...) {
        pool->close();
        throw;
    }
    return pool;
}

}  // namespace pos::db
