// What the driver and the card's other processes learn of the device: the
// driver status broadcast, the port configuration and status copied into
// the host port block, and the port and VF statistics copied on timers.
#include <cstring>

#include "eth_pstate.hpp"
#include "ipc/ipc.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"

namespace {

constexpr uint32_t IPC_DRIVER_STATUS = 24;

// The sizes add up to 4 + 4 + 16 + 128 + 140 = 292 bytes with no padding, and the assert below
// stops a field change that would alter the message on the wire.
struct __attribute__((packed)) driver_status_msg_s {
    uint32_t msg_id;
    uint32_t status;    // 0 driver up, 1 down
    char name[16];
    char version[128];
    uint8_t rsvd[140];
};
static_assert(sizeof(driver_status_msg_s) == 292);

// Both periods are in seconds, as libev takes them: ten port copies and two rounds of VF copies a
// second.
constexpr double PORT_STATS_PERIOD_S = 0.1;
constexpr double VF_STATS_PERIOD_S = 0.5;
constexpr uint64_t HOST_ADDR_TAG = 1ull << 63;

// A host address as the copy engine takes it.
uint64_t
host_target (const eth_devspec *spec, uint64_t addr)
{
    // With host_dev set, address 0x1000 becomes 0x8000000000001000; otherwise it passes unchanged.
    return spec->host_dev ? addr | HOST_ADDR_TAG : addr;
}

}    // namespace

// Sends one fixed-size message to whoever listens for IPC_DRIVER_STATUS; the id is both the
// broadcast's number and the message's first field. A null version is allowed and goes out as an
// empty string.
void
Eth::NotifyDriverStatus (int status, const char *version)
{
    driver_status_msg_s msg{};
    msg.msg_id = IPC_DRIVER_STATUS;
    msg.status = uint32_t(status);
    // The message starts zeroed and the copy stops one byte short, so the text stays terminated: a
    // name of 20 characters goes out as its first 15.
    strncpy(msg.name, Name(), sizeof(msg.name) - 1);
    if (version != nullptr) {
        strncpy(msg.version, version, sizeof(msg.version) - 1);
    }
    NIC_LOG_DEBUG("{}: Notifying driver status: {} version: {}", Name(), status ? "DOWN" : "UP",
                  msg.version);
    sdk::ipc::broadcast(IPC_DRIVER_STATUS, &msg, sizeof(msg));
}

// Copies the card's port configuration to the host through the LIF at lif_base. The async flag
// picks the queued copy over the plain one.
void
Eth::PortConfigUpdate (bool async)
{
    EthLif *lif = GetLif(uint16_t(dev_resources.lif_base));
    if (lif == nullptr) {
        NIC_LOG_ERR("[{}:{}] {}: Unable to find lif {}", "PortConfigUpdate", __LINE__, Name(),
                    dev_resources.lif_base);
        return;
    }
    // Zero means that no host address is recorded, so there is nowhere to copy to; this is not
    // logged as an error.
    if (dev_pstate->host_port_config_addr == 0) {
        return;
    }
    const uint64_t dst = host_target(spec, dev_pstate->host_port_config_addr);
    if (async) {
        lif->EdmaCopyAsync(port_config_addr, dst, VORTA_PORT_CONFIG_SIZE, nullptr, nullptr);
    } else {
        lif->EdmaCopy(port_config_addr, dst, VORTA_PORT_CONFIG_SIZE);
    }
}

// Works as PortConfigUpdate does, but with the status block's own addresses and size; the two host
// addresses are checked separately, so one block can be copied without the other.
void
Eth::PortStatusUpdate (bool async)
{
    EthLif *lif = GetLif(uint16_t(dev_resources.lif_base));
    if (lif == nullptr) {
        NIC_LOG_ERR("[{}:{}] {}: Unable to find lif {}", "PortStatusUpdate", __LINE__, Name(),
                    dev_resources.lif_base);
        return;
    }
    if (dev_pstate->host_port_status_addr == 0) {
        return;
    }
    const uint64_t dst = host_target(spec, dev_pstate->host_port_status_addr);
    if (async) {
        lif->EdmaCopyAsync(port_status_addr, dst, VORTA_PORT_STATUS_SIZE, nullptr, nullptr);
    } else {
        lif->EdmaCopy(port_status_addr, dst, VORTA_PORT_STATUS_SIZE);
    }
}

