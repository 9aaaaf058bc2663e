/*
 * Gives device code bounds-checked windows onto card memory, and a way to ring doorbells. A
 * mem_access_t reaches its range through a mapping where it has one and through the ASIC library's
 * calls otherwise, and its reads, writes and cache invalidations pass through check first. A
 * mem_access_vec_t maps an array of equal elements once and lends out element windows that borrow
 * this mapping, so they must not be used after the vector is reset or its window cleared. A
 * db_access_t does the same job for a single 32-bit doorbell.
 */
#include "rareva/mem_window.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "device_fatal.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

constexpr uint32_t LARGE_CHUNK_SZ = 8192;

bool
platform_maps (sdk::platform::platform_type_t platform)
{
    return platform == sdk::platform::PLATFORM_TYPE_HAPS ||
           platform == sdk::platform::PLATFORM_TYPE_HW;
}

}    // namespace

// Drops the previous range and its mapping first, so one window can be reset repeatedly.
// own_mapping_ is set even on a platform that does not map; mapped_ is then null and clear has
// nothing to unmap.
void
mem_access_t::reset (uint64_t addr, uint32_t total_sz, bool map)
{
    clear();
    addr_ = addr;
    total_sz_ = total_sz;
    own_mapping_ = map;
    if (!map || !platform_maps(owner_.platform)) {
        return;
    }
    NIC_LOG_DEBUG("{}: memory mapping addr {:#x} total_sz {}", owner_.name, addr, total_sz);
    void *va = sdk::lib::gl_pal_info.mem_map ? sdk::lib::gl_pal_info.mem_map(addr, total_sz)
                                             : nullptr;
    if (va == nullptr) {
        device_fatal("{}: memory map error addr {:#x} total_sz {}", owner_.name, addr, total_sz);
    }
    mapped_ = static_cast<volatile uint8_t *>(va);
}

// Borrows the caller's mapping. own_mapping_ stays false after clear, so dropping this window
// later does not unmap memory that belongs to another one.
void
mem_access_t::set (uint64_t addr, volatile uint8_t *mapped, uint32_t total_sz)
{
    clear();
    addr_ = addr;
    mapped_ = mapped;
    total_sz_ = total_sz;
}

void
mem_access_t::clear (void)
{
    if (mapped_ != nullptr && own_mapping_) {
        sdk::lib::gl_pal_info.mem_unmap(const_cast<uint8_t *>(mapped_));
    }
    mapped_ = nullptr;
    total_sz_ = 0;
    own_mapping_ = false;
}

// In 64 bits: a 32-bit sum of offset and length could wrap past the size.
void
mem_access_t::check (uint32_t offset, uint32_t len, const char *what) const
{
    // Example: offset 0xfffffff0 with length 0x20 sums to 0x100000010 and is refused, where a
    // 32-bit sum would be 0x10. An access ending exactly at total_sz_ passes.
    if (uint64_t(offset) + len > total_sz_) {
        device_fatal("{}: offset {} + {} {} > total_sz {}", owner_.name, offset, what, len,
                  total_sz_);
    }
}

void
mem_access_t::small_read (uint32_t offset, uint8_t *buf, uint32_t len) const
{
    check(offset, len, "read_sz");
    // Mapped card memory is plain memory: one copy, not a volatile byte loop.
    if (mapped_ != nullptr) {
        memcpy(buf, const_cast<const uint8_t *>(mapped_) + offset, len);
        return;
    }
    sdk::asic::asic_mem_read(addr_ + offset, buf, len, false);
}

void
mem_access_t::small_write (uint32_t offset, const uint8_t *buf, uint32_t len) const
{
    check(offset, len, "write_sz");
    if (mapped_ != nullptr) {
        memcpy(const_cast<uint8_t *>(mapped_) + offset, buf, len);
        return;
    }
    sdk::asic::asic_mem_write(addr_ + offset, const_cast<uint8_t *>(buf), len,
                              sdk::asic::ASIC_WRITE_MODE_NON_BLOCKING);
}

