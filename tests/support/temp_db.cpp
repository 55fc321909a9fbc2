#include "temp_db.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "db/location.hpp"
#include "db/migrate.hpp"

namespace pos::test_support {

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

TempDb::TempDb(db::PoolOptions options) : pool_(db::init_db(url(), options)) {}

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
