// Windows on card memory for the flow-aging LIF and its queue controllers.
// On haps and hw a window maps its range once and then reads and writes
// plain memory; elsewhere every access goes through the chip access layer.
// An access outside its window is a broken invariant: the owners keep their
// indexes inside, so the process ends after the error line.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/platform.hpp"

// Who a window belongs to: its log name and the platform it runs on.
struct mem_window_owner_s {
    std::string name;
    sdk::platform::platform_type_t platform;
};

class mem_access_t {
public:
    explicit mem_access_t(const mem_window_owner_s &owner) : owner_(owner) {}
    ~mem_access_t() { clear(); }
    mem_access_t(const mem_access_t &) = delete;
    mem_access_t &operator=(const mem_access_t &) = delete;

    // Reopens on the range; map asks for a mapping, made on haps and hw only.
    void reset(uint64_t addr, uint32_t total_sz, bool map);
    // Reopens on a range whose mapping (or none) belongs to someone else.
    void set(uint64_t addr, volatile uint8_t *mapped, uint32_t total_sz);
    // Closes, undoing the window's own mapping; the card address stays.
    void clear(void);

    void small_read(uint32_t offset, uint8_t *buf, uint32_t len) const;
    void small_write(uint32_t offset, const uint8_t *buf, uint32_t len) const;
    // Unmapped, these move at most 8192 bytes per access.
    void large_read(uint32_t offset, uint8_t *buf, uint32_t len) const;
    void large_write(uint32_t offset, const uint8_t *buf, uint32_t len) const;
    // The P4+ transmit caches of the range; sz 0 runs to the window's end.
    void cache_invalidate(uint32_t offset, uint32_t sz) const;

    uint64_t addr(void) const { return addr_; }
    volatile uint8_t *mapped(void) const { return mapped_; }
    uint32_t total_sz(void) const { return total_sz_; }

private:
    void check(uint32_t offset, uint32_t len, const char *what) const;

    const mem_window_owner_s &owner_;
    uint64_t addr_ = 0;
    volatile uint8_t *mapped_ = nullptr;
    uint32_t total_sz_ = 0;
    bool own_mapping_ = false;
};

// A window cut into equal elements, one per queue or ring.
class mem_access_vec_t {
public:
    explicit mem_access_vec_t(const mem_window_owner_s &owner) : owner_(owner), base_(owner) {}

    // A zero total leaves the base window as it was.
    void reset(uint64_t base, uint32_t elem_count, uint32_t elem_sz);
    // Element elem_id as a window sharing the base window's mapping.
    void get(uint32_t elem_id, mem_access_t *out) const;

    uint32_t elem_count(void) const { return elem_count_; }
    uint32_t elem_sz(void) const { return elem_sz_; }
    uint64_t total_sz(void) const { return total_sz_; }
    const mem_access_t &base(void) const { return base_; }

private:
    const mem_window_owner_s &owner_;
    mem_access_t base_;
    uint32_t elem_count_ = 0;
    uint32_t elem_sz_ = 0;
    uint64_t total_sz_ = 0;
};

// A queue doorbell of one LIF, queue type and update code: a mapped 32-bit
// store on haps and hw, the chip access layer's doorbell elsewhere.
class db_access_t {
public:
    explicit db_access_t(const mem_window_owner_s &owner) : window_(owner) {}

    void reset(uint16_t lif_id, uint8_t qtype, uint8_t upd);
    // After a full barrier, so that the chip sees what the doorbell announces.
    void write32(uint32_t data) const;
    bool is_open(void) const { return window_.total_sz() != 0; }
    const mem_access_t &window(void) const { return window_; }

private:
    uint16_t lif_id_ = 0;
    uint8_t upd_ = 0;
    uint8_t qtype_ = 0;
    mem_access_t window_;
};
