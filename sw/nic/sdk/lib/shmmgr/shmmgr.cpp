// The segment manager over the managed areas of Boost.Interprocess. Each
// kind of area is one instance of area_impl; the manager talks to all of
// them through shm_area.
#include "sdk/lib/shmmgr/shmmgr.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <boost/interprocess/managed_external_buffer.hpp>
#include <boost/interprocess/managed_mapped_file.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "sdk/assert.hpp"
#include "sdk/trace.hpp"

namespace bip = boost::interprocess;

namespace sdk::lib {

namespace {

using managed_shm_t = bip::managed_shared_memory;
using mapped_file_t = bip::managed_mapped_file;
// Mapped at one address in every process, so it keeps raw pointers.
using fixed_shm_t =
    bip::basic_managed_shared_memory<char, bip::rbtree_best_fit<bip::mutex_family, void *>,
                                     bip::iset_index>;
// Its users serialise their calls: no lock inside.
using ext_buff_t =
    bip::basic_managed_external_buffer<char, bip::rbtree_best_fit<bip::null_mutex_family>,
                                       bip::iset_index>;

// Owner may read and write, others only read; used by the two modes that can create an area.
constexpr unsigned CREATE_PERMISSIONS = 0644;
// Must be a power of two, because the check masks with this value minus one: 0x1008 & 15 = 8 is
// refused, 0x1010 & 15 = 0 passes.
constexpr uintptr_t EXT_BUFF_ALIGNMENT = 16;

// A power of two shares no bit with the number below it: 8 & 7 = 0 passes, 12 & 11 = 8 fails. Zero
// fails as well, so callers test for "no alignment" first.
bool
valid_alignment (size_t alignment)
{
    return alignment >= 4 && (alignment & (alignment - 1)) == 0;
}

}    // namespace

// What the manager needs of a managed area, whatever its kind.
class shm_area {
public:
    // Areas are deleted through this base by the list of retired areas, so the destructor must be
    // virtual.
    virtual ~shm_area() = default;
    virtual void *managed(void) = 0;
    // Where the area starts in this process; record_inside measures from here.
    virtual const char *address(void) const = 0;
    virtual size_t size(void) const = 0;
    virtual size_t free_size(void) const = 0;
    // Raise the library's allocation error when there is no room.
    virtual void *allocate(size_t size, size_t alignment) = 0;
    // Null when there is no room.
    virtual void *try_allocate(size_t size, size_t alignment) = 0;
    // The memory must come from this same area.
    virtual void deallocate(void *mem) = 0;
    virtual shm_segment *find_record(const char *name) = 0;
    // Raises the library's error when there is no room, unlike try_allocate, so segment_find needs
    // a catch around it.
    virtual shm_segment *construct_record(const char *name) = 0;
    virtual void destroy_record(const char *name) = 0;
    // Takes a plain function pointer because a virtual method cannot be a template; the caller's
    // state travels in ctxt.
    virtual void walk_records(void *ctxt,
                              void (*fn)(void *ctxt, const char *name, shm_segment *rec)) = 0;
};

namespace {

// Adapts one Boost managed type to shm_area. The arguments after read_only go unchanged to the
// constructor of the Boost object, so the tag passed there (create_only, open_only and so on)
// decides what happens, and an error raised there leaves no area behind.
template <typename managed_t>
class area_impl final : public shm_area {
public:
    template <typename... args_t>
    explicit area_impl(bool read_only, args_t &&...args)
        : m_(std::forward<args_t>(args)...), read_only_(read_only)
    {
    }

    void *managed(void) override { return &m_; }
    const char *address(void) const override
    {
        return static_cast<const char *>(m_.get_address());
    }
    size_t size(void) const override { return m_.get_size(); }
    size_t free_size(void) const override { return m_.get_free_memory(); }

    void *allocate(size_t size, size_t alignment) override
    {
        return alignment ? m_.allocate_aligned(size, alignment) : m_.allocate(size);
    }
    void *try_allocate(size_t size, size_t alignment) override
    {
        return alignment ? m_.allocate_aligned(size, alignment, std::nothrow)
                         : m_.allocate(size, std::nothrow);
    }
    void deallocate(void *mem) override { m_.deallocate(mem); }