// Only prepares the timers; nothing fires until StartPortStats or UpdateVFStatsTimer starts them.
// It has to run before either, because libev must not be given a watcher that was never
// initialised, nor have an active one initialised again.
void
Eth::StatsInit (void)
{
    ev_timer_init(&stats_timer, StatsUpdate, 0.0, PORT_STATS_PERIOD_S);
    // The callbacks are static and receive only the watcher, so this pointer is their way back to
    // the device.
    stats_timer.data = this;
    if (!spec->vf) {
        ev_timer_init(&vf_stats_timer, VFStatsUpdate, 0.0, VF_STATS_PERIOD_S);
        vf_stats_timer.data = this;
    }
}

void
Eth::StartPortStats (void)
{
    ev_timer_start(loop, &stats_timer);
}

void
Eth::StopPortStats (void)
{
    ev_timer_stop(loop, &stats_timer);
}

// Brings the VF timer in line with vf_stats_map, so it belongs after a change to the map.
// Repeating the call is harmless: libev ignores a start of an active timer and a stop of an idle
// one.
void
Eth::UpdateVFStatsTimer (void)
{
    if (vf_stats_map.empty()) {
        ev_timer_stop(loop, &vf_stats_timer);
    } else {
        ev_timer_start(loop, &vf_stats_timer);
    }
}

void
Eth::StatsUpdate (struct ev_loop *, ev_timer *w, int)
{
    Eth *dev = static_cast<Eth *>(w->data);
    EthLif *lif = dev->GetLif(uint16_t(dev->dev_resources.lif_base));
    if (lif == nullptr) {
        NIC_LOG_ERR("[{}:{}] {}: Unable to find lif {}", "StatsUpdate", __LINE__, dev->Name(),
                    dev->dev_resources.lif_base);
        return;
    }
    const ethdev_pstate_v1_s *ps = dev->dev_pstate;
    // The MAC and the packet buffer statistics are independent: a zero address on either side
    // skips that copy alone.
    if (dev->port_mac_stats_addr != 0 && ps->host_port_mac_stats_addr != 0) {
        lif->EdmaCopyAsync(dev->port_mac_stats_addr,
                           host_target(dev->spec, ps->host_port_mac_stats_addr),
                           VORTA_PORT_MAC_STATS_SIZE, nullptr, nullptr);
    }
    if (dev->port_pb_stats_addr != 0 && ps->host_port_pb_stats_addr != 0) {
        lif->EdmaCopyAsync(dev->port_pb_stats_addr,
                           host_target(dev->spec, ps->host_port_pb_stats_addr),
                           VORTA_PORT_PB_STATS_SIZE, nullptr, nullptr);
    }
}

void
Eth::VFStatsUpdate (struct ev_loop *, ev_timer *w, int)
{
    Eth *dev = static_cast<Eth *>(w->data);
    EthLif *lif = dev->GetLif(uint16_t(dev->dev_resources.lif_base));
    if (dev->spec->kyv_vf || lif == nullptr) {
        return;
    }
    // The source is the VF's own LIF statistics, but this device's LIF does the copying. A VF
    // without a device or a statistics address yields 0 and is skipped, and the others are still
    // copied.
    for (const auto &[index, host_addr] : dev->vf_stats_map) {
        Eth *vf = dev->GetVFDev(index);
        const uint64_t stats = vf ? vf->GetLifStatsAddr() : 0;
        if (stats != 0 && host_addr != 0) {
            lif->EdmaCopyAsync(stats, host_target(dev->spec, host_addr), ETHLIF_STATS_SIZE,
                               nullptr, nullptr);
        }
    }
}
