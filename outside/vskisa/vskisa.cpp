/*
 * Writes relocated symbol values into program bytes and registers that routine under the MPU
 * machine number. Relocation types outside the table are refused.
 */
#include "vskisa/vskisa.hpp"

#include <cstring>
#include <iterator>

#include "stageprogobj/mpu_program.hpp"

namespace {

struct reloc_field_s {
    uint32_t type;
    size_t width;
};

constexpr reloc_field_s reloc_fields[] = {
    {R_VESK_64, 8},
    {R_VESK_32, 4},
};

bool
vesk_relocate (uint32_t type, uint8_t *at, size_t room, uint64_t value)
{
    for (const auto &f : reloc_fields) {
        if (f.type != type) {
            continue;
        }
        // A 4-byte field refuses 0x100000000 instead of cutting it. The width test comes first
        // because shifting a 64-bit value by 64 is undefined.
        if (f.width > room || (f.width < 8 && (value >> (8 * f.width)) != 0)) {
            return false;
        }
        for (size_t i = 0; i < f.width; i++) {
            at[i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return true;
    }
    return false;
}

}    // namespace

int
libvskisa_init (void)
{
    return mpu_isa_register(MpuIsa{VESK_MPU_MACHINE, vesk_relocate}) ? 0 : -1;
}
