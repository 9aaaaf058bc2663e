// LIF ids, taken in blocks of consecutive ids. Id 0 names no LIF (a LIF
// base of 0 means "not created yet" to the devices) and is never handed out.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/sdk_ret.hpp"

namespace sdk::platform::utils {

class lif_id_pool {
public:
    explicit lif_id_pool(uint32_t count);
    uint32_t size(void) const { return static_cast<uint32_t>(taken_.size()); }

    // The first block of count free ids at or after the end of the block
    // handed out last, else the first one from the lowest id: blocks taken
    // one after another follow each other.
    sdk::sdk_ret_t alloc(uint32_t count, uint32_t *first);
    // Exactly first..first + count - 1.
    sdk::sdk_ret_t reserve(uint32_t first, uint32_t count);

private:
    bool in_range(uint32_t first, uint32_t count) const;
    bool free(uint32_t first, uint32_t count) const;
    // The first free block of count ids in [from, to), or 0.
    uint32_t find(uint32_t from, uint32_t to, uint32_t count) const;
    void take(uint32_t first, uint32_t count);

    std::vector<bool> taken_;
    uint32_t next_ = 1;
};

}    // namespace sdk::platform::utils
