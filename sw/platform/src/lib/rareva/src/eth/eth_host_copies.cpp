// What the driver and the card's other processes learn of the device: the
// driver status broadcast, the port configuration and status copied into
// the host port block, and the port and VF statistics copied on timers.
#include <cstring>

#include "eth_pstate.hpp"
#include "ipc/ipc.hpp"
#include "rareva/devcmd_sync.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace {

constexpr uint32_t IPC_DRIVER_STATUS = 24;

// The layout is shared with the processes that receive the broadcast, so it is packed and its size
// is pinned below: 4 + 4 + 16 + 128 + 140 = 292 bytes.
struct __attribute__((packed)) driver_status_msg_s {
    uint32_t msg_id;
    uint32_t status;    // 0 driver up, 1 down
    char name[16];
    char version[128];
    uint8_t rsvd[140];
};
static_assert(sizeof(driver_status_msg_s) == 292);

constexpr double PORT_STATS_PERIOD_S = 0.1;
constexpr double VF_STATS_PERIOD_S = 0.5;
constexpr uint64_t HOST_ADDR_TAG = 1ull << 63;

// A host address as the copy engine takes it.
uint64_t
host_target (const eth_devspec *spec, uint64_t addr)
{
    // Bit 63 marks the address as the host's. For a device that is not a host device the address
    // passes through unchanged.
    return spec->host_dev ? addr | HOST_ADDR_TAG : addr;
}

// A port's statistics in card memory: one 1024-byte slot per front-panel
// port in a region of the partition.
struct stats_region_s {
    const char *region;
    const char *what;       // as the log lines name the address
    const char *missing;    // what the log says when the region has no base
    bool missing_is_error;
    // Used for the log line in port_stats_block; StatsUpdate takes its copy lengths from the
    // constants.
    uint32_t size_of_port[4];    // by the interface index's port, 1 to 3
};
constexpr uint64_t PORT_STATS_SLOT = 1024;
constexpr stats_region_s MAC_STATS_REGION = {
    "port_stats", "port_mac_stats_addr", "Failed to get HBM mac stats hbm base addr!", true,
    {0, VORTA_PORT_MAC_STATS_SIZE, VORTA_PORT_MAC_STATS_SIZE, 256}};
constexpr stats_region_s PB_STATS_REGION = {
    "uplink_stats", "port_pb_stats_addr", "No HBM pb stats base addr", false,
    {0, VORTA_PORT_PB_STATS_SIZE, VORTA_PORT_PB_STATS_SIZE, VORTA_PORT_PB_STATS_SIZE}};

// The port is in bits 16 to 23 of the index: 0x11020001 gives 2.
uint32_t
ifindex_port (uint32_t ifindex)
{
    return (ifindex >> 16) & 0xFF;
}

// The card address of the uplink's slot, or 0 when the device has no
// uplink or the partition has no such region.
uint64_t
port_stats_block (const Eth *dev, const PdClient *pd, uint32_t ifindex, const stats_region_s &r)
{
    if (pd == nullptr) {
        NIC_LOG_ERR("{}: No PD allocation!", dev->Name());
        return 0;
    }
    if (pd->mp_ == nullptr) {
        NIC_LOG_ERR("{}: No HBM region!", dev->Name());
        return 0;
    }
    const uint64_t base = pd->mp_->start_addr(r.region);
    // Both values mean that the partition has no such region. Whether that is logged as an error
    // depends on the region's descriptor.
    if (base == 0 || base == sdk::platform::utils::INVALID_MEM_ADDRESS) {
        if (r.missing_is_error) {
            NIC_LOG_ERR("{}: {}", dev->Name(), r.missing);
        } else {
            NIC_LOG_INFO("{}: {}", dev->Name(), r.missing);
        }
        return 0;
    }
    const sdk::lib::catalog *catalog = DeviceManager::catalog;
    // Index 0 means no uplink. Otherwise the catalog maps the index to a front-panel port, and
    // without a catalog the port field of the index is taken as that number.
    const uint32_t fp_port =
        ifindex == 0 ? 0 : catalog ? catalog->ifindex_to_fp_port(ifindex) : ifindex_port(ifindex);
    if (fp_port == 0) {
        return 0;    // no front-panel port: nothing to copy
    }
    const uint32_t port = ifindex_port(ifindex);
    // The bound keeps a port number above 3 from indexing past the table; its size is then logged
    // as 0.
    const uint32_t size = port < 4 ? r.size_of_port[port] : 0;
    // Front-panel ports count from 1, so port 1 uses the slot at the base and port 2 the one 1024
    // bytes after it.
    const uint64_t addr = base + uint64_t(fp_port - 1) * PORT_STATS_SLOT;
    NIC_LOG_INFO("{}: {:d} {} {:#x} size {:d}", dev->Name(), fp_port, r.what, addr, size);
    return addr;
}

}    // namespace

