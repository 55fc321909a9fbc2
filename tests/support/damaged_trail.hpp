#pragma once
// A trail damaged as a failing disk damages it while nothing writes: one page in the middle of
// its entries zeroed in place, the file's change counter left as it was (no writer committed),
// so a connection that read the page before still holds it as it was.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/pool.hpp"

namespace pos::test_support {

// Zeroes the middle one of the leaf pages that hold the entries of audit_logs; returns its
// number. The trail must hold entries over three leaf pages at least.
inline std::int64_t zero_a_middle_page_of_entries(const std::filesystem::path& audit_db) {
    std::vector<std::int64_t> leaves;
    std::int64_t size = 0;
    {
        auto pool = db::Pool::open(db::ConnectOptions{audit_db, false});
        leaves = pool->all<std::int64_t>(
            "SELECT pageno FROM dbstat WHERE name = 'audit_logs' AND pagetype = 'leaf' ORDER BY pageno");
        size = pool->one<std::int64_t>("PRAGMA page_size");
        pool->close();
    }
    if (leaves.size() < 3) return 0;
    const std::int64_t page = leaves[leaves.size() / 2];
    std::fstream f(audit_db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((page - 1) * size);
    f.write(std::string(static_cast<std::size_t>(size), '\0').data(), size);
    return page;
}

}  // namespace pos::test_support
