// The blocks of the queue-state region that LIFs' queue states take. Blocks
// start on a page; none starts at card address 0, so an address handed out
// is never mistaken for "none".
#pragma once

#include <cstdint>
#include <map>

namespace sdk::platform::utils {

class qstate_blocks {
public:
    static constexpr uint64_t PAGE = 4096;

    qstate_blocks(uint64_t start, uint64_t size) : start_(start), end_(start + size) {}
    uint64_t region_size(void) const { return end_ - start_; }

    // The start of a new block of size bytes, 0 when the region has no room.
    uint64_t alloc(uint64_t size);
    // Takes exactly [addr, addr + size); false when that leaves the region
    // or meets a block in use.
    bool take(uint64_t addr, uint64_t size);
    void release(uint64_t addr) { used_.erase(addr); }

private:
    uint64_t start_;
    uint64_t end_;
    std::map<uint64_t, uint64_t> used_;    // start -> size
};

}    // namespace sdk::platform::utils
