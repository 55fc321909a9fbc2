#pragma once
// A thin RAII layer over SQLite's C API: connections, prepared statements with bound
// parameters, owned result rows, and write transactions that start with BEGIN IMMEDIATE and
// roll back unless committed. Every failure is thrown as a DbError (an AppError of kind Db,
// see error.hpp), so command bodies simply let it propagate.
//
// The query helpers exist on Connection, PooledConnection, Transaction and Pool alike (on a
// Pool each call borrows a connection for that one statement):
//   n    = c.exec(sql, args...)              rows changed
//   rows = c.query(sql, args...)             std::vector<Row>
//   t    = c.one<T>(sql, args...)            first row; row_not_found() when there is none
//   o    = c.optional<T>(sql, args...)       std::optional<T>
//   v    = c.all<T>(sql, args...)            std::vector<T>
// T is a Row, a std::tuple of column types, a type with `static T from_row(const db::Row&)`
// (or a db::FromRow<T> specialisation), or else one column type read from column 0.
// Parameters bind to `?` in order, or by name when every argument is a db::arg:
//   c.all<Shift>("SELECT ... WHERE opened_at >= :date_from AND opened_at < :date_to",
//                db::arg(":date_from", from), db::arg(":date_to", to));
// See value.hpp for the types that bind and read.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/error.hpp"
#include "db/pool_fwd.hpp"
#include "db/value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace pos::db {

// How one connection is opened. Every connection, pooled or not, gets foreign keys on,
// extended result codes and the busy timeout; the journal mode stays SQLite's default.
struct ConnectOptions {
    std::filesystem::path path;
    bool create_if_missing = false;
    std::chrono::milliseconds busy_timeout{5000};
};

// One result row, owning its values; cheap to move, safe to keep after the statement is gone.
class Row {
public:
    Row() = default;
    Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
        : names_(std::move(names)), values_(std::move(values)) {}

    std::size_t size() const noexcept { return values_.size(); }
    std::string_view column_name(int index) const;
    // The raw value: column_index_out_of_bounds / column_not_found when there is no such column.
    const Value& at(int index) const;
    const Value& at(std::string_view name) const;

    // Typed reading: a value that does not fit T gives column_decode(<column>, <reason>).
    template <class T>
    T get(int index) const {
        const Value& v = at(index);
        try {
            return from_value<T>(v);
        } catch (const DecodeError& e) {
            throw column_decode(std::to_string(index), e.what());
        }
    }
    template <class T>
    T get(std::string_view name) const {
        const Value& v = at(name);
        try {
            return from_value<T>(v);
        } catch (const DecodeError& e) {
            throw column_decode("\"" + std::string(name) + "\"", e.what());
        }
    }

private:
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<Value> values_;
};

// Specialise for row types you cannot give a `from_row` member.
template <class T>
struct FromRow;

namespace detail {
template <class T>
struct is_tuple : std::false_type {};
template <class... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};
template <class T>
concept HasFromRow = requires(const Row& r) {
    { T::from_row(r) } -> std::convertible_to<T>;
};
template <class T>
concept HasFromRowSpecialisation = requires(const Row& r) {
    { FromRow<T>::read(r) } -> std::convertible_to<T>;
};
}  // namespace detail

template <class T>
T read_row(const Row& row) {
    if constexpr (std::is_same_v<T, Row>) {
        return row;
    } else if constexpr (detail::HasFromRow<T>) {
        return T::from_row(row);
    } else if constexpr (detail::HasFromRowSpecialisation<T>) {
        return FromRow<T>::read(row);
    } else if constexpr (detail::is_tuple<T>::value) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return T{row.get<std::tuple_element_t<I, T>>(static_cast<int>(I))...};
        }
        (std::make_index_sequence<std::tuple_size_v<T>>{});
    } else {
        return row.get<T>(0);
    }
}

// A parameter's name as SQLite spells it, prefix included (":date_from", "@x", "$x"). Names are
// part of the static SQL text, so they are checked when the program is compiled.
class ParamName {
public:
    consteval ParamName(const char* name) : name_(name) {
        if (name[0] != ':' && name[0] != '@' && name[0] != '$') throw "a parameter name starts with :, @ or $";
        if (name[1] == '\0') throw "a parameter name needs more than its prefix";
    }
    const char* c_str() const noexcept { return name_; }

private:
    const char* name_;
};

// One named argument. An lvalue is held by reference and a temporary by value, so the argument
// lives as long as the call that binds it.
template <class T>
struct Named {
    ParamName name;
    T value;
};

template <class T>
Named<T> arg(ParamName name, T&& value) {
    return Named<T>{name, std::forward<T>(value)};
}

namespace detail {
template <class T>
struct is_named : std::false_type {};
template <class T>
struct is_named<Named<T>> : std::true_type {};
}  // namespace detail

class Connection;

