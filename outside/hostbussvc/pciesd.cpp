/*
 * Keeps the SerDes registers as one flat array mapped from a card file and serves reads, writes,
 * readiness queries and core interrupts from it. Every register access passes through one lookup,
 * which checks the range and maps the file on first use. An interrupt stores its code and data in
 * the lane's registers and then takes its answer from a small table of known codes, or echoes the
 * data. Writes and interrupts run inside callrecord::serve with their arguments as text.
 */
#include "pciesvc/pciesd.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#include "callrecord/callrecord.hpp"
#include "pcieport/card_file.hpp"

namespace {

constexpr uint32_t NRECEIVERS = 256;
constexpr uint32_t NREGS = 256;
constexpr int NPORTS = 8;
constexpr int NLANES = 16;

struct answer_s {
    uint16_t code;
    uint16_t data;
    uint32_t reg;
};

constexpr answer_s FIRMWARE_ANSWERS[] = {
    {0x00, 0, pciesd::REG_FW_REVISION},
    {0x3F, 0, pciesd::REG_BUILD},
    {0x00, 1, pciesd::REG_ENG_RELEASE},
};

volatile uint32_t *
reg_at (uint32_t sbus_addr, uint32_t reg)
{
    static std::mutex lock;
    static uint32_t *regs;
    if (sbus_addr >= NRECEIVERS || reg >= NREGS) {
        return nullptr;
    }
    // Guards only the first mapping; the register accesses come after it is released and rely on
    // the callers' bus lock. A failed mapping leaves regs null, so the next call tries again.
    std::lock_guard<std::mutex> guard(lock);
    if (regs == nullptr) {
        regs = static_cast<uint32_t *>(pcieport::map_card_file(
            "/var/run/pciesd_regs", sizeof(uint32_t) * NRECEIVERS * NREGS));
    }
    // Port 5 lane 1 is receiver 82, so its register 0xFF is word 82 * 256 + 255 = 21247.
    return regs ? &regs[sbus_addr * NREGS + reg] : nullptr;
}

uint16_t
answer (uint32_t lane_addr, uint16_t code, uint16_t data)
{
    for (const answer_s &a : FIRMWARE_ANSWERS) {
        if (a.code == code && a.data == data) {
            return static_cast<uint16_t>(pciesd_sbus_rd(lane_addr, a.reg));
        }
    }
    return data;
}

}    // namespace

uint32_t
pciesd_sbus_rd (uint32_t sbus_addr, uint32_t reg)
{
    volatile uint32_t *r = reg_at(sbus_addr, reg);
    return r ? *r : 0xFFFFFFFFu;
}

int
pciesd_sbus_wr (uint32_t sbus_addr, uint32_t reg, uint32_t data, int verify)
{
    return callrecord::serve(
        "pciesd_sbus_wr",
        [&] {
            char args[48];
            snprintf(args, sizeof(args), "%u 0x%x 0x%x %d", sbus_addr, reg, data, verify);
            return std::string(args);
        },
        [&] {
            volatile uint32_t *r = reg_at(sbus_addr, reg);
            if (r == nullptr) {
                return -1;
            }
            *r = data;
            // The volatile pointer forces a second load here instead of reusing the value just
            // stored.
            return verify && *r != data ? -1 : 0;
        });
}

uint16_t
pciesd_lanes_ready (int port, uint16_t lanemask)
{
    // Needed because the range check in reg_at would not catch it: port 8 lane 0 gives receiver
    // 129, which is inside the file.
    if (port < 0 || port >= NPORTS) {
        return 0;
    }
    uint16_t ready = 0;
    for (int lane = 0; lane < NLANES; lane++) {
        const uint32_t rev = pciesd_sbus_rd(pciesd::lane_sbus_addr(port, lane), pciesd::REG_FW_REVISION);
        // All ones is what pciesd_sbus_rd gives when the file cannot be mapped, so it does not
        // count as loaded firmware.
        if ((lanemask & (1u << lane)) && rev != 0 && rev != 0xFFFFFFFFu) {
            ready |= static_cast<uint16_t>(1u << lane);
        }
    }
    return ready;
}

int
pciesd_core_interrupt (int port, uint16_t lanemask, uint16_t code, uint16_t data,
                       uint16_t results[16])
{
    return callrecord::serve(
        "pciesd_core_interrupt",
        [&] {
            char args[48];
            snprintf(args, sizeof(args), "%d 0x%04x 0x%x 0x%x", port, lanemask, code, data);
            return std::string(args);
        },
        [&] {
            if (port < 0 || port >= NPORTS || results == nullptr) {
                return -1;
            }
            for (int lane = 0; lane < NLANES; lane++) {
                if (!(lanemask & (1u << lane))) {
                    continue;
                }
                const uint32_t addr = pciesd::lane_sbus_addr(port, lane);
                pciesd_sbus_wr(addr, pciesd::REG_INTR_CODE, code, 0);
                pciesd_sbus_wr(addr, pciesd::REG_INTR_DATA, data, 0);
                results[lane] = answer(addr, code, data);
            }
            return 0;
        });
}