void
Eth::NotifyDriverStatus (int status, const char *version)
{
    // Zeroing the message ends both strings with a NUL, since each copy leaves the last byte
    // alone. It also keeps stack contents out of the reserved bytes that are broadcast.
    driver_status_msg_s msg{};
    msg.msg_id = IPC_DRIVER_STATUS;
    msg.status = uint32_t(status);
    strncpy(msg.name, Name(), sizeof(msg.name) - 1);
    if (version != nullptr) {
        strncpy(msg.version, version, sizeof(msg.version) - 1);
    }
    NIC_LOG_DEBUG("{}: Notifying driver status: {} version: {}", Name(), status ? "DOWN" : "UP",
                  msg.version);
    sdk::ipc::broadcast(IPC_DRIVER_STATUS, &msg, sizeof(msg));
}

// Copies the port configuration from card memory to the host through the device's first LIF, which
// must exist. The caller chooses whether the copy is queued or done through the synchronous call.
void
Eth::PortConfigUpdate (bool async)
{
    EthLif *lif = GetLif(uint16_t(dev_resources.lif_base));
    if (lif == nullptr) {
        NIC_LOG_ERR("[{}:{}] {}: Unable to find lif {}", "PortConfigUpdate", __LINE__, Name(),
                    dev_resources.lif_base);
        return;
    }
    // Zero means that there is no host block to write to, so there is nothing to do and nothing is
    // logged.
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

// Works as PortConfigUpdate does, for the status block: the same LIF, the same zero check and the
// same choice of copy.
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

// Finds the card addresses of the statistics and prepares the timers without starting them. It
// must run before StartPortStats or UpdateVFStatsTimer, which start timers that have to be
// initialized.
void
Eth::StatsInit (void)
{
    // The profile names the uplink by its Ethernet interface index.
    port_mac_stats_addr = port_stats_block(this, pd, spec->uplink_port_num, MAC_STATS_REGION);
    port_pb_stats_addr = port_stats_block(this, pd, spec->uplink_port_num, PB_STATS_REGION);

    // With a delay of 0 the first run comes as soon as the loop handles the started timer, and
    // then one every 0.1 seconds.
    ev_timer_init(&stats_timer, StatsUpdate, 0.0, PORT_STATS_PERIOD_S);
    stats_timer.data = this;
    // A VF has no VFs below it, so its VF timer is left uninitialized and UpdateVFStatsTimer must
    // not be called on it.
    if (!spec->vf) {
        ev_timer_init(&vf_stats_timer, VFStatsUpdate, 0.0, VF_STATS_PERIOD_S);
        vf_stats_timer.data = this;
    }
    devcmd_store(regs->fw_heartbeat, 0);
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

// To be called after vf_stats_map changes: the timer runs while the map has entries. Starting a
// timer that is already active does nothing in libev, so repeated calls do no harm.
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
    // libev calls a static function, so the device comes back through the data pointer that
    // StatsInit set.
    Eth *dev = static_cast<Eth *>(w->data);
    EthLif *lif = dev->GetLif(uint16_t(dev->dev_resources.lif_base));
    if (lif == nullptr) {
        NIC_LOG_ERR("[{}:{}] {}: Unable to find lif {}", "StatsUpdate", __LINE__, dev->Name(),
                    dev->dev_resources.lif_base);
        return;
    }
    const ethdev_pstate_v1_s *ps = dev->dev_pstate;
    // Each block needs both ends: a slot found by StatsInit and an address in the device's record.
    // The two blocks are checked separately, so a missing uplink_stats region does not stop the
    // MAC statistics.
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

// The parent device copies the statistics for its VFs, using its own first LIF and its own
// host_dev setting to form the target address.
void
Eth::VFStatsUpdate (struct ev_loop *, ev_timer *w, int)
{
    Eth *dev = static_cast<Eth *>(w->data);
    EthLif *lif = dev->GetLif(uint16_t(dev->dev_resources.lif_base));
    if (dev->spec->kyv_vf || lif == nullptr) {
        return;
    }
    for (const auto &[index, host_addr] : dev->vf_stats_map) {
        Eth *vf = dev->GetVFDev(index);
        // An entry may name a VF that has no device or no statistics address yet. It is skipped,
        // and the others are still copied.
        const uint64_t stats = vf ? vf->GetLifStatsAddr() : 0;
        if (stats != 0 && host_addr != 0) {
            lif->EdmaCopyAsync(stats, host_target(dev->spec, host_addr), ETHLIF_STATS_SIZE,
                               nullptr, nullptr);
        }
    }
}
