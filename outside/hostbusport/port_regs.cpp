#include "port_regs.hpp"

#include "sdk/lib/pal/pal.hpp"

namespace pcieport {

namespace {

constexpr uint64_t PORT_STRIDE = 0x40000;
constexpr uint64_t MAC_GEN = 0x20102000;
constexpr uint64_t STA_A = 0x2010215C;    // bit 7 PERST# deasserted, bit 10 PHY in reset
constexpr uint64_t STA_B = 0x20102158;    // bits 0-4 LTSSM, bit 6 port gate open
constexpr uint64_t STA_C = 0x201020F8;    // bit 1 LTSSM enabled, bit 3 configuration retry
constexpr uint64_t PERST_INTR = 0x203002E0;    // per four ports, bit 5 - port % 4

uint64_t
at (uint64_t reg, uint32_t port)
{
    return reg + PORT_STRIDE * port;
}

uint32_t
bit (bool set, unsigned n)
{
    return set ? 1u << n : 0;
}

}    // namespace

void
regs_update (const pcieport_t &rec)
{
    const bool out_of_reset = rec.config && rec.host_power && !rec.powerdown;
    // A card image without the register window leaves the model as it is.
    sdk::lib::pal_reg_wr32(at(STA_A, rec.port), bit(rec.host_power, 7) | bit(!out_of_reset, 10));
    sdk::lib::pal_reg_wr32(at(STA_B, rec.port),
                           (rec.ltssm & 0x1F) | bit(rec.state >= PCIEPORTST_LINKUP, 6));
    sdk::lib::pal_reg_wr32(at(STA_C, rec.port),
                           bit(rec.config && !rec.powerdown, 1) | bit(rec.crs, 3));
    sdk::lib::pal_reg_wr64(at(MAC_GEN, rec.port),
                           static_cast<uint64_t>(rec.cap_gen) | (static_cast<uint64_t>(rec.cap_width) << 8));
}

void
regs_perst_up (int port)
{
    const uint64_t reg = PERST_INTR + PORT_STRIDE * (port / 4);
    uint32_t v = 0;
    if (sdk::lib::pal_reg_rd32w(reg, &v, 1) == sdk::lib::PAL_RET_OK) {
        sdk::lib::pal_reg_wr32(reg, v | (1u << (5 - port % 4)));
    }
}

}    // namespace pcieport
