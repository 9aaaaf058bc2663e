// Host addresses a driver hands the card for its information blocks and
// statistics: the card tags a host address above bit 51 before it becomes a
// copy target, so an address must fit the 52 bits a host address has (0
// names no block).
#pragma once

#include <cstdint>

#include "rareva/vorta_qcmds.hpp"

constexpr bool
host_addr_fits (uint64_t addr)
{
    return addr < VORTA_HOST_ADDR_LIMIT;
}
