/*
 * Exercises the connection pool on real SQLite files in temporary directories: its limit and
 * queue, its timeouts, closing, expiry of idle and old connections, and the state a connection is
 * in when handed out. The tests reach the limit by holding PooledConnection or Transaction
 * objects; a connection goes back when its object is destroyed or assigned over. Where another
 * thread must already be inside the pool, a test polls num_waiting() or is_closed() before its
 * next step, because releasing or closing sooner would take a different path through the pool.
 */
#include "db/pool.hpp"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/location.hpp"
#include "db/migrate.hpp"
#include "support/temp_db.hpp"

namespace pos::db {
namespace {

using namespace std::chrono_literals;

// Waits (without a deadline of its own: ctest's timeout ends a hung test) until `pred` holds.
template <class P>
void wait_until(P pred) {
    while (!pred()) std::this_thread::sleep_for(1ms);
}

// The file does not exist yet in the fresh directory, so the pool has to create it; opening does
// that at once, before a test borrows anything.
PoolHandle plain_pool(const test_support::TempDir& dir, PoolOptions options = {}) {
    return Pool::open({dir.path() / "p.db", true}, options);
}

TEST(PoolTest, SixthBorrowerWaitsThenTimesOut) {
    test_support::TempDir dir;
    PoolOptions options;
    options.acquire_timeout = 200ms;
    auto pool = plain_pool(dir, options);
    std::vector<PooledConnection> held;
    for (int i = 0; i < 5; ++i) held.push_back(pool->acquire());
    EXPECT_EQ(pool->size(), 5u);
    try {
        pool->acquire();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.reason(), Failure::PoolTimedOut);
        EXPECT_EQ(e.message(), "pool timed out while waiting for an open connection");
    }
    // A borrower that gave up must also have left the queue, or a later release would be handed to
    // nobody.
    EXPECT_EQ(pool->num_waiting(), 0u);
    held.pop_back();
    EXPECT_TRUE(pool->acquire());  // a returned connection serves again
}

TEST(PoolTest, WaitingBorrowersAreServedInOrderOfArrival) {
    test_support::TempDir dir;
    auto pool = plain_pool(dir);
    std::vector<PooledConnection> held;
    for (int i = 0; i < 5; ++i) held.push_back(pool->acquire());

    std::mutex m;
    std::vector<int> served;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&, i] {
            PooledConnection c = pool->acquire();
            std::lock_guard lock(m);
            served.push_back(i);
            held.push_back(std::move(c));  // keep it: the next one must come from a release
        });
        // The next thread starts once this one is seen in the queue; started together, they could
        // arrive in another order and the expected 0, 1, 2, 3 would prove nothing.
        wait_until([&] { return pool->num_waiting() == static_cast<std::size_t>(i + 1); });
    }
    for (int i = 0; i < 4; ++i) {
        {
            std::lock_guard lock(m);
            // The waiters append at the back, so the front still belongs to the first five. After
            // four rounds one of those and the waiters' four remain, which gives the size of 5
            // below.
            held.erase(held.begin());  // give back one of the first five
        }
        // Releasing the next connection before this waiter has recorded itself would let two
        // waiters race for m and be noted out of order.
        wait_until([&] {
            std::lock_guard lock(m);
            return served.size() == static_cast<std::size_t>(i + 1);
        });
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(pool->size(), 5u);
}

TEST(PoolTest, SecondWriterWaitsForTheLockThenFails) {
    test_support::TempDb db;  // the program's settings: 5 s busy timeout
    auto first = db.pool()->begin();
    first.exec("INSERT INTO taxes (id, name, rate) VALUES ('t1', 'DPH', 21.0)");

    // Given back in time, the lock serves the waiting writer.
    auto waiting = std::async(std::launch::async, [&] {
        auto second = db.pool()->begin();
        second.exec("INSERT INTO taxes (id, name, rate) VALUES ('t2', 'DPH', 12.0)");
        second.commit();
    });
    // Gives the second writer time to reach begin() and wait there. 100 ms is far below the 5 s
    // busy timeout, so the commit ends its wait.
    std::this_thread::sleep_for(100ms);
    first.commit();
    waiting.get();
    EXPECT_EQ(db.pool()->one<std::int64_t>("SELECT COUNT(*) FROM taxes"), 2);

    // Held past the busy timeout, the second writer fails with SQLite's busy error. It waits on
    // a pool of its own with a short timeout so the test does not sit out the program's 5 s
    // (which EveryConnectionEnforcesForeignKeys checks on the program's own pool).
    auto holder = db.pool()->begin();
    holder.exec("DELETE FROM taxes");
    auto impatient = Pool::open({db.file(), false, 200ms});
    try {
        impatient->begin();
        FAIL();
    } catch (const DbError& e) {
        // 5 is SQLITE_BUSY. The error comes out of begin() itself, which asks for the write lock
        // at once and not at the first write.
        EXPECT_EQ(e.code(), 5);
        EXPECT_EQ(e.message(), "error returned from database: (code: 5) database is locked");
    }
}

