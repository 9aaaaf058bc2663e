// A card-side device as the card's own hypervisor sees it: its interrupts
// set up for local delivery and the request that creates its PCIe device.
#include <cstring>

#include "devspawn/mdev.hpp"
#include "irq/intr.hpp"
#include "irq/intr_groups.hpp"
#include "rareva/device_host.hpp"
#include "rareva/eth.hpp"
#include "rareva/logger.hpp"
#include "sdk/asic/pd/asicpd.hpp"

namespace {

// Prepares a card-side device for the card's own system. One path configures and resets the
// device's interrupts, the other skips that and just passes the register address and first LIF to
// the host object. The creation request is then filled from the same dev_resources, so the
// resources must be assigned before these methods run.
constexpr uint8_t DB_QTYPE_ETH = 0;
constexpr uint8_t DB_UPD_SET_PINDEX_SCHED = 11;

}    // namespace

void
Eth::LocalDeviceInit (void)
{
    const eth_dev_res_t &res = dev_resources;
    NIC_LOG_DEBUG("{}: Initializing MNIC device", Name());
    intr_pba_cfg(res.lif_base, res.intr_base, spec->intr_count);
    for (uint32_t i = 0; i < spec->intr_count; i++) {
        intr_fwcfg_msi(res.intr_base + i, 0, 0);
        intr_fwcfg_local(res.intr_base + i, 1);
    }
    // The reset covers the same range, intr_base up to intr_base + intr_count - 1, and comes after
    // the loop has set the delivery of each interrupt.
    intr_reset_dev(res.intr_base, spec->intr_count, 1);
}

void
Eth::LocalDeviceInitSkip (void)
{
    NIC_LOG_DEBUG("{}: Skipping MNIC device creation", Name());
    if (IsPlatformDev(spec->eth_type) && host != nullptr) {
        host->WritePlatformDeviceInfo(Name(), dev_resources.regs_mem_addr, dev_resources.lif_base);
    }
}

void
Eth::InitDeviceCreateReq (mdev_create_req *req)
{
    const eth_dev_res_t &res = dev_resources;
    req->regs_pa = res.regs_mem_addr;
    req->drvcfg_pa = intr_drvcfg_addr(res.intr_base);
    req->msixcfg_pa = intr_msixcfg_addr(res.intr_base);
    req->doorbell_pa = sdk::asic::pd::asic_hostdb_addr(uint16_t(res.lif_base), DB_QTYPE_ETH,
                                                       DB_UPD_SET_PINDEX_SCHED);
    req->user_driver = IsPlatformVortaDev(spec->eth_type) ? 0 : 1;
    // The last byte of the field is not written here, so a name of exactly sizeof(req->name) - 1
    // characters gets its terminator from a request the caller has zeroed.
    strncpy(req->name, Name(), sizeof(req->name) - 1);
    NIC_LOG_DEBUG("{}: regs_pa: {:#x}, drvcfg_pa: {:#x}, msixcfg_pa: {:#x}, doorbell_pa: {:#x}, "
                  "tstamp_pa {:#x}",
                  Name(), req->regs_pa, req->drvcfg_pa, req->msixcfg_pa, req->doorbell_pa, 0);
}
