/*
 * Passes single 32-bit register accesses to the platform access layer's accessor table, ignoring
 * the chip, access mode and flags.
 */
#include "sdk/platform/regport/cpu_hal_if.hpp"

#include "sdk/lib/pal/pal.hpp"

cpu_hal_if::~cpu_hal_if() = default;

uint32_t
cpu_hal_if::read (uint32_t, uint64_t addr, csr_access_e, uint32_t)
{
    uint32_t data = 0;
    sdk::lib::gl_pal_info.reg_read(addr, &data, 1);
    return data;
}

void
cpu_hal_if::write (uint32_t, uint64_t addr, uint32_t data, csr_access_e, uint32_t)
{
    sdk::lib::gl_pal_info.reg_write(addr, &data, 1);
}

void
cpu_hal_if::block_write (uint32_t, uint64_t, int32_t, const std::vector<uint32_t> &,
                         csr_access_e, uint32_t)
{
}

std::vector<uint32_t>
cpu_hal_if::block_read (uint32_t, uint64_t, int32_t count, csr_access_e, uint32_t)
{
    // A negative count is turned into 0 first, because converted to the vector's unsigned size it
    // would become enormous.
    return std::vector<uint32_t>(count > 0 ? count : 0, 0);
}
