/*
 * Runs the card's side of a port's configuration queue and of its notify writes. Polling and the
 * two interrupt entry points share one check that the port is valid and started. Each queued
 * access is claimed, answered with a retry, from the bridge's own space or from the emulated
 * functions, and then marked answered for the host. Starting a port opens its queue, marks it
 * started, programs the interrupt registers and raises both interrupts once; shutting it clears
 * the state and the registers. The started flags belong to this process, while the queue is shared
 * with the host's.
 */
#include "pciesvc/pciesvc.hpp"

#include <cstdio>
#include <string>

#include "callrecord/callrecord.hpp"
#include "cfg_queue_layout.hpp"
#include "hostbus/pciehw.hpp"
#include "pcieport/pcieport.hpp"
#include "pcieport/portcfg.hpp"
#include "pciesvc/pciesys.hpp"

namespace {

using namespace pciesvc;

struct service_s {
    bool started;
    pciesvc_params_t params;
} services[NPORTS];

bool
valid_port (int port)
{
    return port >= 0 && port < NPORTS;
}

// Without the port info or the port's config flag the answer is a retry as well, so the host is
// told to come back rather than that nothing is there.
bool
retry_on (int port)
{
    const pcieport_info_t *info = pcieport_info_get_or_map(1);
    return info == nullptr || info->pcieport[port].crs || !info->pcieport[port].config;
}

bool
is_bridge (int port, uint16_t bdf)
{
    uint8_t pribus = 0;
    // Primary bus 1 makes the bridge 0x0100. If the bus number cannot be read, no address counts
    // as the bridge.
    return portcfg_read_bus(port, &pribus, nullptr, nullptr) == 0 && bdf == (pribus << 8);
}

bool
well_formed (const cfg_access_s &a)
{
    // The size is tested first, so the remainder never divides by zero. The sum is an int and
    // cannot wrap at 16 bits.
    return (a.size == 1 || a.size == 2 || a.size == 4) && a.offset % a.size == 0 &&
           a.offset + a.size <= pcieport::PORTCFG_SIZE;
}

cfg_status_t
bridge_access (int port, cfg_access_s &a)
{
    if (a.write) {
        const int rc = a.size == 1   ? portcfg_writeb(port, a.offset, static_cast<uint8_t>(a.data))
                       : a.size == 2 ? portcfg_writew(port, a.offset, static_cast<uint16_t>(a.data))
                                     : portcfg_writed(port, a.offset, a.data);
        return rc < 0 ? CFG_UNSUPPORTED : CFG_SUCCESS;
    }
    // Cleared so that any bytes a 1- or 2-byte read does not fill are zero rather than what was
    // posted.
    a.data = 0;
    return portcfg_read(port, a.offset, &a.data, a.size) < 0 ? CFG_UNSUPPORTED : CFG_SUCCESS;
}

// Below the bridge: the emulated functions, through the configuration
// entries of the match table.
cfg_status_t
function_access (int port, cfg_access_s &a)
{
    const int rc = a.write ? pciehw_cfgwr(port, a.bdf, a.offset, a.size, a.data)
                           : pciehw_cfgrd(port, a.bdf, a.offset, a.size, &a.data);
    return rc < 0 ? CFG_UNSUPPORTED : CFG_SUCCESS;
}

cfg_status_t
answer (int port, cfg_access_s &a)
{
    // Comes before the form check, so even a malformed access gets a retry while it is on, and its
    // data stays as posted.
    if (retry_on(port)) {
        return CFG_RETRY;
    }
    const cfg_status_t status = !well_formed(a)          ? CFG_UNSUPPORTED
                                : is_bridge(port, a.bdf) ? bridge_access(port, a)
                                                         : function_access(port, a);
    if (status == CFG_UNSUPPORTED && !a.write) {
        a.data = 0xFFFFFFFFu;    // what a read of a missing function gives
    }
    return status;
}

// Makes one pass in slot order, not in posting order; an access posted into a slot already passed
// waits for the next call.
int
serve_queue (int port)
{
    cfg_queue_s *q = cfg_queue(port);
    if (q == nullptr) {
        return -1;
    }
    int served = 0;
    for (cfg_slot_s &s : q->slot) {
        // Taken before it is answered, so that a host giving up on it
        // (host_cfg_cancel) waits for the answer instead of freeing it.
        uint32_t expected = SLOT_POSTED;
        if (!s.state.compare_exchange_strong(expected, SLOT_SERVING, std::memory_order_acquire)) {
            continue;
        }
        s.status = answer(port, s.access);
        // Stored last and with release order, so that a host that sees the slot answered also sees
        // its status and data.
        s.state.store(SLOT_ANSWERED, std::memory_order_release);
        served++;
    }
    return served;
}

// The host's writes to notify regions, handed to the device's owner as
// memwr events, oldest first.
int
serve_notify (int port)
{
    int served = 0;
    for (pciehdev_eventdata_s evd; pciehw_notify_take(port, &evd) == 1; served++) {
        pciehdev_raise_event(&evd);
    }
    return served;
}

int
serve_both (int port)
{
    const int cfg = serve_queue(port);
    // A missing queue ends the poll before any notify write is taken; otherwise two accesses and
    // three writes give 5.
    return cfg < 0 ? cfg : cfg + serve_notify(port);
}

int
serve_started (const char *call, int port, int (*work)(int))
{
    return callrecord::serve(call, std::to_string(port), [&] {
        // The port check must come first, as it keeps the index within services.
        return valid_port(port) && services[port].started ? work(port) : -1;
    });
}

}    // namespace

