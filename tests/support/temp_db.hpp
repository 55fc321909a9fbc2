#pragma once
// Test fixtures: a temporary folder, and one holding a migrated pos.db with a pool on it.
//
//   pos::test_support::TempDb db;                 // every migration applied
//   db.pool()->exec("INSERT INTO taxes (id, name, rate) VALUES (?, ?, ?)", "t1", "DPH", 21.0);
//   EXPECT_EQ(db.pool()->one<std::int64_t>("SELECT COUNT(*) FROM taxes"), 1);
#include <filesystem>
#include <string>

#include "db/pool.hpp"

namespace pos::test_support {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// Puts a closed, fully migrated pos.db at `file` (which must not exist yet): a copy of one
// migrated template per build. Applying every step costs seconds under the sanitizers and
// nearly every test needs a database, so the steps run once; the template is written by
// whichever test process needs it first and moved into place in one rename, so parallel test
// processes never see half of one. The program's opening of the copy still checks every
// recorded step against the embedded list, so a template that does not match is refused.
void copy_migrated_db(const std::filesystem::path& file);

class TempDb {
public:
    enum class Migrations {
        FromTemplate,  // a copy of the migrated template (see copy_migrated_db)
        AppliedHere,   // a new file that the opening migrates step by step, for the runner's own tests
    };
    // Creates `pos.db` in a new temporary folder and opens it as the program does (checking or
    // applying the migrations) with the given pool limits.
    explicit TempDb(db::PoolOptions options = {}, Migrations migrations = Migrations::FromTemplate);
    ~TempDb();

    const std::filesystem::path& dir() const noexcept { return dir_.path(); }
    std::filesystem::path file() const { return dir_.path() / "pos.db"; }
    std::string url() const;
    const db::PoolHandle& pool() const noexcept { return pool_; }
    // Closes the pool and opens the file again as the program would (e.g. after a restart).
    const db::PoolHandle& reopen(db::PoolOptions options = {});

private:
    TempDir dir_;
    db::PoolHandle pool_;
};

}  // namespace pos::test_support
