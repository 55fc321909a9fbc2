/*
 * Stands between SQLite and the default file layer, holding unsynced writes in memory. An open
 * pairs SQLite's file with a Node for the path, writes and truncations collect in that Node's
 * image, and a sync writes the image out or, at the chosen count, calls cut(). One process-wide
 * Layer holds the paths, the open files and the count, under one mutex. install() has to come
 * before a connection names the layer, and after a cut every open is refused until arm() turns the
 * power on again.
 */
#include "power_cut_vfs.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>

namespace pos::test_support::power_cut {

namespace {

namespace fs = std::filesystem;

// What the played disk knows of one path.
struct Node {
    std::string path;
    std::string folder;
    // Written since the last sync: the whole content as the process sees it. Not dirty: the
    // file on disk is the content.
    bool dirty = false;
    std::string image;
    // The directory entry as of the folder's last sync, while a later make or delete has not
    // lasted yet.
    bool entry_lasting = true;
    // Read by cut() while `entry_lasting` is false. True: the file was deleted and comes back with
    // `lasting_content`; false: it was made and is unlinked.
    bool lasting_exists = false;
    std::string lasting_content;
};

// Lies at the start of the block SQLite allocates for an open file; the default layer's own file
// object follows kFileHead bytes later in the same block.
struct File {
    sqlite3_file base;  // first: SQLite hands the layer this address
    sqlite3_file* real;
    // Belongs to Layer::nodes and is shared by the files open on one path, so two connections see
    // each other's unsynced writes.
    Node* node;            // null: a file that passes through
    bool folder_sync_due;  // a new journal: its first sync syncs its folder too
    bool dead;             // the power failed while it was open; `real` is closed
    // Copied at open, because SQLite may still ask for them after a cut has closed `real`.
    int sector_size;
    int device_characteristics;
};

struct Layer {
    std::mutex mutex;
    sqlite3_vfs* real = nullptr;
    sqlite3_vfs vfs{};
    // A File keeps a plain pointer to its Node, so arm() erases just those Nodes that no live File
    // uses.
    std::map<std::string, std::unique_ptr<Node>> nodes;
    std::set<File*> open;
    bool off = false;
    int cut_at = 0;
    std::vector<std::string> syncs;
};

Layer& layer() {
    static Layer* l = new Layer;  // outlives every connection, whatever the order of exit
    return *l;
}

// Rounded up to a multiple of 8 so that the default layer's object behind it is aligned: 40 stays
// 40, 41 would become 48.
constexpr std::size_t kFileHead = (sizeof(File) + 7) / 8 * 8;

// None means the file could not be opened; an empty file gives an empty string, which v_delete()
// keeps apart from none.
std::optional<std::string> read_disk(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

// Called inside SQLite's calls, where nothing may throw: a disk the test cannot put back is
// the end of the run.
void write_disk(const std::string& path, const std::string& content) noexcept {
    // Opened without truncation: the old content is overwritten from the start, and the ftruncate
    // below takes off the tail of a longer file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    std::size_t done = 0;
    while (ok && done < content.size()) {
        ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, so the loop cannot spin. After 60 of 100 bytes the
        // next turn writes 40 at offset 60.
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "power cut: cannot put %s back: %s\n", path.c_str(), std::strerror(errno));
        std::abort();
    }
}

Node& node_for(Layer& l, const std::string& path) {
    auto& slot = l.nodes[path];
    if (!slot) {
        slot = std::make_unique<Node>();
        slot->path = path;
        slot->folder = fs::path(path).parent_path().string();
    }
    return *slot;
}

// The first write since a sync takes the file's content from the disk.
int make_dirty(File* f) {
    Node& n = *f->node;
    if (n.dirty) return SQLITE_OK;
    sqlite3_int64 size = 0;
    int rc = f->real->pMethods->xFileSize(f->real, &size);
    if (rc != SQLITE_OK) return rc;
    n.image.assign(static_cast<std::size_t>(size), '\0');
    if (size > 0) {
        rc = f->real->pMethods->xRead(f->real, n.image.data(), static_cast<int>(size), 0);
        if (rc != SQLITE_OK) return rc;
    }
    // Set last: when the size or the read fails above, the file on disk still counts as the
    // content and the caller reports the error.
    n.dirty = true;
    return SQLITE_OK;
}

// What a file's sync leaves on the disk: the content as the process sees it.
int write_through(File* f) {
    Node& n = *f->node;
    if (!n.dirty) return SQLITE_OK;
    // In pieces: the default layer takes writes of SQLite's own sizes, not a whole file at once.
    constexpr std::size_t kPiece = 1 << 16;
    // An image of 150000 bytes goes out as 65536, 65536 and 18928.
    for (std::size_t at = 0; at < n.image.size(); at += kPiece) {
        const auto size = static_cast<int>(std::min(kPiece, n.image.size() - at));
        int rc = f->real->pMethods->xWrite(f->real, n.image.data() + at, size, static_cast<sqlite3_int64>(at));
        if (rc != SQLITE_OK) return rc;
    }
    // Without this a file that had shrunk since its last sync would keep its old tail on disk.
    int rc = f->real->pMethods->xTruncate(f->real, static_cast<sqlite3_int64>(n.image.size()));
    if (rc != SQLITE_OK) return rc;
    // Reached when every piece is written; after a failure the image stays and the next sync
    // writes all of it again.
    n.dirty = false;
    n.image.clear();
    n.image.shrink_to_fit();
    return SQLITE_OK;
}

// A folder's sync covers every entry in it, so one journal's first sync or one lasting delete also
// settles the other files made or deleted there.
void folder_synced(Layer& l, const std::string& folder) {
    for (auto& [path, n] : l.nodes) {
        if (n->folder != folder) continue;
        n->entry_lasting = true;
        n->lasting_content.clear();
    }
}

// Expects the caller to hold the mutex, which is not recursive. The real files are closed before
// the entries are put back.
void cut(Layer& l) {
    l.off = true;
    for (File* f : l.open) {
        if (f->dead) continue;
        f->real->pMethods->xClose(f->real);
        f->dead = true;
    }
    for (auto& [path, n] : l.nodes) {
        n->dirty = false;
        n->image.clear();
        // A file made and not yet settled is unlinked; one deleted without a folder sync is
        // written back. For a file made and deleted again in between, the unlink simply finds
        // nothing.
        if (!n->entry_lasting) {
            if (n->lasting_exists) write_disk(path, n->lasting_content);
            else ::unlink(path.c_str());
        }
        n->entry_lasting = true;
        n->lasting_content.clear();
    }
}

File* file_of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

// ---- the file's methods ------------------------------------------------------------------

int x_close(sqlite3_file* pf) {
    // Works after a cut as well, so the connection can be closed. A dirty Node is left alone:
    // unsynced content outlives the handle, and the next open of the path sees it.
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    File* f = file_of(pf);
    int rc = SQLITE_OK;
    if (!f->dead) rc = f->real->pMethods->xClose(f->real);
    l.open.erase(f);
    f->~File();
    return rc;
}

int x_read(sqlite3_file* pf, void* buf, int amount, sqlite3_int64 offset) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    File* f = file_of(pf);
    if (f->dead || l.off) return SQLITE_IOERR_READ;
    if (f->node == nullptr || !f->node->dirty) return f->real->pMethods->xRead(f->real, buf, amount, offset);
    const std::string& image = f->node->image;
    const auto from = static_cast<std::size_t>(offset);
    const auto want = static_cast<std::size_t>(amount);
    // With an image of 100 bytes, 20 wanted at 90 gives 10 copied and 10 zeroed; an offset at or
    // past the end copies none.
    const std::size_t have = from < image.size() ? std::min(want, image.size() - from) : 0;
    if (have > 0) std::memcpy(buf, image.data() + from, have);
    if (have == want) return SQLITE_OK;
    std::memset(static_cast<char*>(buf) + have, 0, want - have);
    return SQLITE_IOERR_SHORT_READ;
}

int x_write(sqlite3_file* pf, const void* buf, int amount, sqlite3_int64 offset) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    File* f = file_of(pf);
    if (f->dead || l.off) return SQLITE_IOERR_WRITE;
    if (f->node == nullptr) return f->real->pMethods->xWrite(f->real, buf, amount, offset);
    if (int rc = make_dirty(f); rc != SQLITE_OK) return rc;
    std::string& image = f->node->image;
    const auto from = static_cast<std::size_t>(offset);
    const auto n = static_cast<std::size_t>(amount);
    // A write past the end fills the gap with zeros: 10 bytes at 50 in a file of 20 make it 60
    // long, with 20 to 49 zero.
    if (image.size() < from + n) image.resize(from + n, '\0');
    std::memcpy(image.data() + from, buf, n);
    return SQLITE_OK;
}