int
pciesvc_init (const pciesvc_params_t *params)
{
    return callrecord::serve(
        "pciesvc_init",
        [&] {
            char args[96];
            if (params == nullptr) {
                return std::string("null");
            }
            snprintf(args, sizeof(args), "port %u flags 0x%02x ind 0x%lx/0x%x not 0x%lx/0x%x",
                     params->port, params->flags, params->ind_msgaddr, params->ind_msgdata,
                     params->not_msgaddr, params->not_msgdata);
            return std::string(args);
        },
        [&] {
            if (params == nullptr || !valid_port(static_cast<int>(params->port))) {
                return -1;
            }
            const bool intr = params->flags == PCIESVC_INTR;
            if (!intr && params->flags != PCIESVC_POLL) {
                return -1;
            }
            // Zero is the address that switches an interrupt off below, so it cannot stand for a
            // real one.
            if (intr && (params->ind_msgaddr == 0 || params->not_msgaddr == 0)) {
                return -1;
            }
            service_s &svc = services[params->port];
            if (svc.started) {
                return -16;
            }
            // Opened before the port is marked started, so a failure here leaves it free for
            // another try.
            if (cfg_queue(static_cast<int>(params->port)) == nullptr) {
                return -1;
            }
            svc = {true, *params};
            // The chip raises the service's interrupts from now on; polled,
            // it raises none.
            const int port = static_cast<int>(params->port);
            pciehw_intr_program(port, PCIEHW_INTR_INDIRECT, intr ? params->ind_msgaddr : 0,
                                intr ? params->ind_msgdata : 0);
            pciehw_intr_program(port, PCIEHW_INTR_NOTIFY, intr ? params->not_msgaddr : 0,
                                intr ? params->not_msgdata : 0);
            // What the host queued before the start is served at once.
            pciehw_intr_raise(port, PCIEHW_INTR_INDIRECT);
            pciehw_intr_raise(port, PCIEHW_INTR_NOTIFY);
            pciesys_logdebug("pciesvc_init port%u %s mode\n", params->port, intr ? "intr" : "poll");
            return 0;
        });
}

void
pciesvc_shut (int port)
{
    callrecord::serve("pciesvc_shut", std::to_string(port), [&] {
        if (valid_port(port)) {
            services[port] = {};
            pciehw_intr_program(port, PCIEHW_INTR_INDIRECT, 0, 0);
            pciehw_intr_program(port, PCIEHW_INTR_NOTIFY, 0, 0);
        }
        return 0;
    });
}

int
pciesvc_poll (int port)
{
    return serve_started("pciesvc_poll", port, serve_both);
}

int
pciesvc_indirect_intr (int port)
{
    return serve_started("pciesvc_indirect_intr", port, serve_queue);
}

int
pciesvc_notify_intr (int port)
{
    return serve_started("pciesvc_notify_intr", port, serve_notify);
}
