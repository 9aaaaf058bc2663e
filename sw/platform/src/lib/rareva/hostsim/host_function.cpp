/*
 * Translates each driver address for the function's LIF, then copies by DMA; a failed translation
 * skips the copy.
 */
#include "hostsim/host_function.hpp"

#include <vector>

#include "devq/devq.hpp"

namespace hostsim {

bool
host_function::write (uint64_t addr, std::span<const uint8_t> bytes) const
{
    uint64_t dma = 0;
    return devq::driver_addr(addr, host_dev_, lif_, &dma) &&
           devq::dma_write(dma, bytes.data(), bytes.size()) == sdk::SDK_RET_OK;
}

bool
host_function::read (uint64_t addr, std::span<uint8_t> bytes) const
{
    uint64_t dma = 0;
    return devq::driver_addr(addr, host_dev_, lif_, &dma) &&
           devq::dma_read(dma, bytes.data(), bytes.size()) == sdk::SDK_RET_OK;
}

bool
host_function::zero (uint64_t addr, uint64_t len) const
{
    // Allocates a buffer as long as the range, so memory use grows with the ring being cleared.
    const std::vector<uint8_t> zeros(len);
    return write(addr, zeros);
}

}    // namespace hostsim
