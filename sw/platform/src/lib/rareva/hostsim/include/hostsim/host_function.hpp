// The memory a function's driver hands to its device. A host function's
// rings and blocks are host memory, which the card reaches under the
// function's own LIF tag (hostmem); the card's own functions hand over card
// memory. Addresses are the driver's: bus addresses for a host function,
// card addresses otherwise.
#pragma once

#include <cstdint>
#include <span>

namespace hostsim {

class host_function {
public:
    host_function(uint16_t lif, bool host_dev) : lif_(lif), host_dev_(host_dev) {}

    // False for an address that is none (beyond the bus addresses, or
    // already tagged) or memory that cannot be reached.
    bool write(uint64_t addr, std::span<const uint8_t> bytes) const;
    bool read(uint64_t addr, std::span<uint8_t> bytes) const;
    bool zero(uint64_t addr, uint64_t len) const;

    uint16_t lif(void) const { return lif_; }
    bool host_dev(void) const { return host_dev_; }

private:
    uint16_t lif_;
    bool host_dev_;
};

}    // namespace hostsim
