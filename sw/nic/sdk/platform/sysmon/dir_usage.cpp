/*
 * Gets a filesystem's size from statvfs and a tree's size by summing blocks in an nftw callback.
 * The callback's running total and set of seen files belong to the walk that holds the lock.
 */
#include "dir_usage.hpp"

#include <ftw.h>
#include <sys/statvfs.h>

#include <mutex>
#include <set>
#include <utility>

namespace sysmon {

namespace {

constexpr int WALK_FDS = 32;

// nftw keeps no context of its own: one walk at a time.
std::mutex g_walk_lock;
// Points at tree_kib's local set during a walk and is null otherwise.
std::set<std::pair<dev_t, ino_t>> *g_seen;
uint64_t g_sectors;

int
count_entry (const char *, const struct stat *st, int kind, struct FTW *)
{
    // stat failed for this entry, so *st holds nothing usable; returning 0 lets the walk go on.
    if (kind == FTW_NS) {
        return 0;
    }
    // Only files with several links need remembering. Directories are exempt, as their link count
    // can exceed 1 without hard links.
    if (st->st_nlink > 1 && !S_ISDIR(st->st_mode) && !g_seen->insert({st->st_dev, st->st_ino}).second) {
        return 0;
    }
    g_sectors += st->st_blocks;
    return 0;
}

}    // namespace

bool
filesystem_kib (const char *path, uint64_t *kib)
{
    struct statvfs vfs;
    if (statvfs(path, &vfs) != 0) {
        return false;
    }
    *kib = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize / 1024;
    return true;
}

bool
tree_kib (const char *path, uint64_t *kib)
{
    std::lock_guard<std::mutex> l(g_walk_lock);
    std::set<std::pair<dev_t, ino_t>> seen;
    g_seen = &seen;
    g_sectors = 0;
    const int rc = nftw(path, count_entry, WALK_FDS, FTW_PHYS);
    g_seen = nullptr;
    // count_entry returns 0 on each path, so nonzero means nftw itself failed.
    if (rc != 0) {
        return false;
    }
    *kib = (g_sectors + 1) / 2;    // 512-byte sectors
    return true;
}

}    // namespace sysmon