int x_truncate(sqlite3_file* pf, sqlite3_int64 size) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    File* f = file_of(pf);
    if (f->dead || l.off) return SQLITE_IOERR_TRUNCATE;
    if (f->node == nullptr) return f->real->pMethods->xTruncate(f->real, size);
    if (int rc = make_dirty(f); rc != SQLITE_OK) return rc;
    f->node->image.resize(static_cast<std::size_t>(size), '\0');
    return SQLITE_OK;
}

int x_sync(sqlite3_file* pf, int flags) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    File* f = file_of(pf);
    if (f->dead || l.off) return SQLITE_IOERR_FSYNC;
    if (f->node == nullptr) return f->real->pMethods->xSync(f->real, flags);
    // Recorded before the cut is tested, so the failing sync counts: with `cut_at` 3, two syncs
    // succeed and the third loses its file's writes.
    l.syncs.push_back(fs::path(f->node->path).filename().string());
    if (l.cut_at > 0 && static_cast<int>(l.syncs.size()) == l.cut_at) {
        cut(l);
        return SQLITE_IOERR_FSYNC;
    }
    // The played disk needs no flush of the real one: what lasts is what reached the file.
    if (int rc = write_through(f); rc != SQLITE_OK) return rc;
    // Done after the content is through: had the write failed, the journal's entry would still be
    // one that a cut takes away.
    if (f->folder_sync_due) {
        folder_synced(l, f->node->folder);
        f->folder_sync_due = false;
    }
    return SQLITE_OK;
}