// A prepared statement of one connection; must not outlive it. Statements are cached per
// connection by their SQL text, so preparing the same text again is cheap.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Binds positional arguments to the parameters 1..n (their count must match the
    // statement's), or db::arg arguments by name. A name the statement lacks, one given twice
    // and a parameter left without a value are programming faults (std::logic_error), never
    // a silent NULL.
    template <class... A>
    Statement& bind_all(const A&... args) {
        constexpr std::size_t named = (std::size_t{0} + ... + std::size_t{detail::is_named<A>::value});
        static_assert(named == 0 || named == sizeof...(A),
                      "bind every parameter by name (db::arg) or every one by position, not both");
        if constexpr (named > 0) {
            const int indices[] = {bind_named(args)...};
            check_named_binding(indices);
        } else {
            check_parameter_count(sizeof...(A));
            int index = 1;
            (bind(index++, args), ...);
        }
        return *this;
    }

    template <class T>
    void bind(int index, const T& v) {
        if constexpr (detail::is_optional<T>::value) {
            if (v) bind(index, *v);
            else bind_null(index);
        } else if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>) {
            bind_null(index);
        } else if constexpr (std::is_same_v<T, Value>) {
            bind_value(index, v);
        } else if constexpr (CustomSqlType<T>) {
            bind(index, SqlType<T>::to_sql(v));
        } else if constexpr (std::is_same_v<T, bool>) {
            bind_integer(index, v ? 1 : 0);
        } else if constexpr (std::is_integral_v<T>) {
            if (!std::in_range<std::int64_t>(v)) throw invalid_data("integer parameter out of range");
            bind_integer(index, static_cast<std::int64_t>(v));
        } else if constexpr (std::is_floating_point_v<T>) {
            bind_real(index, static_cast<double>(v));
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            bind_text(index, std::string_view(v));
        } else if constexpr (std::is_same_v<T, Blob>) {
            bind_blob(index, std::span<const std::uint8_t>(v));
        } else if constexpr (std::is_convertible_v<const T&, std::span<const std::uint8_t>>) {
            bind_blob(index, std::span<const std::uint8_t>(v));
        } else {
            static_assert(sizeof(T) == 0, "no parameter binding for this type: specialise pos::db::SqlType");
        }
    }
    void bind_null(int index);
    void bind_integer(int index, std::int64_t v);
    void bind_real(int index, double v);
    void bind_text(int index, std::string_view v);
    void bind_blob(int index, std::span<const std::uint8_t> v);
    void bind_value(int index, const Value& v);

    // Runs to the next row: true when one is there (read it with row()), false when done.
    // Whoever steps runs the statement to its end (false) or resets it: handing a statement
    // back in between, other than while an exception unwinds, is a programming fault that a
    // debug build stops at (the reset that would follow may commit, or fail, unseen).
    bool step();
    Row row() const;
    // One column of the current row as a float, without reading the row whole (for statements
    // that step through many rows): the value and the failure of row().get<double>(index).
    double real(int index) const;
    // The same for an integer column (sqlite3_column_int64: NULL reads as 0).
    std::int64_t integer(int index) const;
    // Runs to completion; returns the rows changed.
    std::uint64_t run();
    // Runs to completion; returns the first row, if there was one.
    std::optional<Row> run_first();
    void reset();
    bool read_only() const;

private:
    friend class Connection;
    Statement(Connection* conn, sqlite3_stmt* stmt, std::string key,
              std::shared_ptr<const std::vector<std::string>> names);
    void check_parameter_count(std::size_t given) const;
    // The position of a named parameter; std::logic_error when the statement has no such name.
    int parameter_index(ParamName name) const;
    void check_named_binding(std::span<const int> indices) const;
    template <class T>
    int bind_named(const Named<T>& a) {
        int index = parameter_index(a.name);
        bind(index, a.value);
        return index;
    }

    Connection* conn_;
    sqlite3_stmt* stmt_;
    std::string key_;  // the SQL text it is cached under
    mutable std::shared_ptr<const std::vector<std::string>> names_;
    int unwinding_;  // exceptions in flight when it was prepared
};

// The query helpers of the file comment, for any type that can lend a connection through
// `with_connection(f)`.
template <class Self>
class Queries {
public:
    template <class... A>
    std::uint64_t exec(std::string_view sql, const A&... args) {
        return lend([&](auto& c) {
            auto st = c.prepare(sql);
            st.bind_all(args...);
            return st.run();
        });
    }

    template <class... A>
    std::vector<Row> query(std::string_view sql, const A&... args) {
        return all<Row>(sql, args...);
    }

    // The first row is read only once the statement has run to its end: a write with
    // RETURNING hands out its row before it is committed, and the commit may still fail.
    template <class T = Row, class... A>
    T one(std::string_view sql, const A&... args) {
        std::optional<Row> row = first_row(sql, args...);
        if (!row) throw row_not_found();
        return read_row<T>(*row);
    }

