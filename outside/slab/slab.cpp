/*
 * Hands out fixed-size elements carved from blocks of memory. The factory refuses bad arguments
 * and gives a new slab its first block. From then on alloc takes the last entry of one free list,
 * adding a block when the list is empty and growth is allowed, and free puts the element back. A
 * bit per element in its block tells a live element from a returned one. Blocks are released only
 * when the slab is destroyed.
 */
#include "sdk/lib/slab/slab.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "callrecord/callrecord.hpp"

namespace sdk::lib {

namespace {

constexpr uint32_t k_align = 8;

}    // namespace

slab *
slab::factory (const char *name, uint32_t slab_id, uint32_t elem_sz,
               uint32_t elems_per_block, bool thread_safe,
               bool grow_on_demand, bool zero_on_alloc, shmmgr *mmgr)
{
    const std::string args =
        std::string("name=") + (name ? name : "(null)") +
        " id=" + std::to_string(slab_id) + " elem_sz=" +
        std::to_string(elem_sz) + " per_block=" +
        std::to_string(elems_per_block) + " thread_safe=" +
        std::to_string(thread_safe) + " grow=" + std::to_string(grow_on_demand) +
        " zero=" + std::to_string(zero_on_alloc) +
        " mmgr=" + (mmgr ? "set" : "none");
    int64_t injected = 0;
    const bool fail = callrecord::take_failure("slab::factory", &injected);
    // The null test comes first because strlen must not see a null name. A shared memory manager
    // is refused.
    const bool valid = name && name[0] && strlen(name) < k_name_max &&
                       elem_sz > 0 && elems_per_block > 0 && !mmgr;
    slab *s = nullptr;
    if (!fail && valid) {
        s = new slab();
        snprintf(s->name_, sizeof(s->name_), "%s", name);
        s->slab_id_ = slab_id;
        s->elem_sz_ = elem_sz;
        // Rounds the size up to a multiple of 8 so that every element starts aligned: 20 becomes
        // 27 / 8 * 8 = 24, while 48 stays 48.
        s->stride_ = (elem_sz + k_align - 1) / k_align * k_align;
        s->elems_per_block_ = elems_per_block;
        s->thread_safe_ = thread_safe;
        s->grow_on_demand_ = grow_on_demand;
        s->zero_on_alloc_ = zero_on_alloc;
        if (!s->add_block_()) {
            delete s;
            s = nullptr;
        }
    }
    callrecord::record("slab::factory", args, s ? 0 : 1);
    return s;
}

void
slab::destroy (slab *s)
{
    if (s) {
        // Recorded before the delete, since the name lives in the slab.
        callrecord::record("slab::destroy", std::string("name=") + s->name_, 0);
    }
    delete s;
}

slab::~slab()
{
    for (block_s &blk : blocks_) {
        ::operator delete[](blk.mem, std::align_val_t(k_align));
    }
}

// The caller keeps the returned lock in a local, which holds the mutex until its scope ends; the
// default-constructed lock owns nothing.
std::unique_lock<std::mutex>
slab::lock_ (void) const
{
    // A slab made without thread safety is its single user's alone.
    return thread_safe_ ? std::unique_lock<std::mutex>(mutex_)
                        : std::unique_lock<std::mutex>();
}

bool
slab::add_block_ (void)
{
    const size_t bytes = static_cast<size_t>(stride_) * elems_per_block_;
    auto *mem = static_cast<uint8_t *>(
        ::operator new[](bytes, std::align_val_t(k_align), std::nothrow));
    if (!mem) {
        return false;
    }
    blocks_.push_back({mem, std::vector<bool>(elems_per_block_, false)});
    // Pushed from the end so that the block's first element goes out first.
    for (uint32_t i = elems_per_block_; i > 0; i--) {
        free_.push_back(mem + static_cast<size_t>(stride_) * (i - 1));
    }
    return true;
}

// Scans the blocks for the one holding elem. With a stride of 48, offset 96 gives index 2 and
// offset 8 is refused.
bool
slab::locate_ (const void *elem, block_s **blk, uint32_t *idx)
{
    const auto *p = static_cast<const uint8_t *>(elem);
    const size_t bytes = static_cast<size_t>(stride_) * elems_per_block_;
    for (block_s &b : blocks_) {
        if (p >= b.mem && p < b.mem + bytes) {
            const size_t off = static_cast<size_t>(p - b.mem);
            if (off % stride_ != 0) {
                return false;    // inside an element, not at its start
            }
            *blk = &b;
            *idx = static_cast<uint32_t>(off / stride_);
            return true;
        }
    }
    return false;
}

void *
slab::alloc (void)
{
    auto lk = lock_();
    // A forbidden growth and a failed one both count as a failed allocation.
    if (free_.empty() && (!grow_on_demand_ || !add_block_())) {
        alloc_fails_++;
        return nullptr;
    }
    void *elem = free_.back();
    free_.pop_back();
    block_s *blk = nullptr;
    uint32_t idx = 0;
    // The result needs no check: the free list holds only element starts from these blocks.
    locate_(elem, &blk, &idx);
    blk->in_use[idx] = true;
    in_use_++;
    if (zero_on_alloc_) {
        memset(elem, 0, elem_sz_);
    }
    return elem;
}

sdk_ret_t
slab::free (void *elem)
{
    auto lk = lock_();
    block_s *blk = nullptr;
    uint32_t idx = 0;
    if (!elem || !locate_(elem, &blk, &idx)) {
        return SDK_RET_INVALID_ARG;
    }
    // Without this test a second free would list the element twice, and two callers would then get
    // it.
    if (!blk->in_use[idx]) {
        return SDK_RET_DUPLICATE_FREE;
    }
    blk->in_use[idx] = false;
    in_use_--;
    free_.push_back(elem);
    return SDK_RET_OK;
}

uint32_t
slab::num_blocks (void) const
{
    auto lk = lock_();
    return static_cast<uint32_t>(blocks_.size());
}

uint32_t
slab::num_in_use (void) const
{
    auto lk = lock_();
    return in_use_;
}

uint64_t
slab::num_alloc_fails (void) const
{
    auto lk = lock_();
    return alloc_fails_;
}

}    // namespace sdk::lib
