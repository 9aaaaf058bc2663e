// Where a crypto device is presented: as a host PCIe function through the
// PCIe manager, or as a card-side (mcrypt) device that the device manager
// creates from the request filled here.
#include <cstring>

#include "devspawn/mdev.hpp"
#include "hostbus/pciemgr.hpp"
#include "irq/intr.hpp"
#include "irq/intr_groups.hpp"
#include "rareva/crypt_dev.hpp"
#include "rareva/device_host.hpp"
#include "rareva/logger.hpp"
#include "sdk/asic/pd/asicpd.hpp"

namespace {

constexpr uint8_t PCIEHDEV_FLAG_SET = 1;
constexpr uint8_t DOORBELL_UPD = 11;

}    // namespace

// Sets up the interrupts of a card-side device: the pending-bit setup for the whole range, then
// each interrupt in turn, and the reset of the range last. With intr_base 64 and a count of 2, the
// loop handles 64 and 65.
void
CryptDev::LocalDeviceInit (void)
{
    NIC_LOG_DEBUG("{}: Initializing MCRYPT device", Name());
    intr_pba_cfg(res.lif_base, res.intr_base, spec_->intr_count);
    for (uint32_t i = res.intr_base; i < res.intr_base + spec_->intr_count; i++) {
        intr_fwcfg_msi(i, 0, 0);
        intr_fwcfg_local(i, 1);
    }
    IntrClear();
}

// Leaves the interrupt setup alone and just hands the platform device's name, register address and
// LIF to the host side, if there is one.
void
CryptDev::LocalDeviceInitSkip (void)
{
    NIC_LOG_DEBUG("{}: Skipping MCRYPT device creation", Name());
    if (IsPlatformDev() && host != nullptr) {
        host->WritePlatformDeviceInfo(Name().c_str(), res.regs_mem_addr, res.lif_base);
    }
}

void
CryptDev::InitDeviceCreateReq (mdev_create_req *req)
{
    req->regs_pa = res.regs_mem_addr;
    req->drvcfg_pa = intr_drvcfg_addr(res.intr_base);
    req->msixcfg_pa = intr_msixcfg_addr(res.intr_base);
    req->doorbell_pa = sdk::asic::pd::asic_hostdb_addr(uint16_t(res.lif_base), 0, DOORBELL_UPD);
    // Copies at most one byte less than the field holds and doesn't touch the last byte, so req
    // must come in zeroed for a long name to end properly.
    strncpy(req->name, Name().c_str(), sizeof(req->name) - 1);
    // The addresses and the name are already filled at this point; a device that is not a platform
    // device leaves without user_driver set.
    if (!IsPlatformDev()) {
        NIC_LOG_ERR("{}: host device support not implemented", Name());
        return;
    }
    req->user_driver = 1;
    NIC_LOG_DEBUG("{}: regs_pa: {:#x}, drvcfg_pa: {:#x}, msixcfg_pa: {:#x}, doorbell_pa: {:#x}",
                  Name(), req->regs_pa, req->drvcfg_pa, req->msixcfg_pa, req->doorbell_pa);
}

void
CryptDev::IntrClear (void)
{
    intr_reset_dev(res.intr_base, spec_->intr_count, 1);
}

bool
CryptDev::CreateHostDevice (void)
{
    pciemgr *client = host ? host->PcieMgr() : nullptr;
    // Having no PCIe manager is not a failure: there is no topology to add to, so the caller
    // carries on.
    if (client == nullptr) {
        return true;
    }
    // Zeroed first, so that fields not set below are 0 and a name cut short by strncpy stays
    // terminated. pf refers into r, so filling it fills what add_devres receives.
    pciehdevice_resources_s r{};
    pciehdev_fn_res_s &pf = r.pfres;
    r.type = PCIEHDEVICE_CRYPT;
    strncpy(pf.name, Name().c_str(), sizeof(pf.name) - 1);
    pf.port = spec_->pcie_port;
    pf.lifb = res.lif_base;
    pf.lifc = spec_->lif_count;
    pf.intrb = res.intr_base;
    pf.intrc = spec_->intr_count;
    pf.intr_flags = PCIEHDEV_FLAG_SET;
    pf.npids = 1;
    pf.cmbpa = res.cmb_mem_addr;
    pf.cmbsz = res.cmb_mem_size;
    pf.dev_flags = PCIEHDEV_FLAG_SET;
    // The function's BAR exposes the device's register memory, one device page of it.
    pf.barpa = res.regs_mem_addr;
    pf.barsz = VORTA_DEV_PAGE_SIZE;
    if (client->add_devres(&r) != 0) {
        NIC_LOG_ERR("{}: Failed to add PCI device to topology", Name());
        return false;
    }
    return true;
}
