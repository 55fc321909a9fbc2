#include "db/connection.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>

#include <sqlite3.h>

#include "db/pool.hpp"
#include "db/unicode_lower.hpp"

namespace pos::db {

namespace {

// A path is only a path: URI file names are off for the whole process before the first open.
void configure_sqlite_once() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_URI, 0); });
}

constexpr std::size_t kStatementCacheSize = 64;

bool only_blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// The file layer connections open through: SQLite's default, or in test builds the one that
// POS_TEST_SQLITE_VFS names (a layer a test has registered, such as one that plays a power cut).
const char* file_layer() {
#ifdef POS_TEST_SEAMS
    if (const char* name = std::getenv("POS_TEST_SQLITE_VFS"); name != nullptr && *name != '\0') return name;
#endif
    return nullptr;
}

}  // namespace

// ---- Row ---------------------------------------------------------------------------------

std::string_view Row::column_name(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= values_.size())
        throw column_index_out_of_bounds(static_cast<std::size_t>(index), values_.size());
    return (*names_)[static_cast<std::size_t>(index)];
}

const Value& Row::at(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= values_.size())
        throw column_index_out_of_bounds(static_cast<std::size_t>(index), values_.size());
    return values_[static_cast<std::size_t>(index)];
}

const Value& Row::at(std::string_view name) const {
    if (names_) {
        for (std::size_t i = 0; i < names_->size(); ++i)
            if ((*names_)[i] == name) return values_[i];
    }
    throw column_not_found(name);
}

// ---- Statement ---------------------------------------------------------------------------

Statement::Statement(Connection* conn, sqlite3_stmt* stmt, std::string key,
                     std::shared_ptr<const std::vector<std::string>> names)
    : conn_(conn),
      stmt_(stmt),
      key_(std::move(key)),
      names_(std::move(names)),
      unwinding_(std::uncaught_exceptions()) {}

Statement::Statement(Statement&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      key_(std::move(other.key_)),
      names_(std::move(other.names_)),
      unwinding_(other.unwinding_) {}

Statement::~Statement() {
    if (stmt_ == nullptr) return;
#ifndef NDEBUG
    if (sqlite3_stmt_busy(stmt_) && std::uncaught_exceptions() <= unwinding_) {
        std::fprintf(stderr, "a statement was handed back before it ran to its end: %s\n", sqlite3_sql(stmt_));
        std::abort();
    }
#endif
    conn_->give_back(stmt_, std::move(key_), std::move(names_));
}

void Statement::check_parameter_count(std::size_t given) const {
    auto wanted = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt_));
    if (wanted != given)
        throw std::logic_error("statement takes " + std::to_string(wanted) + " parameters, " + std::to_string(given) +
                               " given: " + sqlite3_sql(stmt_));
}

int Statement::parameter_index(ParamName name) const {
    int index = sqlite3_bind_parameter_index(stmt_, name.c_str());
    if (index == 0)
        throw std::logic_error("the statement has no parameter " + std::string(name.c_str()) + ": " +
                               sqlite3_sql(stmt_));
    return index;
}

void Statement::check_named_binding(std::span<const int> indices) const {
    const int count = sqlite3_bind_parameter_count(stmt_);
    std::vector<bool> bound(static_cast<std::size_t>(count) + 1, false);
    auto name_of = [&](int index) {
        const char* name = sqlite3_bind_parameter_name(stmt_, index);
        return name != nullptr ? std::string(name) : "?" + std::to_string(index);
    };
    for (int index : indices) {
        if (bound[static_cast<std::size_t>(index)])
            throw std::logic_error("parameter " + name_of(index) + " is given twice: " + sqlite3_sql(stmt_));
        bound[static_cast<std::size_t>(index)] = true;
    }
    for (int index = 1; index <= count; ++index) {
        if (!bound[static_cast<std::size_t>(index)])
            throw std::logic_error("parameter " + name_of(index) + " is left without a value: " + sqlite3_sql(stmt_));
    }
}

namespace {
void check_bind(sqlite3_stmt* stmt, int rc) {
    if (rc != SQLITE_OK) throw database_error(sqlite3_db_handle(stmt), rc);
}
}  // namespace