int x_file_size(sqlite3_file* pf, sqlite3_int64* size) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    File* f = file_of(pf);
    if (f->dead || l.off) return SQLITE_IOERR_FSTAT;
    if (f->node != nullptr && f->node->dirty) {
        *size = static_cast<sqlite3_int64>(f->node->image.size());
        return SQLITE_OK;
    }
    return f->real->pMethods->xFileSize(f->real, size);
}

int x_lock(sqlite3_file* pf, int level) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    File* f = file_of(pf);
    if (f->dead || l.off) return SQLITE_IOERR_LOCK;
    return f->real->pMethods->xLock(f->real, level);
}

int x_unlock(sqlite3_file* pf, int level) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    File* f = file_of(pf);
    if (f->dead) return SQLITE_OK;  // closed with the power: it holds no lock
    if (l.off) return SQLITE_IOERR_UNLOCK;
    return f->real->pMethods->xUnlock(f->real, level);
}

int x_check_reserved_lock(sqlite3_file* pf, int* out) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    File* f = file_of(pf);
    *out = 0;
    if (f->dead || l.off) return SQLITE_IOERR_CHECKRESERVEDLOCK;
    return f->real->pMethods->xCheckReservedLock(f->real, out);
}

// After a cut the answer is "unknown operation", not an I/O error. For a played file a size hint
// or chunk size is accepted and ignored, and memory mapping is declined.
int x_file_control(sqlite3_file* pf, int op, void* arg) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    File* f = file_of(pf);
    if (f->dead || l.off) return SQLITE_NOTFOUND;
    // Growing or mapping the file on disk would put bytes there that no sync wrote.
    if (f->node != nullptr &&
        (op == SQLITE_FCNTL_SIZE_HINT || op == SQLITE_FCNTL_CHUNK_SIZE || op == SQLITE_FCNTL_MMAP_SIZE))
        return op == SQLITE_FCNTL_MMAP_SIZE ? SQLITE_NOTFOUND : SQLITE_OK;
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int x_sector_size(sqlite3_file* pf) { return file_of(pf)->sector_size; }

