/*
 * Receives PCIe notifications for a port and mostly just logs them: memory accesses, host up and
 * down, and changes in the number of virtual functions have no other effect here. A reset is the
 * exception, as it is routed through the current DeviceManager to the device that owns the LIF,
 * which then handles the reset type itself.
 */
#include "rareva/dev_pcie_evhandler.hpp"

#include "rareva/devicemgr.hpp"
#include "rareva/logger.hpp"

DevPcieEvHandler::~DevPcieEvHandler() = default;

void
DevPcieEvHandler::memrd (int port, uint32_t lif, const pciesvc_memrw_notify_s *info)
{
    NIC_LOG_INFO("memrd: port {} lif {} bar {} baraddr {:#x} baroffset {:#x} size {} localpa {:#x} "
                 "data {:#x}",
                 port, lif, info->baridx, info->baraddr, info->baroffset, info->size,
                 info->localpa, info->data);
}

void
DevPcieEvHandler::memwr (int port, uint32_t lif, const pciesvc_memrw_notify_s *info)
{
    NIC_LOG_INFO("memwr: port {} lif {} bar {} baraddr {:#x} baroffset {:#x}  size {} localpa "
                 "{:#x} data {:#x}",
                 port, lif, info->baridx, info->baraddr, info->baroffset, info->size,
                 info->localpa, info->data);
}

void
DevPcieEvHandler::hostup (int port)
{
    NIC_LOG_INFO("hostup: port {}", port);
}

void
DevPcieEvHandler::hostdn (int port)
{
    NIC_LOG_INFO("hostdn: port {}", port);
}

void
DevPcieEvHandler::sriov_numvfs (int port, uint32_t lif, uint16_t numvfs)
{
    NIC_LOG_INFO("sriov_numvfs: port {} lif {} numvfs {}", port, lif, numvfs);
}

void
DevPcieEvHandler::reset (int port, uint32_t rsttype, uint32_t lifb, uint32_t lifc)
{
    NIC_LOG_DEBUG("reset: port {} rsttype {} lifb {} lifc {}", port, rsttype, lifb, lifc);
    DeviceManager *mgr = DeviceManager::instance;
    // There is no manager before one is constructed or after the current one is destroyed; a reset
    // arriving then is logged and dropped.
    if (mgr == nullptr) {
        NIC_LOG_ERR("{}: Devmgr instance not found", "reset");
        return;
    }
    // Only lifb selects the device; lifc is logged and otherwise unused.
    Device *dev = mgr->GetDeviceByLifTypeHost(lifb);
    if (dev == nullptr) {
        NIC_LOG_ERR("{}: No device found for lif {}", "reset", lifb);
        return;
    }
    dev->PcieResetEventHandler(rsttype);
}
