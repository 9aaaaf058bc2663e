// Host addresses a driver hands the card: the card tags a host address
// with bit 63 before it becomes a copy target, so a driver's address must
// fit the 52 bits a host address has.
#pragma once

#include <cstdint>

constexpr uint64_t HOST_ADDR_LIMIT = 1ull << 52;

constexpr bool host_addr_valid(uint64_t addr)
{
    return addr < HOST_ADDR_LIMIT;
}