int x_device_characteristics(sqlite3_file* pf) { return file_of(pf)->device_characteristics; }

// Version 1: no shared memory (no WAL) and no memory-mapped reads past the layer.
constexpr sqlite3_io_methods kMethods = {
    1,
    x_close,
    x_read,
    x_write,
    x_truncate,
    x_sync,
    x_file_size,
    x_lock,
    x_unlock,
    x_check_reserved_lock,
    x_file_control,
    x_sector_size,
    x_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ---- the layer's methods -----------------------------------------------------------------

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* pf, int flags, int* out_flags) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    // SQLite calls xClose on a file whose pMethods is set, even after a failed open; null until
    // the end keeps x_close() off a File that was not built.
    pf->pMethods = nullptr;
    if (l.off) return SQLITE_CANTOPEN;
    const bool played = name != nullptr && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
    // Asked before the real open, which may create the file.
    const bool existed = played && ::access(name, F_OK) == 0;
    auto* real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(pf) + kFileHead);
    std::memset(real, 0, static_cast<std::size_t>(l.real->szOsFile));
    int rc = l.real->xOpen(l.real, name, real, flags, out_flags);
    if (rc != SQLITE_OK) {
        if (real->pMethods != nullptr) real->pMethods->xClose(real);
        return rc;
    }
    File* f = new (pf) File{};
    f->real = real;
    f->sector_size = real->pMethods->xSectorSize(real);
    f->device_characteristics = real->pMethods->xDeviceCharacteristics(real);
    if (played) {
        Node& n = node_for(l, name);
        f->node = &n;
        if (!existed) {
            // A new, empty file whose entry lasts only once the folder is synced.
            n.dirty = false;
            n.image.clear();
            // Already false after a delete that has not lasted: what was kept then stays, so a cut
            // brings the old file back.
            if (n.entry_lasting) {
                n.entry_lasting = false;
                n.lasting_exists = false;
            }
        }
        f->folder_sync_due = (flags & SQLITE_OPEN_CREATE) != 0 && (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
    }
    f->base.pMethods = &kMethods;
    l.open.insert(f);
    return SQLITE_OK;
}

int v_delete(sqlite3_vfs*, const char* name, int sync_folder) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    if (l.off) return SQLITE_IOERR_DELETE;
    auto it = l.nodes.find(name);
    if (it != l.nodes.end()) {
        Node& n = *it->second;
        // When the entry is already unsettled, an earlier make or delete has fixed what a cut
        // restores, and this delete must not replace it.
        if (!sync_folder && n.entry_lasting) {
            // Taken from the disk and not from the image, since unsynced writes would be lost in
            // the cut too.
            auto on_disk = read_disk(name);
            n.entry_lasting = false;
            n.lasting_exists = on_disk.has_value();
            n.lasting_content = on_disk.value_or(std::string());
        }
        n.dirty = false;
        n.image.clear();
    }
    // Asked without a folder sync whatever SQLite wanted: the Nodes record whether the delete
    // lasts.
    int rc = l.real->xDelete(l.real, name, 0);
    if (sync_folder && rc == SQLITE_OK) folder_synced(l, fs::path(name).parent_path().string());
    return rc;
}

int v_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    if (l.off) return SQLITE_IOERR_ACCESS;
    // The default layer takes an empty file for none; one written only in memory is not empty.
    if (auto it = l.nodes.find(name); flags == SQLITE_ACCESS_EXISTS && it != l.nodes.end() && it->second->dirty) {
        *out = it->second->image.empty() ? 0 : 1;
        return SQLITE_OK;
    }
    return l.real->xAccess(l.real, name, flags, out);
}

