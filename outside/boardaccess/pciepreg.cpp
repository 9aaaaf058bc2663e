// Register reads that report a missing register instead of faulting, as the
// PCIe ports' registers need while a port's MAC is held in reset.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace sdk::lib {

namespace {

std::string
hex (uint64_t v)
{
    char text[24];
    snprintf(text, sizeof(text), "0x%" PRIx64, v);
    return text;
}

}    // namespace

uint64_t
pal_reg_rd64_safe (uint64_t addr)
{
    uint32_t w[2] = {};
    if (pal_reg_rd32w(addr, w, 2) != PAL_RET_OK) {
        return UINT64_MAX;
    }
    return w[0] | (static_cast<uint64_t>(w[1]) << 32);
}

int
pal_pciepreg_rd32 (uint64_t addr, uint32_t *data)
{
    return callrecord::serve(__func__, [&] { return hex(addr); }, [&] {
        return data != nullptr && pal_reg_rd32w(addr, data, 1) == PAL_RET_OK ? 0 : -1;
    });
}

int
pal_pciepreg_wr32 (uint64_t addr, uint32_t data)
{
    return callrecord::serve(__func__, [&] { return hex(addr) + " " + hex(data); },
                             [&] { return pal_reg_wr32w(addr, &data, 1) == PAL_RET_OK ? 0 : -1; });
}

}    // namespace sdk::lib
