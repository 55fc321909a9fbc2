#pragma once
// A pool of SQLite connections to one file (pos.db, audit.db or any other path).
//
// Borrowers are served in order of arrival; one that gets no connection within the acquire
// timeout fails with pool_timed_out(). Idle connections are closed after the idle timeout and
// every connection is replaced after its lifetime, so an idle pool may hold none at all. A
// connection is checked before it is handed out (one left inside a transaction is rolled
// back or replaced).
//
// close() refuses new borrowers at once (pool_closed()), then waits until every borrowed
// connection has been given back and closes them all. Never call it while the same thread
// holds a connection of that pool: it would wait for itself.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "db/connection.hpp"
#include "db/pool_fwd.hpp"

namespace pos::db {

struct PoolOptions {
    std::size_t max_connections = 5;
    std::chrono::milliseconds acquire_timeout{30'000};
    std::chrono::milliseconds idle_timeout{600'000};
    std::chrono::milliseconds max_lifetime{1'800'000};
    bool test_before_acquire = true;
};

class Pool : public Queries<Pool>, public std::enable_shared_from_this<Pool> {
    struct Private {};

public:
    // Opens one connection at once, so a file that cannot be opened or created fails here.
    static PoolHandle open(ConnectOptions connect, PoolOptions options = {});
    // The layer's default settings on a database URL (the file must exist; no migrations).
    static PoolHandle connect(std::string_view url);

    Pool(Private, ConnectOptions connect, PoolOptions options);
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool();

    PooledConnection acquire();
    // A write transaction on a borrowed connection, kept until commit or rollback.
    Transaction begin();
    template <class F>
    auto transaction(F&& f) {
        return detail::in_transaction(*this, f);
    }

    void close();
    bool is_closed() const;
    // Connections open (idle or borrowed) and idle right now.
    std::size_t size() const;
    std::size_t num_idle() const;
    // Borrowers waiting for a connection right now.
    std::size_t num_waiting() const;
    const ConnectOptions& connect_options() const;
    const PoolOptions& options() const;

    template <class F>
    decltype(auto) with_connection(F&& f) {
        PooledConnection c = acquire();
        return f(*c);
    }

private:
    friend class PooledConnection;
    void give_back(std::unique_ptr<Connection> conn) noexcept;
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace pos::db