    template <class T = Row, class... A>
    std::optional<T> optional(std::string_view sql, const A&... args) {
        std::optional<Row> row = first_row(sql, args...);
        if (!row) return std::nullopt;
        return read_row<T>(*row);
    }

    template <class T = Row, class... A>
    std::vector<T> all(std::string_view sql, const A&... args) {
        return lend([&](auto& c) {
            auto st = c.prepare(sql);
            st.bind_all(args...);
            std::vector<T> out;
            if (st.read_only()) {
                while (st.step()) out.push_back(read_row<T>(st.row()));
                return out;
            }
            // A write's rows are decoded after its end, so a row that does not decode cannot
            // leave the write half-run (and committed by the reset that follows).
            std::vector<Row> rows;
            while (st.step()) rows.push_back(st.row());
            out.reserve(rows.size());
            for (const Row& r : rows) out.push_back(read_row<T>(r));
            return out;
        });
    }

private:
    template <class... A>
    std::optional<Row> first_row(std::string_view sql, const A&... args) {
        return lend([&](auto& c) {
            auto st = c.prepare(sql);
            st.bind_all(args...);
            return st.run_first();
        });
    }

    template <class F>
    decltype(auto) lend(F&& f) {
        return static_cast<Self&>(*this).with_connection(std::forward<F>(f));
    }
};

class Transaction;

class Connection : public Queries<Connection> {
public:
    // Opens (and, with create_if_missing, creates) the file and applies the per-connection
    // settings. The folder is never created.
    static std::unique_ptr<Connection> open(const ConnectOptions& options);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Exactly one statement (a second one in the text is a programming fault).
    Statement prepare(std::string_view sql);
    // Every statement of the text in order, without parameters (schema scripts).
    void execute_batch(std::string_view sql);
    // BEGIN IMMEDIATE: the write lock is taken at once, waiting up to the busy timeout.
    Transaction begin();
    template <class F>
    auto transaction(F&& f);

    bool in_transaction() const;
    std::int64_t last_insert_rowid() const;
    std::uint64_t changes() const;
    sqlite3* handle() const noexcept { return db_; }
    std::chrono::steady_clock::time_point opened_at() const noexcept { return opened_at_; }

    template <class F>
    decltype(auto) with_connection(F&& f) {
        return f(*this);
    }

private:
    friend class Statement;
    struct Cached {
        sqlite3_stmt* stmt;
        std::shared_ptr<const std::vector<std::string>> names;
    };
    explicit Connection(sqlite3* db);
    void give_back(sqlite3_stmt* stmt, std::string key, std::shared_ptr<const std::vector<std::string>> names) noexcept;

    sqlite3* db_;
    std::chrono::steady_clock::time_point opened_at_;
    std::unordered_map<std::string, Cached> cache_;
};

// A connection borrowed from a pool; given back when this goes out of scope.
class PooledConnection : public Queries<PooledConnection> {
public:
    PooledConnection() = default;
    PooledConnection(PoolHandle pool, std::unique_ptr<Connection> conn);
    PooledConnection(PooledConnection&&) noexcept;
    PooledConnection& operator=(PooledConnection&&) noexcept;
    ~PooledConnection();

    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }
    explicit operator bool() const noexcept { return conn_ != nullptr; }

    Transaction begin();
    template <class F>
    auto transaction(F&& f);

    template <class F>
    decltype(auto) with_connection(F&& f) {
        return f(*conn_);
    }

private:
    void give_back() noexcept;
    PoolHandle pool_;
    std::unique_ptr<Connection> conn_;
};

// A write transaction (BEGIN IMMEDIATE). Rolls back when it goes out of scope uncommitted, so
// an exception anywhere in a command body undoes every statement it ran.
class Transaction : public Queries<Transaction> {
public:
    explicit Transaction(Connection& conn);
    // Keeps the borrowed connection for the transaction's whole length.
    explicit Transaction(PooledConnection lease);
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    void commit();
    void rollback();
    Connection& connection() const { return *conn_; }

    template <class F>
    decltype(auto) with_connection(F&& f) {
        return f(*conn_);
    }

private:
    void start();
    PooledConnection lease_;
    Connection* conn_;
    bool open_ = false;
};

namespace detail {
// Runs `f(tx)` in a new write transaction: committed when f returns, rolled back when it throws.
template <class Source, class F>
auto in_transaction(Source& source, F&& f) {
    Transaction tx = source.begin();
    if constexpr (std::is_void_v<std::invoke_result_t<F&, Transaction&>>) {
        f(tx);
        tx.commit();
    } else {
        auto result = f(tx);
        tx.commit();
        return result;
    }
}
}  // namespace detail

template <class F>
auto Connection::transaction(F&& f) {
    return detail::in_transaction(*this, f);
}
template <class F>
auto PooledConnection::transaction(F&& f) {
    return detail::in_transaction(*this, f);
}

}  // namespace pos::db
