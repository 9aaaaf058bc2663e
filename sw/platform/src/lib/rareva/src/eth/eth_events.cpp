// The device's events: its subscriptions to the uplink and to the device
// manager's signals, the link and transceiver state mirrored into the port
// status block and its host copy, the pipeline coming up, the heartbeat
// and the resets of the PCIe function.
#include "eth_port_status.hpp"
#include "rareva/devcmd_sync.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/fw_update.hpp"
#include "rareva/fw_update_if.hpp"
#include "rareva/logger.hpp"
#include "rareva/port.hpp"
#include "sdk/upgrade_mode.hpp"

using sdk::platform::port_status_s;

namespace {

// The device manager's signals a device follows, one connection each.
struct manager_signal_row {
    rareva::event_type_t kind;
    const char *subscribed;    // what the log line says after the name
    boost::signals2::connection (*subscribe)(Eth *dev);
};

const manager_signal_row manager_signals[] = {
    {rareva::EVENT_TYPE_GRACEFUL_UPGRADE, "Subscribed to graceful upgrade events",
     [](Eth *dev) {
         return DeviceManager::SubscribeGracefulUpg(
             [dev](UpgradeEvent e) { return dev->GracefulUpgHandler(e); });
     }},
    {rareva::EVENT_TYPE_HITLESS_UPGRADE, "Subscribed to hitless upgrade events",
     [](Eth *dev) {
         return DeviceManager::SubscribeHitlessUpg(
             [dev](UpgradeEvent e) { return dev->HitlessUpgHandler(e); });
     }},
    {rareva::EVENT_TYPE_HAL, "Subscribed to HAL events",
     [](Eth *dev) {
         return DeviceManager::SubscribeHalEvent([dev](bool up) { dev->HalEventHandler(up); });
     }},
    {rareva::EVENT_TYPE_HEARTBEAT, "Subscribed to HB events",
     [](Eth *dev) {
         return DeviceManager::SubscribeHbEvent([dev]() { dev->HeartbeatEventHandler(); });
     }},
};

const manager_signal_row *
find_manager_signal (rareva::event_type_t kind)
{
    for (const auto &row : manager_signals) {
        if (row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

// The resets of the PCIe function the device manager hands on, by type.
const char *
pcie_reset_name (uint32_t type)
{
    static constexpr const char *names[] = {nullptr, "BUS Reset", "FLR Reset", "VF Reset"};
    return type < sizeof(names) / sizeof(names[0]) ? names[type] : nullptr;
}

}    // namespace

void
Eth::SubscribeEvents (rareva::event_type_t kind)
{
    if (kind == rareva::EVENT_TYPE_PORT) {
        UnsubscribeEvents(kind);
        if (port == nullptr) {
            return;
        }
        event_conns[kind][0] =
            port->SubscribeLinkEvent([this](port_status_s *st) { LinkEventHandler(st); });
        event_conns[kind][1] =
            port->SubscribeXcvrEvent([this](port_status_s *st) { XcvrEventHandler(st); });
        NIC_LOG_INFO("{}: Subscribed to port events for port_no {}", Name(), port->port_no());
        return;
    }
    const manager_signal_row *row = find_manager_signal(kind);
    if (row == nullptr) {
        NIC_LOG_WARN("{}: Unknown event type {}", Name(), uint32_t(kind));
        return;
    }
    event_conns[kind][0] = row->subscribe(this);
    NIC_LOG_INFO("{}: {}", Name(), row->subscribed);
}

void
Eth::UnsubscribeEvents (rareva::event_type_t kind)
{
    if (kind != rareva::EVENT_TYPE_PORT && find_manager_signal(kind) == nullptr) {
        NIC_LOG_WARN("{}: Unknown event type {}", Name(), uint32_t(kind));
        return;
    }
    for (auto &conn : event_conns[kind]) {
        conn.disconnect();
    }
}

void
Eth::SubscribeAllEvents (void)
{
    SubscribeEvents(rareva::EVENT_TYPE_PORT);
    for (const auto &row : manager_signals) {
        SubscribeEvents(row.kind);
    }
}

void
Eth::LinkEventHandler (port_status_s *st)
{
    if (st->id != spec->uplink_port_num) {
        return;
    }
    vorta_port_status *block = PortStatusBlock();
    port_status_apply_link(block, *st);
    NIC_LOG_DEBUG("Link Port id: {} speed: {} status: {} fec_type: {}", uint32_t(block->id),
                  uint32_t(block->speed),
                  block->status == sdk::platform::PORT_OPER_STATUS_UP ? "UP" : "DOWN",
                  block->fec_type);
    PortStatusUpdate(false);
    for (auto &[id, lif] : lif_map) {
        lif->LinkEventHandler(st);
    }
}

void
Eth::XcvrEventHandler (port_status_s *st)
{
    if (st->id != spec->uplink_port_num) {
        return;
    }
    vorta_port_status *block = PortStatusBlock();
    port_status_apply_xcvr(block, *st);
    NIC_LOG_DEBUG("XCVR Port id: {} speed: {} status: {}", uint32_t(block->id),
                  uint32_t(block->speed), block->status);
    PortStatusUpdate(false);
    for (auto &[id, lif] : lif_map) {
        lif->XcvrEventHandler(st);
    }
}

void
Eth::HalEventHandler (bool up)
{
    const sdk::platform::sysinit_mode_t mode = sdk::upg::init_mode();
    for (auto &[id, lif] : lif_map) {
        lif->HalEventHandler(up);
    }
    // A stateful start resumes the last process's LIFs as they were.
    if (mode == sdk::platform::SYSINIT_MODE_STATEFUL) {
        UpgradeSyncHandler();
        ServiceControl(true);
        UpdateQStatus(true);
    }
    // After a graceful or recovery start the driver must see a new
    // firmware: its old queues are gone.
    SetFwStatus(up, mode == sdk::platform::SYSINIT_MODE_GRACEFUL ||
                        mode == sdk::platform::SYSINIT_MODE_RECOVERY);
}

void
Eth::HeartbeatEventHandler (void)
{
    devcmd_store(regs->fw_heartbeat, devcmd_load(regs->fw_heartbeat) + 1);
}

void
Eth::PcieResetEventHandler (uint32_t reset_type)
{
    const char *name = pcie_reset_name(reset_type);
    if (name == nullptr) {
        NIC_LOG_ERR("{}: received invalid reset type {}", Name(), reset_type);
        return;
    }
    NIC_LOG_INFO("{}: received {}", Name(), name);
    DevcmdRegsReset();
    // A download the reset cut short must not be installed later.
    FwUpdateIf *fw = host ? host->FwUpdate() : nullptr;
    if (fw != nullptr) {
        fw->FwControl(spec->name, VORTA_FW_UPDATE_CLEANUP);
    }
    Reset();
}

status_code_t
Eth::SendDeviceReset (void)
{
    status_code_t result = VORTA_RC_SUCCESS;
    for (auto &[id, lif] : lif_map) {
        NIC_LOG_INFO("{}: sending device Reset", lif->Name());
        status_code_t status = lif->SendDeviceReset();
        if (status != VORTA_RC_SUCCESS) {
            result = status;
        }
    }
    return result;
}