    shm_segment *find_record(const char *name) override
    {
        // A read-only mapping cannot take the area's lock.
        return read_only_ ? m_.template find_no_lock<shm_segment>(name).first
                          : m_.template find<shm_segment>(name).first;
    }
    shm_segment *construct_record(const char *name) override
    {
        return m_.template construct<shm_segment>(name)();
    }
    void destroy_record(const char *name) override { m_.template destroy<shm_segment>(name); }

    void walk_records(void *ctxt,
                      void (*fn)(void *ctxt, const char *name, shm_segment *rec)) override
    {
        // Every named object is taken to be a shm_segment, the one type construct_record makes.
        // The callback must not free the block it is shown, as that would remove the index entry
        // the loop stands on.
        for (auto it = m_.named_begin(); it != m_.named_end(); ++it) {
            fn(ctxt, it->name(), static_cast<shm_segment *>(const_cast<void *>(it->value())));
        }
    }

private:
    // Owns the mapping: destroying this object unmaps the area, and blocks handed out from it
    // become invalid.
    managed_t m_;
    bool read_only_;
};

// Opens or creates a named area of one kind according to the mode; null
// for a mode outside the four.
template <typename managed_t>
shm_area *
open_named_area (const char *name, size_t size, shm_mode_e mode, void *baseaddr)
{
    bip::permissions perm(CREATE_PERMISSIONS);
    switch (mode) {
    case shm_mode_create:
        // A null base address leaves the choice of the address to the system.
        return new area_impl<managed_t>(false, bip::create_only, name, size, baseaddr, perm);
    case shm_mode_open:
        return new area_impl<managed_t>(false, bip::open_only, name, baseaddr);
    case shm_mode_open_or_create:
        return new area_impl<managed_t>(false, bip::open_or_create, name, size, baseaddr, perm);
    case shm_mode_open_readonly:
        return new area_impl<managed_t>(true, bip::open_read_only, name, baseaddr);
    }
    return nullptr;
}

// A record an earlier process left names a block by its distance and
// size: one that does not lie wholly inside the area is none.
bool
record_inside (const shm_area &area, const shm_segment &rec)
{
    // Distance of the record from the start of the area. With the record at 4096 and an offset of
    // 3072, the block starts at 1024. The arithmetic is unsigned, so a block before the area wraps
    // to a huge number and fails the first comparison below.
    const auto rec_at = static_cast<uint64_t>(reinterpret_cast<const char *>(&rec) - area.address());
    const auto block_at = rec_at - static_cast<uint64_t>(rec.offset);
    // The size is compared with the room left after block_at, because block_at + size could
    // overflow on a damaged record. In an area of 65536 bytes, a block at 1024 may have at most
    // 64512.
    return block_at < area.size() && rec.size <= area.size() - block_at;
}

// The one test that tells files from shared-memory objects. init, remove and exists must all use
// it, or a name could be opened as one kind and removed as the other.
bool
names_file (const char *name)
{
    return strchr(name, '/') != nullptr;
}

// Destroyed managers leave their mapping here, so that blocks handed out
// stay valid until the process ends.
std::mutex g_retired_mutex;
// Gains one mapping for each manager destroyed, and none leaves before the process ends.
std::vector<std::unique_ptr<shm_area>> g_retired_areas;

}    // namespace

bool
shmmgr::init (const char *name, size_t size, shm_mode_e mode, void *baseaddr)
{
    // Refused before any flag or name is set; factory then returns null.
    if (mode > shm_mode_open_readonly) {
        return false;
    }
    // The base address is considered before the name, so a file name combined with a base address
    // trips the assertion and is not mapped as a file.
    if (baseaddr) {
        SDK_ASSERT(!names_file(name));
        mmgr_ = open_named_area<fixed_shm_t>(name, size, mode, baseaddr);
        fixed_ = true;
        SDK_TRACE_DEBUG("SHM manager init, fixed managed %s", name);
    } else if (names_file(name)) {
        mmgr_ = open_named_area<mapped_file_t>(name, size, mode, nullptr);
        file_mapped_ = true;
        SDK_TRACE_DEBUG("SHM manager init, file mapped %s", name);
    } else {
        mmgr_ = open_named_area<managed_shm_t>(name, size, mode, nullptr);
        SDK_TRACE_DEBUG("SHM manager init, managed %s", name);
    }
    // name_ starts zeroed and is one byte longer than this limit, so it stays terminated even when
    // strncpy fills it.
    strncpy(name_, name, NAME_MAX_LEN);
    return true;
}

bool
shmmgr::ext_buff_init_ (size_t size, shm_mode_e mode, void *baseaddr)
{
    // A buffer is either formatted or opened: open_or_create falls to the default branch and
    // fails.
    switch (mode) {
    case shm_mode_create:
        SDK_ASSERT((reinterpret_cast<uintptr_t>(baseaddr) & (EXT_BUFF_ALIGNMENT - 1)) == 0);
        mmgr_ = new area_impl<ext_buff_t>(false, bip::create_only, baseaddr, size);
        break;
    case shm_mode_open:
    case shm_mode_open_readonly:
        SDK_ASSERT((reinterpret_cast<uintptr_t>(baseaddr) & (EXT_BUFF_ALIGNMENT - 1)) == 0);
        mmgr_ = new area_impl<ext_buff_t>(false, bip::open_only, baseaddr, size);
        break;
    default:
        SDK_TRACE_ERR("Invalid mode %u is given", mode);
        return false;
    }
    name_[0] = '\0';
    // Tells destroy that there is no system object to remove.
    ext_buff_ = true;
    SDK_TRACE_DEBUG("SHM manager init, external buff baseaddr 0x%lx, size %lu",
                    reinterpret_cast<uintptr_t>(baseaddr), size);
    return true;
}

shmmgr *
shmmgr::factory (const char *name, size_t size, shm_mode_e mode, void *baseaddr, bool ext_buff)
{
    if (name == nullptr && !ext_buff) {
        return nullptr;
    }
    // The limit applies only to modes that may create; an open passes whatever size it is given.
    if (size <= 16 && (mode == shm_mode_create || mode == shm_mode_open_or_create)) {
        return nullptr;
    }
    // Freed also when the shared-memory library raises an error.
    std::unique_ptr<shmmgr> mgr(new shmmgr());
    bool ok = ext_buff ? mgr->ext_buff_init_(size, mode, baseaddr)
                       : mgr->init(name, size, mode, baseaddr);
    // release hands the manager to the caller, who gives it back through destroy; on failure the
    // unique_ptr frees it.
    return ok ? mgr.release() : nullptr;
}

void
shmmgr::destroy (shmmgr *mgr)
{
    if (mgr == nullptr) {
        return;
    }
    if (!mgr->ext_buff_) {
        // Removes only the name. Processes that have the area mapped, this one included, keep
        // their mapping, but later opens no longer find it.
        remove(mgr->name_);
    }
    if (mgr->mmgr_) {
        std::lock_guard<std::mutex> guard(g_retired_mutex);
        // The list takes over the area, so deleting the manager below does not unmap it.
        g_retired_areas.emplace_back(mgr->mmgr_);
    }
    delete mgr;
}

void
shmmgr::remove (const char *name)
{
    if (name == nullptr) {
        return;
    }
    SDK_TRACE_DEBUG("Deleting shared memory %s", name);
    if (names_file(name)) {
        unlink(name);
    } else {
        // POSIX shared-memory names start with a slash and the library adds it when it creates the
        // object, so "seg" is removed as "/seg".
        shm_unlink((std::string("/") + name).c_str());
    }
}

// Tries a real open and drops it at once: each probe is unmapped at the end of its block. Any
// exception from the open counts as "no". With a base address, the probe must also get that very
// address.
bool
shmmgr::exists (const char *name, void *baseaddr)
{
    if (name == nullptr) {
        return false;
    }
    try {
        if (baseaddr) {
            fixed_shm_t probe(bip::open_only, name, baseaddr);
        } else if (names_file(name)) {
            mapped_file_t probe(bip::open_only, name);
        } else {
            managed_shm_t probe(bip::open_only, name);
        }
    } catch (const bip::interprocess_exception &e) {
        SDK_TRACE_VERBOSE("bip exception, %s", e.what());
        return false;
    } catch (const std::exception &e) {
        SDK_TRACE_VERBOSE("general exception, %s", e.what());
        return false;
    }
    return true;
}

size_t
shmmgr::size (void) const
{
    return mmgr_->size();
}

size_t
shmmgr::free_size (void) const
{
    return mmgr_->free_size();
}

void *
shmmgr::mmgr (void) const
{
    return mmgr_->managed();
}

void *
shmmgr::alloc (size_t size, uint32_t alignment, bool)
{
    SDK_ASSERT(alignment == 0 || valid_alignment(alignment));
    // Failure raises an exception and does not return null, so the memset below has a real block
    // to clear.
    void *mem = mmgr_->allocate(size, alignment);
    memset(mem, 0, size);
    return mem;
}

// For blocks from alloc. A named block must go through segment_free, which drops its record too;
// freed here, the record would still name the memory.
void
shmmgr::free (void *mem)
{
    if (mem) {
        mmgr_->deallocate(mem);
    }
}

void *
shmmgr::segment_find (const char *name, bool create, size_t size, size_t alignment)
{
    // Named blocks are looked up, made and freed only in areas not mapped at a fixed address.
    SDK_ASSERT(fixed_ == false);
    shm_segment *rec = mmgr_->find_record(name);
    if (!create) {
        if (rec == nullptr || !record_inside(*mmgr_, *rec)) {
            return nullptr;
        }
        // A size of 0 means the caller accepts any size. A larger block than requested is accepted
        // too.
        if (size && rec->size < size) {
            SDK_TRACE_ERR("Failed to find segment %s, allocated size %lu < requested size %lu",
                          name, rec->size, size);
            return nullptr;
        }
        return rec->block();
    }
    // Returns before the old block is touched, so a create with size 0 leaves an existing block in
    // place.
    if (size == 0) {
        return nullptr;
    }
    SDK_ASSERT(alignment == 0 || valid_alignment(alignment));
    if (rec) {
        // A block the record does not place inside the area is left alone.
        if (record_inside(*mmgr_, *rec)) {
            mmgr_->deallocate(rec->block());
        }
        // The old record must go before the new one is made, as the library does not construct a
        // second object under a name in use. From here the old block is lost even if the steps
        // below fail.
        mmgr_->destroy_record(name);
    }
    try {
        rec = mmgr_->construct_record(name);
    } catch (const std::exception &) {
        SDK_TRACE_ERR("Failed to allocate memory for segment %s", name);
        return nullptr;
    }
    void *block = mmgr_->try_allocate(size, alignment);
    if (block == nullptr) {
        SDK_TRACE_ERR("Failed to allocate memory for segment %s", name);
        // Without this the name would stay behind with a record that describes no block.
        mmgr_->destroy_record(name);
        return nullptr;
    }
    // The distance is signed, since the block may lie on either side of the record; block()
    // subtracts it again to get the address.
    rec->offset = reinterpret_cast<char *>(rec) - static_cast<char *>(block);
    rec->size = size;
    return block;
}

bool
shmmgr::segment_free (const char *name)
{
    SDK_ASSERT(fixed_ == false);
    shm_segment *rec = mmgr_->find_record(name);
    if (rec == nullptr) {
        return false;
    }
    // The block goes first, because its address can be worked out only while the record exists.
    // With a record that points outside the area, only the record is removed, and the call still
    // returns true.
    if (record_inside(*mmgr_, *rec)) {
        mmgr_->deallocate(rec->block());
    }
    mmgr_->destroy_record(name);
    SDK_TRACE_DEBUG("Segment free is done %s", name);
    return true;
}

bool
shmmgr::segment_exists (const char *name)
{
    SDK_ASSERT(fixed_ == false);
    shm_segment *rec = mmgr_->find_record(name);
    return rec != nullptr && record_inside(*mmgr_, *rec);
}

// Gives the size asked for at creation, not what the allocator set aside. The result 0 clearly
// means "missing", because segment_find never creates a block of size 0.
size_t
shmmgr::get_segment_size (const char *name)
{
    shm_segment *rec = mmgr_->find_record(name);
    return rec && record_inside(*mmgr_, *rec) ? rec->size : 0;
}

void
shmmgr::segment_walk (void *ctxt, segment_walk_cb_t cb)
{
    // The lambda below may capture nothing, as it has to convert to a plain function pointer, so
    // the caller's callback, its context and the area travel in this struct. It can live on the
    // stack because the walk ends before the method returns.
    struct walk_ctxt_s {
        void *ctxt;
        segment_walk_cb_t cb;
        const shm_area *area;
    } walk = {ctxt, cb, mmgr_};
    mmgr_->walk_records(&walk, [](void *c, const char *name, shm_segment *rec) {
        auto *w = static_cast<walk_ctxt_s *>(c);
        if (record_inside(*w->area, *rec)) {
            w->cb(w->ctxt, name, rec->size, rec->block());
        }
    });
}

}    // namespace sdk::lib