TEST(PoolTest, CloseWaitsForBorrowedConnectionsAndRefusesNewOnes) {
    test_support::TempDir dir;
    auto pool = plain_pool(dir);
    PooledConnection borrowed = pool->acquire();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        pool->close();
        closed = true;
    });
    // The closed mark is visible while close() is still waiting, so from here on a refusal is
    // certain and does not depend on thread timing.
    wait_until([&] { return pool->is_closed(); });
    try {
        pool->acquire();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), "attempted to acquire a connection on a closed pool");
    }
    // The statement in progress still finishes on its connection.
    EXPECT_EQ(borrowed.one<int>("SELECT 1"), 1);
    // Time for close() to return too early, should it not wait for the borrowed connection.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(closed);
    borrowed = PooledConnection();
    closer.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(pool->size(), 0u);
}

TEST(PoolTest, CloseWakesWaitingBorrowers) {
    test_support::TempDir dir;
    PoolOptions options;
    options.max_connections = 1;
    auto pool = plain_pool(dir, options);
    auto held = std::make_unique<PooledConnection>(pool->acquire());
    auto waiter = std::async(std::launch::async, [&] { pool->acquire(); });
    // The borrower must be queued before close() runs; otherwise it would be refused on entry and
    // the wake-up would go untested.
    wait_until([&] { return pool->num_waiting() == 1; });
    std::thread closer([&] { pool->close(); });
    // Collected while held still has the one connection, so a release cannot have ended the wait.
    try {
        waiter.get();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.reason(), Failure::PoolClosed);
    }
    held.reset();
    closer.join();
}

TEST(PoolTest, EveryConnectionEnforcesForeignKeys) {
    test_support::TempDb db;
    std::vector<PooledConnection> all;
    for (int i = 0; i < 5; ++i) all.push_back(db.pool()->acquire());
    for (auto& c : all) {
        EXPECT_EQ(c.one<int>("PRAGMA foreign_keys"), 1);
        EXPECT_EQ(c.one<int>("PRAGMA busy_timeout"), 5000);
        try {
            c.exec("INSERT INTO products (id, name, price_gross, type, tax_id) VALUES ('p', 'x', 1, 'GOODS', 'none')");
            ADD_FAILURE();
        } catch (const DbError& e) {
            // 787 is SQLITE_CONSTRAINT_FOREIGNKEY: there is no tax 'none'.
            EXPECT_EQ(e.code(), 787);
        }
    }
}

TEST(PoolTest, IdleAndOldConnectionsAreClosed) {
    test_support::TempDir dir;
    PoolOptions idle;
    idle.idle_timeout = 30ms;
    auto pool = plain_pool(dir, idle);
    {
        // Held together, a and b need two connections; borrowed in turn, one could serve both.
        auto a = pool->acquire();
        auto b = pool->acquire();
    }
    EXPECT_EQ(pool->size(), 2u);
    wait_until([&] { return pool->size() == 0; });  // closed by the pool itself, unasked
    EXPECT_EQ(pool->one<int>("SELECT 1"), 1);       // and opened again on demand

    PoolOptions old;
    old.max_lifetime = 30ms;
    auto pool2 = Pool::open({dir.path() / "q.db", true}, old);
    auto c = pool2->acquire();
    std::this_thread::sleep_for(40ms);
    c = PooledConnection();  // past its lifetime: closed, not kept
    EXPECT_EQ(pool2->num_idle(), 0u);
}

TEST(PoolTest, ConnectionLeftInATransactionComesBackClean) {
    test_support::TempDb db;
    {
        auto c = db.pool()->acquire();
        // No Transaction object knows of this BEGIN, so ending it is left to the pool.
        c->execute_batch("BEGIN; INSERT INTO taxes (id, name, rate) VALUES ('t', 'x', 1.0);");
    }
    auto c = db.pool()->acquire();
    EXPECT_FALSE(c->in_transaction());
    EXPECT_EQ(c.one<std::int64_t>("SELECT COUNT(*) FROM taxes"), 0);
}

TEST(PoolTest, TransactionKeepsItsConnectionUntilItEnds) {
    test_support::TempDir dir;
    PoolOptions options;
    options.max_connections = 1;
    options.acquire_timeout = 50ms;
    auto pool = plain_pool(dir, options);
    pool->exec("CREATE TABLE a (x INTEGER)");
    {
        auto tx = pool->begin();
        tx.exec("INSERT INTO a VALUES (1)");
        EXPECT_THROW(pool->acquire(), DbError);  // the only connection is the transaction's
        tx.commit();
        EXPECT_THROW(pool->acquire(), DbError);  // still held until tx goes
    }
    EXPECT_EQ(pool->one<int>("SELECT x FROM a"), 1);
    int got = pool->transaction([](Transaction& tx) { return tx.one<int>("SELECT x + 1 FROM a"); });
    EXPECT_EQ(got, 2);
}

TEST(PoolTest, ConnectUsesTheDefaultsOnAnExistingFile) {
    test_support::TempDir dir;
    EXPECT_THROW(Pool::connect(database_url(dir.path() / "missing.db")), DbError);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.db"));
    // Leaves p.db behind for the next step, since connect() does not create a file.
    plain_pool(dir)->close();
    auto pool = Pool::connect(database_url(dir.path() / "p.db"));
    EXPECT_EQ(pool->one<std::string>("PRAGMA quick_check;"), "ok");
    EXPECT_EQ(pool->one<int>("PRAGMA foreign_keys"), 1);
}

}  // namespace
}  // namespace pos::db
