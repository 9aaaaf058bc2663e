// State stores: named stores of named segments whose contents outlive the
// store object, the process and a restart, until the store is removed.
// Each store is one file-backed mapping in the store directory, the
// directory named by SHMSTORE_DIR (default "/tlvr/run" below the card root).
//
// Threads: the static functions may be called from any thread. A store
// object takes no lock of its own: create or open sets it up and must not
// overlap any other call on it; after that its segment calls may come from
// several threads (and processes), each step under the store's
// process-shared lock (a read-only store reads without it). A creation
// replaces a segment in several steps, so one name is created by one
// thread, not while another opens it. A segment's contents are guarded by
// the callers that share it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "sdk/lib/shmmgr/shmmgr.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::lib {

class shmstore {
public:
    static constexpr const char *DIR_ENV = "SHMSTORE_DIR";
    static constexpr const char *DEFAULT_DIR = "/tlvr/run";

    // A store object that holds no store yet.
    static shmstore *factory(void);
    // Frees the object; the store and its segments stay for the next one.
    static void destroy(shmstore *store);
    // Discards a store and its segments.
    static void remove(const char *name);
    // True when a store of that name exists.
    static bool exists(const char *name);
    // The file that backs a store: one file name in the store directory,
    // whatever characters the store name has.
    static std::string backing_path(const char *name);

    // Opens the store of that name, creating it with size bytes when
    // missing (an existing store keeps its records and its size).
    sdk_ret_t create(const char *name, size_t size);
    // Opens an existing store (shm_mode_open or shm_mode_open_readonly; a
    // read-only store creates no segments).
    sdk_ret_t open(const char *name, shm_mode_e mode);

    // A new segment of size bytes (zeroed) replacing one of that name, at
    // an alignment of align bytes (0 for the store's own); null without
    // room, for a size beyond the store, or without a store.
    void *create_segment(const char *name, size_t size, size_t align);
    // The existing segment, or null.
    void *open_segment(const char *name);
    bool segment_exists(const char *name);
    // The segment's size in bytes; 0 when missing.
    size_t segment_size(const char *name);

    const char *name(void) const { return name_.c_str(); }
    size_t size(void) const;
    // Bytes not taken by segments and their records; 0 without a store.
    size_t free_size(void) const;
    // Bytes of a store that a segment of size bytes named with name_len
    // characters takes at most, its record and the bookkeeping of both
    // included (at the store's own alignment), so that a caller can tell
    // before it creates segments whether they fit.
    static size_t segment_footprint(size_t name_len, size_t size);
    // The footprints of the existing segments whose names pick accepts: the
    // room that creating segments of those names again gives back first.
    size_t footprint_of(const std::function<bool(const char *name)> &pick) const;

private:
    shmstore() = default;
    ~shmstore();
    sdk_ret_t attach_(const char *name, size_t size, shm_mode_e mode);

    std::string name_;
    shmmgr *mgr_ = nullptr;
    bool read_only_ = false;
};

}    // namespace sdk::lib
