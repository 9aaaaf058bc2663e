// The chip's PCIe error and traffic counters that `counters` prints: the
// bridge's and the doorbell block's global ones and each port's.
#pragma once

#include <cstdint>
#include <span>

namespace hostbusctl {

enum class counter_access {
    reg32,
    reg64,
    reg128,        // four consecutive registers, read and cleared together
    port_reg32,    // the port's own side, through pal_pciepreg_*
};

// A field of a register that several counters share.
struct counter_field {
    const char *name;
    unsigned shift;
    unsigned width;
};

struct counter_def {
    const char *group;
    const char *name;
    uint64_t addr;    // a port counter's: the offset from its block
    counter_access access;
    std::span<const counter_field> fields;    // empty: the whole register
};

// Bit 0 "all": zeroes too; bit 1 "clear": each register zeroed instead.
constexpr unsigned COUNTERS_ALL = 1u << 0;
constexpr unsigned COUNTERS_CLEAR = 1u << 1;

void counters_global(unsigned mode);
void counters_port(int port, unsigned mode);

}    // namespace hostbusctl
