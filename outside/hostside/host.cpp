/*
 * Works the port from the server's side: it asks for power, posts configuration accesses and makes
 * BAR accesses, busy-waiting where the card has to act. cfg_read and cfg_write check the size and
 * share cfg_access, which runs the cycle of post, wait, cancel and retry; dump is built on
 * cfg_read. Configuration and memory accesses look at the port's state first, so they give NO_LINK
 * until the port is up. Waits measure cfg_.timeout on the steady clock, and power_off resets what
 * the host remembers of the card: functions_ and next_addr_.
 */
#include "hostside/host.hpp"

#include <cstdio>
#include <thread>

#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehw.hpp"
#include "pcieport/pcieport.hpp"
#include "pcieport/port_sim.hpp"
#include "pciesvc/cfg_queue.hpp"

namespace hostside {

namespace {

using clock_type = std::chrono::steady_clock;

// Waits until done() holds or the deadline passes.
template <typename Done>
bool
wait_for (std::chrono::milliseconds timeout, Done done)
{
    const auto deadline = clock_type::now() + timeout;
    // done() is tested before the clock, so a condition that already holds succeeds even with a
    // zero timeout.
    while (!done()) {
        if (clock_type::now() >= deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

int32_t
port_state (int port)
{
    const pcieport_info_t *info = pcieport_info_get_or_map(1);
    // Without the port table the port counts as off, so accesses end in NO_LINK.
    return info ? info->pcieport[port].state : PCIEPORTST_OFF;
}

}    // namespace

host::host (const config_s &cfg) : cfg_(cfg), next_addr_(cfg.mem_base) {}

int
host::power_on (void)
{
    if (pcieport::sim::host_power(cfg_.port, true, cfg_.gen, cfg_.width) < 0) {
        return BAD_ARG;
    }
    return wait_for(cfg_.timeout, [&] { return port_state(cfg_.port) == PCIEPORTST_UP; })
               ? OK
               : TIMEOUT;
}

int
host::power_off (void)
{
    // Cleared before the port is asked, so the list is empty even when BAD_ARG or TIMEOUT follows;
    // pointers got from find() are dead from here on.
    functions_.clear();
    next_addr_ = cfg_.mem_base;
    if (pcieport::sim::host_power(cfg_.port, false) < 0) {
        return BAD_ARG;
    }
    return wait_for(cfg_.timeout, [&] { return port_state(cfg_.port) <= PCIEPORTST_DOWN; })
               ? OK
               : TIMEOUT;
}

// Posts the access and waits for its answer; a retry is posted again until
// the deadline, a missing answer is given up (completion timeout).
int
host::cfg_access (uint16_t bdf, uint16_t offset, uint8_t size, bool write, uint32_t *val)
{
    // Size 2 gives (1 << 16) - 1 = 0xffff. Size 4 is apart because shifting a 32-bit value by 32
    // is undefined.
    if (!write) {
        *val = size == 4 ? ~0u : (1u << 8 * size) - 1;    // all ones, as a missing function reads
    }
    if (port_state(cfg_.port) != PCIEPORTST_UP) {
        return NO_LINK;
    }
    // One deadline spans all the posts; a retry gets only the time that is left.
    const auto deadline = clock_type::now() + cfg_.timeout;
    const pciesvc::cfg_access_s access = {bdf, offset, size, write, write ? *val : 0};
    for (bool retried = false;; retried = true) {
        const int slot = pciesvc::host_cfg_post(cfg_.port, access);
        if (slot < 0) {
            return BAD_ARG;
        }
        uint32_t data = 0;
        pciesvc::cfg_status_t status = pciesvc::CFG_UNSUPPORTED;
        while (pciesvc::host_cfg_result(cfg_.port, slot, &data, &status) == 1) {
            if (clock_type::now() >= deadline) {
                // The answer may have come meanwhile; it is too late either way.
                pciesvc::host_cfg_cancel(cfg_.port, slot);
                // An earlier retry answer shows that the card is alive, so only a first post left
                // unanswered counts as TIMEOUT.
                return retried ? RETRY_EXPIRED : TIMEOUT;
            }
            std::this_thread::yield();
        }
        if (status == pciesvc::CFG_SUCCESS) {
            if (!write) {
                *val = data;
            }
            return OK;
        }
        if (status != pciesvc::CFG_RETRY) {
            return UNSUPPORTED;
        }
        if (clock_type::now() >= deadline) {
            return RETRY_EXPIRED;
        }
    }
}

int
host::cfg_read (uint16_t bdf, uint16_t offset, uint8_t size, uint32_t *val)
{
    if (size != 1 && size != 2 && size != 4) {
        return BAD_ARG;
    }
    return cfg_access(bdf, offset, size, false, val);
}

int
host::cfg_write (uint16_t bdf, uint16_t offset, uint8_t size, uint32_t val)
{
    if (size != 1 && size != 2 && size != 4) {
        return BAD_ARG;
    }
    return cfg_access(bdf, offset, size, true, &val);
}

// The hardware state region, which BAR accesses go through: the card's
// process has it open; another process attaches to it.
bool
host::attached (void)
{
    return pciehw_get_shmem() != nullptr || pciehdev_open(nullptr) == 0;
}

int
host::mem_read (uint64_t addr, uint8_t size, uint64_t *val)
{
    *val = ~0ull;
    if (port_state(cfg_.port) != PCIEPORTST_UP) {
        return NO_LINK;
    }
    // The && keeps the access from running before the region is attached.
    return attached() && pciehw_memrd(cfg_.port, addr, size, val) == 0 ? OK : UNSUPPORTED;
}

int
host::mem_write (uint64_t addr, uint8_t size, uint64_t val)
{
    if (port_state(cfg_.port) != PCIEPORTST_UP) {
        return NO_LINK;
    }
    return attached() && pciehw_memwr(cfg_.port, addr, size, val) == 0 ? OK : UNSUPPORTED;
}

const function_s *
host::find (uint16_t vendorid, uint16_t deviceid, int nth) const
{
    for (const function_s &f : functions_) {
        // nth drops only on a match: with nth 1 the first match leaves 0 and the second is
        // returned. The pointer leads into functions_, so it lasts only until that list changes.
        if (f.vendorid == vendorid && f.deviceid == deviceid && nth-- == 0) {
            return &f;
        }
    }
    return nullptr;
}

int
host::dump (uint16_t bdf, std::string *out)
{
    uint8_t space[4096];
    for (uint16_t off = 0; off < sizeof(space); off += 4) {
        uint32_t v = 0;
        if (const int rc = cfg_read(bdf, off, 4, &v); rc != OK) {
            return rc;
        }
        // The lowest offset holds the low byte: 0x10021ab0 read at 0 is stored as b0 1a 02 10.
        for (int i = 0; i < 4; i++) {
            space[off + i] = uint8_t(v >> (8 * i));
        }
    }
    char line[80];
    snprintf(line, sizeof(line), "%02x:%02x.%d %02x%02x: %02x%02x:%02x%02x\n", bdf >> 8,
             (bdf >> 3) & 0x1f, bdf & 7, space[0x0b], space[0x0a], space[1], space[0], space[3],
             space[2]);
    *out = line;
    for (unsigned row = 0; row < sizeof(space); row += 16) {
        snprintf(line, sizeof(line), "%02x:", row);
        *out += line;
        for (unsigned i = 0; i < 16; i++) {
            snprintf(line, sizeof(line), " %02x", space[row + i]);
            *out += line;
        }
        *out += "\n";
    }
    *out += "\n";
    return OK;
}

}    // namespace hostside