void Statement::bind_null(int index) { check_bind(stmt_, sqlite3_bind_null(stmt_, index)); }
void Statement::bind_integer(int index, std::int64_t v) { check_bind(stmt_, sqlite3_bind_int64(stmt_, index, v)); }
void Statement::bind_real(int index, double v) { check_bind(stmt_, sqlite3_bind_double(stmt_, index, v)); }
void Statement::bind_text(int index, std::string_view v) {
    check_bind(stmt_, sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
void Statement::bind_blob(int index, std::span<const std::uint8_t> v) {
    // A zero-length blob is still a blob, not NULL: give SQLite a valid pointer.
    static const std::uint8_t empty = 0;
    check_bind(stmt_, sqlite3_bind_blob64(stmt_, index, v.empty() ? &empty : v.data(), v.size(), SQLITE_TRANSIENT));
}
void Statement::bind_value(int index, const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: bind_null(index); break;
        case Value::Type::Integer: bind_integer(index, v.as_integer()); break;
        case Value::Type::Real: bind_real(index, v.as_real()); break;
        case Value::Type::Text: bind_text(index, v.as_text()); break;
        case Value::Type::Blob: bind_blob(index, v.as_blob()); break;
    }
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    DbError error = database_error(conn_->handle(), rc);
    sqlite3_reset(stmt_);
    throw error;
}

double Statement::real(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_FLOAT: return sqlite3_column_double(stmt_, index);
        case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(stmt_, index));
        default: return row().get<double>(index);
    }
}

std::int64_t Statement::integer(int index) const { return sqlite3_column_int64(stmt_, index); }

Row Statement::row() const {
    int n = sqlite3_column_count(stmt_);
    if (!names_ || names_->size() != static_cast<std::size_t>(n)) {
        auto names = std::make_shared<std::vector<std::string>>();
        names->reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(stmt_, i);
            names->emplace_back(name != nullptr ? name : "");
        }
        names_ = std::move(names);
    }
    std::vector<Value> values;
    values.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(stmt_, i)) {
            case SQLITE_INTEGER: values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i))); break;
            case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(stmt_, i)); break;
            case SQLITE_TEXT: {
                auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
                values.emplace_back(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
                break;
            }
            case SQLITE_BLOB: {
                auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
                auto len = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
                values.emplace_back(p != nullptr ? Blob(p, p + len) : Blob{});
                break;
            }
            default: values.emplace_back(); break;
        }
    }
    return Row(names_, std::move(values));
}

std::uint64_t Statement::run() {
    while (step()) {
    }
    return conn_->changes();
}

std::optional<Row> Statement::run_first() {
    std::optional<Row> first;
    if (step()) {
        first = row();
        while (step()) {
        }
    }
    return first;
}

bool Statement::read_only() const { return sqlite3_stmt_readonly(stmt_) != 0; }

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// ---- Connection --------------------------------------------------------------------------

Connection::Connection(sqlite3* db) : db_(db), opened_at_(std::chrono::steady_clock::now()) {}

Connection::~Connection() {
    for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
    sqlite3_close_v2(db_);
}

std::unique_ptr<Connection> Connection::open(const ConnectOptions& options) {
    configure_sqlite_once();
    std::string path = options.path.string();
    if (path.empty()) throw configuration_error("the database path is empty");
    // Should URI names be on after all (SQLite set up before us), a relative "file:" path
    // must still name a file.
    if (path.starts_with("file:")) path = "./" + path;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    if (options.create_if_missing) flags |= SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, file_layer());
    if (rc != SQLITE_OK) {
        DbError error = raw != nullptr ? database_error(raw, rc) : database_error(rc, sqlite3_errstr(rc));
        sqlite3_close_v2(raw);
        throw error;
    }
    std::unique_ptr<Connection> conn(new Connection(raw));
    sqlite3_extended_result_codes(raw, 1);
    // A statement with `x LIKE ?` is otherwise compiled anew on its first step after every
    // binding, in case the new pattern allows an index on a prefix. Every pattern here is a
    // "contains" one ("%text%"), which never does, and the search statements are the longest the
    // register runs: compiling the catalogue search again took a seventh of its time. With
    // the planner's stability guarantee on, a plan never depends on a bound value.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
    sqlite3_busy_timeout(raw, static_cast<int>(options.busy_timeout.count()));
    conn->execute_batch("PRAGMA foreign_keys = ON");
    register_unicode_lower(raw);
    // In the rollback journal a commit is the journal's deletion. SQLite's default (FULL) does
    // not sync the folder after it, so a power cut can bring the journal back and the next open
    // rolls back a sale the register has already answered. EXTRA syncs the folder too.
    conn->execute_batch("PRAGMA synchronous = EXTRA");
    // Reads the file's header, so a file that is not a database fails here and not later.
    conn->execute_batch("PRAGMA schema_version");
    return conn;
}

