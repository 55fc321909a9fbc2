#pragma once
// A disk that fills up on demand, for tests of what a write does when the disk is full.
//
//   test_support::FullDisk disk;          // before the connections under test are opened
//   disk.fill(app.db_file());             // writes to pos.db and its journal now fail
//   ... the command fails with db::kDiskFullText (SQLite's code 13) ...
//   disk.free();
//
// It is an SQLite file system (VFS) that passes everything to the default one, except that
// while filled, a write to a file whose name begins with the filled path fails with SQLITE_FULL
// as a real full disk would. It becomes the process's default file system the first time a
// FullDisk is made and stays so (idle, it only passes through), because connections opened
// through it keep using it until they close.
#include <filesystem>

namespace pos::test_support {

class FullDisk {
public:
    FullDisk();
    ~FullDisk();  // frees the disk again
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // How the full disk shows: SQLite's own SQLITE_FULL, or the system's refused write (an I/O
    // error whose system error is ENOSPC, as a quota or a disk SQLite did not see fill gives).
    enum class Shows { SqliteFull, SystemNoSpace };
    void fill(const std::filesystem::path& file, Shows shows = Shows::SqliteFull);
    void free();
};

}  // namespace pos::test_support
