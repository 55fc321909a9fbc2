#pragma once
// The database layer in one include.
//
//   db::PoolHandle pool = state.db_pool();
//   // one statement: borrows a connection for that statement only
//   auto tax = pool->one<Tax>("SELECT id, name, rate FROM taxes WHERE id = ?", id);
//   auto name = pool->optional<std::string>("SELECT name FROM users WHERE id = ?", user_id);
//   // several statements that belong together: one BEGIN IMMEDIATE transaction
//   auto sale = pool->transaction([&](db::Transaction& tx) {
//       auto number = tx.one<std::int64_t>("UPDATE sequences SET value = value + 1 "
//                                          "WHERE name = ? RETURNING value", series);
//       tx.exec("INSERT INTO sales (id, sequence_number) VALUES (?, ?)", sale_id, number);
//       return load_sale(tx.connection(), sale_id);
//   });   // committed when the lambda returns, rolled back when it throws
//   // or by hand: auto tx = pool->begin(); ...; tx.commit();
//   // a refusal of your own inside the transaction: throw db::invalid_data("Směna je uzavřena");
//
// Inside a transaction run every statement on `tx`: a statement on the pool borrows another
// connection, which sees none of the transaction's changes, waits for its lock when it writes,
// and with all five connections borrowed waits for one that never comes. Helpers used both
// inside and outside transactions take `db::Connection&` (tx.connection(), *pool->acquire()).
//
// Row types: `static Tax from_row(const db::Row& r) { return {r.get<std::string>("id"), ...}; }`
// or std::tuple<...>; NULL columns read into std::optional. Own column types: db::SqlType<T>.
#include "db/connection.hpp"  // IWYU pragma: export
#include "db/error.hpp"       // IWYU pragma: export
#include "db/location.hpp"    // IWYU pragma: export
#include "db/migrate.hpp"     // IWYU pragma: export
#include "db/pool.hpp"        // IWYU pragma: export
#include "db/value.hpp"       // IWYU pragma: export