Statement Connection::prepare(std::string_view sql) {
    std::string key(sql);
    if (auto it = cache_.find(key); it != cache_.end()) {
        Cached cached = it->second;
        cache_.erase(it);
        return Statement(this, cached.stmt, std::move(key), std::move(cached.names));
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK) throw database_error(db_, rc);
    if (stmt == nullptr) throw std::logic_error("no statement in the SQL text: " + std::string(sql));
    std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    if (!only_blank(rest)) {
        sqlite3_stmt* second = nullptr;
        sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &second, nullptr);
        if (second != nullptr) {
            sqlite3_finalize(second);
            sqlite3_finalize(stmt);
            throw std::logic_error("one statement expected, the text holds more: " + std::string(sql));
        }
    }
    return Statement(this, stmt, std::move(key), nullptr);
}

void Connection::give_back(sqlite3_stmt* stmt, std::string key,
                           std::shared_ptr<const std::vector<std::string>> names) noexcept {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (cache_.size() >= kStatementCacheSize) {
        sqlite3_finalize(stmt);
        return;
    }
    try {
        auto [it, inserted] = cache_.try_emplace(std::move(key), Cached{stmt, std::move(names)});
        if (!inserted) sqlite3_finalize(stmt);  // a second copy of a text in use at the same time
    } catch (...) {
        // Out of memory while caching: the statement is simply not kept.
        sqlite3_finalize(stmt);
    }
}

void Connection::execute_batch(std::string_view sql) {
    const char* p = sql.data();
    const char* end = sql.data() + sql.size();
    while (p < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt, &tail);
        if (rc != SQLITE_OK) throw database_error(db_, rc);
        p = tail;
        if (stmt == nullptr) continue;  // blank or a comment
        do {
            rc = sqlite3_step(stmt);
        } while (rc == SQLITE_ROW);
        if (rc != SQLITE_DONE) {
            DbError error = database_error(db_, rc);
            sqlite3_finalize(stmt);
            throw error;
        }
        sqlite3_finalize(stmt);
    }
}

Transaction Connection::begin() { return Transaction(*this); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::uint64_t Connection::changes() const { return static_cast<std::uint64_t>(sqlite3_changes64(db_)); }

// ---- PooledConnection --------------------------------------------------------------------

PooledConnection::PooledConnection(PoolHandle pool, std::unique_ptr<Connection> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(std::move(other.pool_)), conn_(std::move(other.conn_)) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
    if (this != &other) {
        give_back();
        pool_ = std::move(other.pool_);
        conn_ = std::move(other.conn_);
    }
    return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() noexcept {
    if (conn_ && pool_) pool_->give_back(std::move(conn_));
    conn_.reset();
    pool_.reset();
}

Transaction PooledConnection::begin() { return Transaction(*conn_); }

// ---- Transaction -------------------------------------------------------------------------

Transaction::Transaction(Connection& conn) : conn_(&conn) { start(); }

Transaction::Transaction(PooledConnection lease) : lease_(std::move(lease)), conn_(&*lease_) { start(); }

Transaction::Transaction(Transaction&& other) noexcept
    : lease_(std::move(other.lease_)), conn_(other.conn_), open_(std::exchange(other.open_, false)) {}

void Transaction::start() {
    conn_->execute_batch("BEGIN IMMEDIATE");
    open_ = true;
}

Transaction::~Transaction() {
    if (open_ && conn_->in_transaction()) sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    if (!open_) throw std::logic_error("commit of a transaction that is not open");
    conn_->execute_batch("COMMIT");
    open_ = false;
}

void Transaction::rollback() {
    if (!open_) return;
    open_ = false;
    if (conn_->in_transaction()) conn_->execute_batch("ROLLBACK");
}

}  // namespace pos::db
