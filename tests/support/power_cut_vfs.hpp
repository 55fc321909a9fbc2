#pragma once
// A SQLite file layer that plays a power cut, standing over the default (unix) one.
//
// The disk it plays keeps only what was synced. Every write, and every change of a file's size,
// since a file's last sync is kept in memory, apart from the file on disk, and reaches the disk
// at the file's next sync. A directory entry lasts only once its folder has been synced: a file
// made since then may vanish and a file removed since then may come back with what it last held
// on disk. The folder is synced where the default layer syncs it: at the first sync of a newly
// made journal and at a delete asked to be lasting.
//
// At the chosen sync the power fails instead: every write kept apart is dropped, the directory
// entries that did not last are put back, every file the layer has open is closed under its
// connection (so no lock is left behind) and from then on every operation fails without touching
// the disk. The files are then as a restarted machine would find them, to be opened with the
// default layer.
//
// The main database files and their journals are played this way; temporary files pass through.
// The register's connections use the layer when POS_TEST_SQLITE_VFS names it (test builds).
#include <string>
#include <vector>

namespace pos::test_support::power_cut {

inline constexpr const char* kVfsName = "talmeno-power-cut";

// Registers the layer under kVfsName (once per process; never as the default).
void install();

// The power (back) on: whatever was written so far is on the disk, as after a quiet while;
// syncs are counted from 0 again, and the power fails at sync number `cut_at` (from 1; 0 never).
void arm(int cut_at);

// Whether the power has failed since the last arm.
bool power_failed();

// The syncs asked for since the last arm, the failing one included: the file name of each.
std::vector<std::string> syncs();

}  // namespace pos::test_support::power_cut