void
mem_access_t::large_read (uint32_t offset, uint8_t *buf, uint32_t len) const
{
    // A mapped window copies everything at once; otherwise 20000 bytes go as 8192, 8192 and 3616.
    // The loop body runs once even for a length of 0, so the offset is still checked.
    uint32_t chunk = mapped_ != nullptr ? len : LARGE_CHUNK_SZ;
    do {
        uint32_t n = std::min(len, chunk);
        small_read(offset, buf, n);
        offset += n;
        buf += n;
        len -= n;
    } while (len != 0);
}

void
mem_access_t::large_write (uint32_t offset, const uint8_t *buf, uint32_t len) const
{
    // Bounds are checked piece by piece. Without a mapping, a write that is too long is caught at
    // the piece that crosses the end, after the earlier pieces have gone out.
    uint32_t chunk = mapped_ != nullptr ? len : LARGE_CHUNK_SZ;
    do {
        uint32_t n = std::min(len, chunk);
        small_write(offset, buf, n);
        offset += n;
        buf += n;
        len -= n;
    } while (len != 0);
}

void
mem_access_t::cache_invalidate (uint32_t offset, uint32_t sz) const
{
    // A size of 0 means the rest of the window: offset 0x100 in a window of 0x1000 gives 0xf00. An
    // offset past the end gives 0 rather than a wrapped difference, and check then refuses it.
    if (sz == 0) {
        sz = offset < total_sz_ ? total_sz_ - offset : 0;
    }
    check(offset, sz, "sz");
    // Keeps earlier stores to the window ahead of the invalidation; otherwise the cache could
    // refill with the old contents.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    sdk::asic::pd::asicpd_p4plus_invalidate_cache(addr_ + offset, sz,
                                                  sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA);
}

void
mem_access_vec_t::reset (uint64_t base, uint32_t elem_count, uint32_t elem_sz)
{
    elem_count_ = elem_count;
    elem_sz_ = elem_sz;
    // Multiplied in 64 bits so that an excess shows instead of wrapping to a small size: 65536
    // elements of 65536 bytes give 0x100000000, one more than a window can hold.
    total_sz_ = uint64_t(elem_count) * elem_sz;
    if (total_sz_ > UINT32_MAX) {
        device_fatal("{}: elem_count {} x elem_sz {} exceeds a window", owner_.name, elem_count,
                  elem_sz);
    }
    if (total_sz_ != 0) {
        base_.reset(base, uint32_t(total_sz_), true);
    }
}

void
mem_access_vec_t::get (uint32_t elem_id, mem_access_t *out) const
{
    if (elem_id >= elem_count_) {
        device_fatal("{}: elem_id {} out of range vs elem_count {}", owner_.name, elem_id,
                  elem_count_);
    }
    uint64_t offset = uint64_t(elem_id) * elem_sz_;
    // The lent window is bounded by elem_sz_, so an access through it cannot run into the next
    // element. Element 3 of 64-byte elements starts at offset 192.
    out->set(base_.addr() + offset, base_.mapped() ? base_.mapped() + offset : nullptr, elem_sz_);
}

void
db_access_t::reset (uint16_t lif_id, uint8_t qtype, uint8_t upd)
{
    lif_id_ = lif_id;
    upd_ = upd;
    qtype_ = qtype;
    window_.reset(sdk::asic::pd::asic_localdb32_addr(lif_id, qtype, upd), 4, true);
}

void
db_access_t::write32 (uint32_t data) const
{
    // What the caller stored before ringing must be visible before the device reacts to the
    // doorbell.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (window_.mapped() != nullptr) {
        *reinterpret_cast<volatile uint32_t *>(window_.mapped()) = data;
        return;
    }
    // The initialiser follows the struct's order, with upd_ ahead of qtype_, unlike the parameters
    // of reset.
    sdk::asic::pd::asic_db_addr_s db = {lif_id_, upd_, qtype_};
    sdk::asic::pd::asic_ring_db(&db, data);
}
