#include "full_disk.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include <sqlite3.h>

namespace pos::test_support {

namespace {

std::mutex filled_mutex;
std::string filled;         // the path prefix whose writes fail; empty while the disk has room
bool system_error = false;  // whether a write fails as the system refuses it, not as SQLite's own
// The system error of this thread's last refused write, as the default file system reports errno.
thread_local int last_os_error = 0;

bool is_full(const char* name) {
    if (name == nullptr) return false;  // SQLite's nameless temporary files
    std::lock_guard lock(filled_mutex);
    return !filled.empty() && std::strncmp(name, filled.c_str(), filled.size()) == 0;
}

sqlite3_vfs* base_vfs = nullptr;

struct File {
    sqlite3_file base;
    const char* name;  // valid until the file is closed, as SQLite promises
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
const sqlite3_io_methods& io(sqlite3_file* f) { return *real(f)->pMethods; }

int x_close(sqlite3_file* f) { return io(f).xClose(real(f)); }
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) { return io(f).xRead(real(f), buf, n, off); }
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    if (is_full(reinterpret_cast<File*>(f)->name)) {
        bool system;
        {
            std::lock_guard lock(filled_mutex);
            system = system_error;
        }
        if (!system) return SQLITE_FULL;
        last_os_error = ENOSPC;
        return SQLITE_IOERR_WRITE;
    }
    return io(f).xWrite(real(f), buf, n, off);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) { return io(f).xTruncate(real(f), size); }
int x_sync(sqlite3_file* f, int flags) { return io(f).xSync(real(f), flags); }
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return io(f).xFileSize(real(f), size); }
int x_lock(sqlite3_file* f, int level) { return io(f).xLock(real(f), level); }
int x_unlock(sqlite3_file* f, int level) { return io(f).xUnlock(real(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) { return io(f).xCheckReservedLock(real(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return io(f).xFileControl(real(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return io(f).xSectorSize(real(f)); }
int x_device(sqlite3_file* f) { return io(f).xDeviceCharacteristics(real(f)); }
int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** p) {
    return io(f).xShmMap(real(f), page, size, extend, p);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) { return io(f).xShmLock(real(f), offset, n, flags); }
void x_shm_barrier(sqlite3_file* f) { io(f).xShmBarrier(real(f)); }
int x_shm_unmap(sqlite3_file* f, int del) { return io(f).xShmUnmap(real(f), del); }
int x_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** p) { return io(f).xFetch(real(f), off, n, p); }
int x_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return io(f).xUnfetch(real(f), off, p); }

const sqlite3_io_methods file_methods = {
    3,          x_close,       x_read,           x_write,        x_truncate,    x_sync,   x_file_size,
    x_lock,     x_unlock,      x_check_reserved, x_file_control, x_sector_size, x_device, x_shm_map,
    x_shm_lock, x_shm_barrier, x_shm_unmap,      x_fetch,        x_unfetch,
};

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* f = reinterpret_cast<File*>(file);
    f->name = name;
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    int rc = base_vfs->xOpen(base_vfs, name, f->real, flags, out_flags);
    // SQLite closes a file whose methods are set, even after a failed open.
    f->base.pMethods = f->real->pMethods != nullptr ? &file_methods : nullptr;
    return rc;
}
int v_delete(sqlite3_vfs*, const char* name, int sync) { return base_vfs->xDelete(base_vfs, name, sync); }
int v_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return base_vfs->xAccess(base_vfs, name, flags, out);
}
int v_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return base_vfs->xFullPathname(base_vfs, name, n, out);
}
void* v_dl_open(sqlite3_vfs*, const char* name) { return base_vfs->xDlOpen(base_vfs, name); }
void v_dl_error(sqlite3_vfs*, int n, char* out) { base_vfs->xDlError(base_vfs, n, out); }
void (*v_dl_sym(sqlite3_vfs*, void* lib, const char* sym))(void) { return base_vfs->xDlSym(base_vfs, lib, sym); }
void v_dl_close(sqlite3_vfs*, void* lib) { base_vfs->xDlClose(base_vfs, lib); }
int v_randomness(sqlite3_vfs*, int n, char* out) { return base_vfs->xRandomness(base_vfs, n, out); }
int v_sleep(sqlite3_vfs*, int micros) { return base_vfs->xSleep(base_vfs, micros); }
int v_current_time(sqlite3_vfs*, double* out) { return base_vfs->xCurrentTime(base_vfs, out); }
int v_last_error(sqlite3_vfs*, int n, char* out) {
    if (last_os_error != 0) return std::exchange(last_os_error, 0);
    return base_vfs->xGetLastError(base_vfs, n, out);
}
int v_current_time64(sqlite3_vfs*, sqlite3_int64* out) { return base_vfs->xCurrentTimeInt64(base_vfs, out); }

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        base_vfs = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(File)) + base_vfs->szOsFile;
        vfs.mxPathname = base_vfs->mxPathname;
        vfs.zName = "full-disk";
        vfs.xOpen = v_open;
        vfs.xDelete = v_delete;
        vfs.xAccess = v_access;
        vfs.xFullPathname = v_full_pathname;
        vfs.xDlOpen = v_dl_open;
        vfs.xDlError = v_dl_error;
        vfs.xDlSym = v_dl_sym;
        vfs.xDlClose = v_dl_close;
        vfs.xRandomness = v_randomness;
        vfs.xSleep = v_sleep;
        vfs.xCurrentTime = v_current_time;
        vfs.xGetLastError = v_last_error;
        vfs.xCurrentTimeInt64 = v_current_time64;
        sqlite3_vfs_register(&vfs, 1);
    });
}

}  // namespace

FullDisk::FullDisk() { install(); }
FullDisk::~FullDisk() { free(); }

void FullDisk::fill(const std::filesystem::path& file, Shows shows) {
    std::lock_guard lock(filled_mutex);
    filled = std::filesystem::weakly_canonical(file).string();
    system_error = shows == Shows::SystemNoSpace;
}

void FullDisk::free() {
    std::lock_guard lock(filled_mutex);
    filled.clear();
}

}  // namespace pos::test_support
