// An Ethernet device rebuilt after an upgrade: the resources the last
// process allocated taken again where they are (LIF ids, interrupts, the
// command page, the controller memory buffer, the EQ states), its LIFs
// started for the kind of upgrade.
#include <cstring>
#include <stdexcept>

#include "common/device_fatal.hpp"
#include "eth_pstate.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

// The device gets its own copy of the spec, and the ordinary constructor runs first. The saved
// resources and VF attributes are laid over its result afterwards, before an init method calls
// ReserveResources, which takes its ids and addresses from dev_resources.
Eth::Eth(DeviceHost *manager, sdk::platform::devapi *api, EthDevInfo *info, PdClient *pd_client,
         rareva::Port *uplink, struct ev_loop *ev_loop) :
    Eth(manager, api, new eth_devspec(*info->eth_spec), pd_client, uplink, ev_loop)
{
    NIC_LOG_DEBUG("{}: Restoring eth device in Upgrade mode", Name());
    dev_resources = *info->eth_res;
    vf_attrs = *info->vf_attrs;
}

// The graceful path makes its record with CreatePstate instead of carrying one over, and brings up
// the device commands at once. ReserveResources stands before DevcmdRegInit because it also maps
// the command registers.
void
Eth::UpgradeGracefulInit (eth_devspec *)
{
    DeviceInit();
    CreatePstate();
    ReserveResources();
    CreateLifs(sdk::platform::SYSINIT_MODE_GRACEFUL);
    AllocPortBlocks(false);
    DevcmdRegInit();
    DevcmdInit();
    DevcmdStart();
    SubscribeAllEvents();
    // The firmware status waits for the HAL event.
}

// The hitless path takes over the record of the last process and leaves the device commands
// stopped; ServiceControl(true) starts them through StartServing.
void
Eth::UpgradeHitlessInit (eth_devspec *)
{
    DeviceInit();
    sdk::lib::shmstore *store = ethdev_pstate_open(host, Name());
    // A store that could not be opened and a record missing from it both end as null here, and the
    // throw keeps the lines below from writing through a null record.
    void *rec = store ? store->open_segment(Name()) : nullptr;
    if (rec == nullptr) {
        NIC_LOG_ERR("{}: No pstate to restore the device from", Name());
        throw std::runtime_error(std::string(Name()) + ": no pstate to restore the device from");
    }
    dev_pstate = static_cast<ethdev_pstate_v1_s *>(rec);
    // While this is set, UpgradeSyncHandler copies the record from the older store again.
    // ServiceControl(true) clears it, since from then on this process writes the record itself.
    pstate_follows_restore = true;
    strncpy(dev_pstate->name, Name(), sizeof(dev_pstate->name) - 1);
    ReserveResources();
    CreateLifs(sdk::platform::SYSINIT_MODE_HITLESS);
    AllocPortBlocks(false);
    SubscribeAllEvents();
    // Serving and the statistics start with SERVICE_START.
}

// Takes the ids and addresses in dev_resources again instead of allocating new ones. A range that
// cannot be had goes to device_fatal, as the device cannot move to other resources here.
void
Eth::ReserveResources (void)
{
    const eth_dev_res_t &res = dev_resources;
    sdk::sdk_ret_t ret = pd->lm_->reserve_id(res.lif_base, spec->lif_count);
    if (ret != sdk::SDK_RET_OK) {
        device_fatal("{}: Failed to reserve {} lifs: {}", Name(), spec->lif_count, int(ret));
    }
    NIC_LOG_DEBUG("{}: lif_base {} lif_count {}", Name(), res.lif_base, spec->lif_count);

    if (spec->intr_count != 0) {
        int rs = pd->intr_reserve(res.intr_base, spec->intr_count);
        if (rs != 0) {
            device_fatal("{}: Failed to reserve {} interrupt(s): {}", Name(), spec->intr_count, rs);
        }
    }
    NIC_LOG_DEBUG("{}: intr_base {} intr_count {}", Name(), res.intr_base, spec->intr_count);

    int rs = devcmd_region->reserve_4K_aligned(res.regs_mem_addr, VORTA_DEV_PAGE_SIZE);
    if (rs != 0) {
        device_fatal("{}: Failed to reserve register mem: {}", Name(), rs);
    }
    DevcmdRegMemMap();
    ReserveCmb();
    // The chip keeps using the EQ states: no other block may be given them.
    EQstateMemReserve();
}

void
Eth::ReserveCmb (void)
{
    eth_dev_res_t &res = dev_resources;
    // Without a controller memory buffer the restored address and size are cleared, so no stale
    // range stays in dev_resources.
    if (spec->cmb_size == 0) {
        res.cmb_mem_addr = 0;
        res.cmb_mem_size = 0;
        return;
    }
    // Only the address comes from the restored resources; the size is worked out anew and written
    // back.
    res.cmb_mem_size = CmbMemSize();
    int rs = cmb_region->reserve(res.cmb_mem_addr, res.cmb_mem_size);
    if (rs != 0) {
        device_fatal("{}: Failed to reserve cmb mem with error: {}", Name(), rs);
    }
    NIC_LOG_INFO("{}: cmb_mem_addr {:#x}, cmb_mem_size: {}", Name(), res.cmb_mem_addr,
                 res.cmb_mem_size);
}

void
Eth::EQstateMemReserve (void)
{
    if (spec->eq_count == 0) {
        return;
    }
    const uint64_t size = EqStatesSize();
    // The table points at the base fields themselves, so an address allocated below lands in
    // dev_resources.
    const struct {
        uint64_t *base;
        const char *reserve_error;
        const char *alloc_error;
    } arrays[] = {
        {&dev_resources.rx_eq_base, "{}: Failed to reserve rx eq states with error: {}",
         "{}: Failed to allocate rx eq states"},
        {&dev_resources.tx_eq_base, "{}: Failed to reserve tx eq states with error: {}",
         "{}: Failed to allocate tx eq states"},
    };
    for (const auto &a : arrays) {
        // A base other than zero is a restored address and must be had exactly there. Zero means
        // none was recorded, so a new block is allocated; zero is also what a failed allocation
        // gives.
        if (*a.base != 0) {
            int rs = rareva_region->reserve_64B_aligned(*a.base, size);
            if (rs != 0) {
                device_fatal(fmt::runtime(a.reserve_error), Name(), rs);
            }
        } else if ((*a.base = rareva_region->alloc_64B_aligned(size)) == 0) {
            device_fatal(fmt::runtime(a.alloc_error), Name());
        }
    }
}
