// Shared-memory segment manager: one managed memory area (POSIX shared
// memory, the same mapped at a fixed address, a mapped file or a caller's
// buffer) holding anonymous blocks and named blocks that a later process
// opening the same area finds again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdk::lib {

enum shm_mode_e : uint32_t {
    shm_mode_create = 0,            // create; fails if it exists
    shm_mode_open = 1,              // open an existing area read-write
    shm_mode_open_or_create = 2,    // open, or create when missing
    shm_mode_open_readonly = 3,     // open an existing area read-only
};

// The record of one named block, kept inside the area under the block's
// name. The block is found relative to the record, so the record is valid
// wherever a process maps the area.
struct shm_segment {
    int64_t offset;    // address of this record minus address of the block
    uint64_t size;     // size of the block as requested

    void *block(void) { return reinterpret_cast<char *>(this) - offset; }
};

using segment_walk_cb_t = void (*)(void *ctxt, const char *name, size_t size, void *block);

class shm_area;

class shmmgr {
public:
    static constexpr size_t NAME_MAX_LEN = 256;

    // The kind of area follows from the arguments: with ext_buff the base
    // address is a caller's buffer; with another base address, shared
    // memory mapped there; else a mapped file when the name has a '/',
    // otherwise POSIX shared memory. Null for a null name (not an external
    // buffer) or a size of 16 bytes or less with a creating mode. Errors of
    // the shared-memory library pass to the caller.
    static shmmgr *factory(const char *name, size_t size, shm_mode_e mode,
                           void *baseaddr = nullptr, bool ext_buff = false);
    // Removes the named object from the system (not an external buffer)
    // and frees the manager. The area stays mapped for the life of the
    // process, so blocks handed out remain readable.
    static void destroy(shmmgr *mgr);
    // Removes a shared-memory object, or unlinks a file when the name has
    // a '/'; errors are ignored.
    static void remove(const char *name);
    // True when the area can be opened read-write.
    static bool exists(const char *name, void *baseaddr = nullptr);

    size_t size(void) const;
    size_t free_size(void) const;
    // The shared-memory library's managed-memory object.
    void *mmgr(void) const;

    // A zeroed anonymous block; the alignment (0 for none) must be a power
    // of two and at least 4. An area without room raises the library's
    // allocation error.
    void *alloc(size_t size, uint32_t alignment = 0, bool reset = true);
    void free(void *mem);

    // The named block; with create, a new block of size bytes (not
    // cleared) that replaces any old one of that name. Null when missing,
    // smaller than size, or when there is no room. A block whose record
    // (as an earlier process left it) does not place it wholly inside the
    // area is missing to these calls and to the walk, of size 0.
    void *segment_find(const char *name, bool create, size_t size = 0, size_t alignment = 0);
    bool segment_free(const char *name);
    bool segment_exists(const char *name);
    size_t get_segment_size(const char *name);
    void segment_walk(void *ctxt, segment_walk_cb_t cb);

    const char *name(void) const { return name_; }

private:
    shmmgr() = default;
    bool init(const char *name, size_t size, shm_mode_e mode, void *baseaddr);
    bool ext_buff_init_(size_t size, shm_mode_e mode, void *baseaddr);

    char name_[NAME_MAX_LEN + 1] = {};
    shm_area *mmgr_ = nullptr;
    bool fixed_ = false;
    bool file_mapped_ = false;
    bool ext_buff_ = false;
};

}    // namespace sdk::lib
