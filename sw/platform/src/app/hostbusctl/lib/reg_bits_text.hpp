// A register's named bits as the port commands print them: " Name+" for a
// set bit, " Name-" for a clear one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace hostbusctl {

struct bit_name {
    const char *name;
    unsigned bit;
};

inline void
print_bits (uint32_t value, std::span<const bit_name> bits)
{
    for (const bit_name &b : bits) {
        printf(" %s%c", b.name, (value >> b.bit) & 1 ? '+' : '-');
    }
}

}    // namespace hostbusctl
