#include "db/location.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "db/migrate.hpp"
#include "support/temp_db.hpp"

namespace pos::db {
namespace {

// Sets or clears TEST_DATABASE_URL for one test and puts the old value back.
class ScopedUrl {
public:
    explicit ScopedUrl(const char* value) {
        if (const char* old = std::getenv("TEST_DATABASE_URL")) old_ = old;
        if (value != nullptr) setenv("TEST_DATABASE_URL", value, 1);
        else unsetenv("TEST_DATABASE_URL");
    }
    ~ScopedUrl() {
        if (old_) setenv("TEST_DATABASE_URL", old_->c_str(), 1);
        else unsetenv("TEST_DATABASE_URL");
    }

private:
    std::optional<std::string> old_;
};

std::filesystem::path no_data_dir() { throw AppError::internal("no data folder here"); }

TEST(LocationTest, OneParserForOpeningAndThePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"sqlite:///var/lib/pos/pos.db", "/var/lib/pos/pos.db"},
        {"sqlite://pos.db", "pos.db"},
        {"sqlite://sqlite://pos.db", "pos.db"},
        {"sqlite:pos.db", "pos.db"},
        {"sqlite:/abs/pos.db", "/abs/pos.db"},
        // No query options and no escapes: the rest is the file's name as it stands.
        {"sqlite://backup?mode=ro.db", "backup?mode=ro.db"},
        {"sqlite://zaloha%20leden.db", "zaloha%20leden.db"},
        {"sqlite://složka/pos.db", "složka/pos.db"},
    };
    for (const auto& [url, path] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(parse_database_url(url).path, path);
        EXPECT_FALSE(parse_database_url(url).create_if_missing);
        ScopedUrl env(url);
        EXPECT_EQ(db_path(no_data_dir), path);  // restore replaces the file that opening used
        EXPECT_EQ(main_database_url(no_data_dir), url);
    }
    for (const char* bad : {"", "pos.db", "postgres://x", "sqlite://", "sqlite:"}) {
        SCOPED_TRACE(bad);
        try {
            parse_database_url(bad);
            ADD_FAILURE();
        } catch (const DbError& e) {
            EXPECT_EQ(e.reason(), Failure::Configuration);
            EXPECT_EQ(e.message().rfind("error with configuration: ", 0), 0u);
        }
        ScopedUrl env(bad);
        if (*bad) {
            try {
                db_path(no_data_dir);
                ADD_FAILURE();
            } catch (const AppError& e) {
                EXPECT_EQ(e.kind(), AppError::Kind::Internal);
            }
        }
    }
}

TEST(LocationTest, DefaultIsTheDataFolder) {
    ScopedUrl env(nullptr);
    auto dir = [] { return std::filesystem::path("/home/eva/.local/share/cz.talmeno.pos"); };
    EXPECT_EQ(db_path(dir), "/home/eva/.local/share/cz.talmeno.pos/pos.db");
    EXPECT_EQ(main_database_url(dir), "sqlite:///home/eva/.local/share/cz.talmeno.pos/pos.db");
    try {
        db_path(no_data_dir);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::Internal);
        EXPECT_EQ(e.message(), "no data folder here");
    }
}

TEST(LocationTest, NonUtf8ValueCountsAsUnset) {
    ScopedUrl env("sqlite://\xff\xfe.db");
    EXPECT_EQ(test_database_url(), std::nullopt);
    EXPECT_EQ(db_path([] { return std::filesystem::path("/data"); }), "/data/pos.db");
}

TEST(LocationTest, RelativeUrlOpensInTheCurrentFolder) {
    test_support::TempDir dir;
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        ScopedUrl env("sqlite://sqlite://test.db");
        auto pool = init_db(main_database_url(no_data_dir));
        EXPECT_EQ(db_path(no_data_dir), "test.db");
        EXPECT_EQ(pool->one<std::int64_t>("SELECT COUNT(*) FROM _schema_migrations"),
                  static_cast<std::int64_t>(embedded_migrations().size()));
        pool->close();
    }
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "test.db"));
}

TEST(LocationTest, InternalErrorOfAFileOperation) {
    to_internal_error({});
    try {
        to_internal_error(std::make_error_code(std::errc::no_such_file_or_directory));
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::Internal);
        EXPECT_EQ(e.message(), "No such file or directory");
    }
}

}  // namespace
}  // namespace pos::db
