#pragma once
#include <memory>
namespace pos::db {
class Pool;
// A shared reference to one pool: copying it copies the reference, not the pool.
using PoolHandle = std::shared_ptr<Pool>;
}  // namespace pos::db
