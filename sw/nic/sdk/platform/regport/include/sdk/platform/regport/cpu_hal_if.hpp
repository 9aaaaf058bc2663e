// The register model's bus on the card's Arm cores: single registers
// through the platform access layer's accessor table; block and burst
// transfers are not carried out.
#pragma once

#include "csrint/cpu_bus_base.hpp"

class cpu_hal_if : public cpu_bus_base {
public:
    using cpu_bus_base::cpu_bus_base;
    ~cpu_hal_if() override;

    // What the accessor leaves in a zeroed word; its result is not looked
    // at, as the register model has no way to hear of a failure.
    uint32_t read(uint32_t chip, uint64_t addr, csr_access_e state, uint32_t flags) override;
    void write(uint32_t chip, uint64_t addr, uint32_t data, csr_access_e state,
               uint32_t flags) override;
    // Does nothing.
    void block_write(uint32_t chip, uint64_t addr, int32_t count,
                     const std::vector<uint32_t> &data, csr_access_e state,
                     uint32_t flags) override;
    // count zeros (none for a count of 0 or less), without touching the chip.
    std::vector<uint32_t> block_read(uint32_t chip, uint64_t addr, int32_t count,
                                     csr_access_e state, uint32_t flags) override;
};