// This and the calls below go to the default layer without the mutex: `real` does not change after
// install().
int v_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return layer().real->xFullPathname(layer().real, name, size, out);
}
void* v_dl_open(sqlite3_vfs*, const char* name) { return layer().real->xDlOpen(layer().real, name); }
void v_dl_error(sqlite3_vfs*, int size, char* out) { layer().real->xDlError(layer().real, size, out); }
void (*v_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return layer().real->xDlSym(layer().real, handle, symbol);
}
void v_dl_close(sqlite3_vfs*, void* handle) { layer().real->xDlClose(layer().real, handle); }
int v_randomness(sqlite3_vfs*, int size, char* out) { return layer().real->xRandomness(layer().real, size, out); }
int v_sleep(sqlite3_vfs*, int micros) { return layer().real->xSleep(layer().real, micros); }
int v_current_time(sqlite3_vfs*, double* out) { return layer().real->xCurrentTime(layer().real, out); }
int v_get_last_error(sqlite3_vfs*, int size, char* out) { return layer().real->xGetLastError(layer().real, size, out); }
int v_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
    return layer().real->xCurrentTimeInt64(layer().real, out);
}

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        Layer& l = layer();
        sqlite3_initialize();
        l.real = sqlite3_vfs_find(nullptr);
        if (l.real == nullptr || l.real->iVersion < 2) throw std::runtime_error("power cut: no default file layer");
        l.vfs.iVersion = 2;
        // Room for both objects in one block: the File with its padding and the default layer's
        // file behind it.
        l.vfs.szOsFile = static_cast<int>(kFileHead) + l.real->szOsFile;
        l.vfs.mxPathname = l.real->mxPathname;
        l.vfs.zName = kVfsName;
        l.vfs.xOpen = v_open;
        l.vfs.xDelete = v_delete;
        l.vfs.xAccess = v_access;
        l.vfs.xFullPathname = v_full_pathname;
        l.vfs.xDlOpen = v_dl_open;
        l.vfs.xDlError = v_dl_error;
        l.vfs.xDlSym = v_dl_sym;
        l.vfs.xDlClose = v_dl_close;
        l.vfs.xRandomness = v_randomness;
        l.vfs.xSleep = v_sleep;
        l.vfs.xCurrentTime = v_current_time;
        l.vfs.xGetLastError = v_get_last_error;
        l.vfs.xCurrentTimeInt64 = v_current_time_int64;
        // Comes last, when every field is filled. SQLite keeps the pointer, which stays good
        // because the Layer is not destroyed.
        if (sqlite3_vfs_register(&l.vfs, 0) != SQLITE_OK) throw std::runtime_error("power cut: cannot register");
    });
}

void arm(int cut_at) {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    // Paths no connection has open any more are forgotten (their folders may be gone).
    std::set<const Node*> in_use;
    // Dead files are left out: their Nodes may go, because a dead file's calls return before they
    // look at `node`.
    for (const File* f : l.open)
        if (!f->dead && f->node != nullptr) in_use.insert(f->node);
    for (auto it = l.nodes.begin(); it != l.nodes.end();) {
        Node& n = *it->second;
        if (!in_use.contains(&n)) {
            it = l.nodes.erase(it);
            continue;
        }
        if (n.dirty) write_disk(n.path, n.image);
        n.dirty = false;
        n.image.clear();
        n.entry_lasting = true;
        n.lasting_content.clear();
        ++it;
    }
    // Files that were dead stay dead; a connection from before the cut has to be closed and opened
    // again.
    l.off = false;
    l.cut_at = cut_at;
    l.syncs.clear();
}

bool power_failed() {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    return l.off;
}

std::vector<std::string> syncs() {
    Layer& l = layer();
    std::lock_guard lock(l.mutex);
    return l.syncs;
}

}  // namespace pos::test_support::power_cut
