#include "db/pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "db/location.hpp"

namespace pos::db {

namespace {
using Clock = std::chrono::steady_clock;
}

struct Pool::State {
    struct Idle {
        std::unique_ptr<Connection> conn;
        Clock::time_point since;
    };
    // One borrower in the queue. It is served by handing it a connection, or a free slot in
    // which it opens one itself.
    struct Waiter {
        std::condition_variable cv;
        std::unique_ptr<Connection> conn;
        bool slot = false;
        bool closed = false;
    };

    ConnectOptions connect;
    PoolOptions options;

    mutable std::mutex mutex;
    std::condition_variable changed;  // the reaper's and close()'s wake-up
    std::deque<Idle> idle;            // most recently used at the back
    std::deque<Waiter*> waiters;      // in order of arrival
    std::size_t open = 0;             // connections that exist or are being opened
    bool closed = false;
    bool stopping = false;
    std::thread reaper;

    bool expired(const Connection& c, Clock::time_point now) const {
        return now - c.opened_at() >= options.max_lifetime;
    }
    bool idle_expired(const Idle& i, Clock::time_point now) const {
        return now - i.since >= options.idle_timeout || expired(*i.conn, now);
    }

    // Hands a connection, or a freed slot (conn == nullptr), to the first waiter; without
    // one the connection goes idle or the slot is given up. Called with the lock held.
    void place(std::unique_ptr<Connection> conn) {
        if (!waiters.empty()) {
            Waiter* w = waiters.front();
            waiters.pop_front();
            if (conn) w->conn = std::move(conn);
            else w->slot = true;
            w->cv.notify_one();
            return;
        }
        if (conn) idle.push_back({std::move(conn), Clock::now()});
        else --open;
        changed.notify_all();
    }

    void reap() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            auto now = Clock::now();
            std::vector<std::unique_ptr<Connection>> doomed;
            for (auto it = idle.begin(); it != idle.end();) {
                if (idle_expired(*it, now)) {
                    doomed.push_back(std::move(it->conn));
                    it = idle.erase(it);
                    --open;
                } else {
                    ++it;
                }
            }
            if (!doomed.empty()) {
                changed.notify_all();
                lock.unlock();
                doomed.clear();  // sqlite3_close outside the lock
                lock.lock();
                continue;
            }
            if (idle.empty()) {
                changed.wait(lock);
            } else {
                Clock::time_point next = Clock::time_point::max();
                for (const auto& i : idle) {
                    next = std::min(next, i.since + options.idle_timeout);
                    next = std::min(next, i.conn->opened_at() + options.max_lifetime);
                }
                changed.wait_until(lock, next);
            }
        }
    }
};

Pool::Pool(Private, ConnectOptions connect, PoolOptions options) : s_(std::make_unique<State>()) {
    s_->connect = std::move(connect);
    s_->options = options;
    if (s_->options.max_connections == 0) s_->options.max_connections = 1;
    s_->reaper = std::thread([s = s_.get()] { s->reap(); });
}

Pool::~Pool() {
    {
        std::lock_guard lock(s_->mutex);
        s_->stopping = true;
        s_->closed = true;
        s_->changed.notify_all();
    }
    s_->reaper.join();
    // Borrowed connections hold a handle of the pool, so none is out when this runs.
    s_->idle.clear();
}

PoolHandle Pool::open(ConnectOptions connect, PoolOptions options) {
    auto pool = std::make_shared<Pool>(Private{}, std::move(connect), options);
    pool->acquire();  // opened now, kept idle
    return pool;
}

PoolHandle Pool::connect(std::string_view url) { return open(parse_database_url(url)); }

PooledConnection Pool::acquire() {
    State& s = *s_;
    auto deadline = Clock::now() + s.options.acquire_timeout;
    std::unique_ptr<Connection> conn;
    std::unique_lock lock(s.mutex);
    if (s.closed) throw pool_closed();
    if (s.waiters.empty() && !s.idle.empty()) {
        conn = std::move(s.idle.back().conn);
        auto since = s.idle.back().since;
        s.idle.pop_back();
        // An idle connection past its time is replaced in the same slot.
        auto now = Clock::now();
        if (now - since >= s.options.idle_timeout || s.expired(*conn, now)) {
            lock.unlock();
            conn.reset();
            lock.lock();
        }
    } else if (s.waiters.empty() && s.open < s.options.max_connections) {
        ++s.open;  // a slot of our own, opened below
    } else {
        State::Waiter me;
        s.waiters.push_back(&me);
        bool served = me.cv.wait_until(lock, deadline, [&] { return me.conn || me.slot || me.closed; });
        if (!served) {
            std::erase(s.waiters, &me);
            throw pool_timed_out();
        }
        if (me.closed) throw pool_closed();
        conn = std::move(me.conn);
    }
    lock.unlock();

    if (conn && s.options.test_before_acquire && conn->in_transaction()) {
        // Left inside a transaction by its last borrower: undo it, or replace the connection.
        if (sqlite3_exec(conn->handle(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) conn.reset();
    }
    if (!conn) {
        try {
            conn = Connection::open(s.connect);
        } catch (...) {
            std::lock_guard relock(s.mutex);
            s.place(nullptr);  // the slot goes to the next waiter
            throw;
        }
    }
    return PooledConnection(shared_from_this(), std::move(conn));
}

void Pool::give_back(std::unique_ptr<Connection> conn) noexcept {
    State& s = *s_;
    if (conn->in_transaction()) {
        if (sqlite3_exec(conn->handle(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) conn.reset();
    }
    std::unique_lock lock(s.mutex);
    if (s.closed || (conn && s.expired(*conn, Clock::now()))) {
        lock.unlock();
        conn.reset();
        lock.lock();
    }
    if (s.closed) {
        --s.open;
        s.changed.notify_all();
        return;
    }
    s.place(std::move(conn));
}

Transaction Pool::begin() { return Transaction(acquire()); }

void Pool::close() {
    State& s = *s_;
    std::unique_lock lock(s.mutex);
    s.closed = true;
    for (State::Waiter* w : s.waiters) {
        w->closed = true;
        w->cv.notify_one();
    }
    s.waiters.clear();
    std::deque<State::Idle> idle = std::move(s.idle);
    s.idle.clear();
    s.open -= idle.size();
    lock.unlock();
    idle.clear();
    lock.lock();
    s.changed.wait(lock, [&] { return s.open == 0; });
}

bool Pool::is_closed() const {
    std::lock_guard lock(s_->mutex);
    return s_->closed;
}

std::size_t Pool::size() const {
    std::lock_guard lock(s_->mutex);
    return s_->open;
}

std::size_t Pool::num_idle() const {
    std::lock_guard lock(s_->mutex);
    return s_->idle.size();
}

std::size_t Pool::num_waiting() const {
    std::lock_guard lock(s_->mutex);
    return s_->waiters.size();
}

const ConnectOptions& Pool::connect_options() const { return s_->connect; }
const PoolOptions& Pool::options() const { return s_->options; }

}  // namespace pos::db
