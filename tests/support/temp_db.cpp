#include "temp_db.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "db/location.hpp"
#include "db/migrate.hpp"

namespace pos::test_support {

namespace {

// Named after the steps it holds and the SQLite that wrote it, so a build whose steps change
// makes a new template instead of reusing an old one.
std::filesystem::path template_file() {
    std::string identity = sqlite3_libversion();
    for (const db::Migration& step : db::embedded_migrations()) {
        identity += ' ' + std::to_string(step.version) + ':';
        for (std::uint8_t byte : step.checksum) identity += std::to_string(byte) + ',';
    }
    std::string name = "pos-";
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::uint8_t byte : db::migration_checksum(identity)) {
        name += kHex[byte >> 4];
        name += kHex[byte & 15];
        if (name.size() == 4 + 24) break;
    }
    return std::filesystem::path(POS_TEST_TEMPLATE_DIR) / (name + ".db");
}

const std::filesystem::path& migrated_template() {
    static std::once_flag once;
    static std::filesystem::path file;
    std::call_once(once, [] {
        std::filesystem::path target = template_file();
        if (!std::filesystem::exists(target)) {
            std::filesystem::create_directories(target.parent_path());
            std::string pattern = (target.parent_path() / "making-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
                throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
            const std::filesystem::path folder = pattern;
            db::init_db(db::database_url(folder / "pos.db"))->close();
            // A rename over a template another process finished first replaces it with an
            // equal one; a reader copying at that moment keeps the file it opened.
            std::filesystem::rename(folder / "pos.db", target);
            std::filesystem::remove_all(folder);
        }
        file = target;
    });
    return file;
}

}  // namespace

void copy_migrated_db(const std::filesystem::path& file) { std::filesystem::copy_file(migrated_template(), file); }

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pos-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

TempDb::TempDb(db::PoolOptions options, Migrations migrations) {
    if (migrations == Migrations::FromTemplate) copy_migrated_db(file());
    pool_ = db::init_db(url(), options);
}

TempDb::~TempDb() {
    if (pool_) pool_->close();
}

std::string TempDb::url() const { return db::database_url(file()); }

const db::PoolHandle& TempDb::reopen(db::PoolOptions options) {
    if (pool_) pool_->close();
    pool_.reset();
    pool_ = db::init_db(url(), options);
    return pool_;
}

}  // namespace pos::test_support
