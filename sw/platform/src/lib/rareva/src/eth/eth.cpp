// Building an Ethernet device: the PF and its VFs from one profile entry, the
// resources each allocates in request order (so that a PF's VFs follow it),
// its persistent record, its LIFs, and the start of command serving.
#include "rareva/eth.hpp"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "common/devcmd_info.hpp"
#include "common/device_fatal.hpp"
#include "common/pstate_record.hpp"
#include "eth_pstate.hpp"
#include "eth_store_room.hpp"
#include "odds/odds.hpp"
#include "rareva/device_host.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/port.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

namespace {

// One unit of the spec's cmb_size, 8 MiB, so a value of 4 asks for 32 MiB.
constexpr uint64_t CMB_UNIT_BYTES = 8ull << 20;
constexpr uint32_t EQ_STATE_BYTES = 16;

// Throws for a missing region, so the constructor can store the result without a null check and no
// device comes to exist without its three regions.
sdk::lib::mem_allocator *
region_of (const char *name)
{
    sdk::lib::mem_allocator *region = sdk::lib::mem_allocator::get_region(name);
    if (region == nullptr) {
        throw std::runtime_error(std::string("memory region ") + name + " is missing");
    }
    return region;
}

// A block of card memory, mapped and zeroed when asked; null when the
// mapping fails.
void *
map_block (uint64_t addr, uint64_t size, bool clear)
{
    void *va = sdk::lib::pal_mem_map(addr, size, 0);
    if (va != nullptr && clear) {
        memset(va, 0, size);
    }
    return va;
}

}    // namespace

// Returns the PF first and then its VFs in index order, or the PF alone when the spec sets kyv_vf.
// Each device runs Init before the next one is constructed, so their allocations do not
// interleave.
std::vector<Eth *>
Eth::factory (DeviceHost *host, sdk::platform::devapi *dev_api, void *spec_ptr, PdClient *pd,
              std::map<std::string, std::string> *macs, struct ev_loop *loop)
{
    auto *pf_spec = static_cast<eth_devspec *>(spec_ptr);
    rareva::Port *port = rareva::Port::GetPortByNo(pf_spec->uplink_port_num);
    std::vector<Eth *> devs;

    auto *pf = new Eth(host, dev_api, pf_spec, pd, port, loop);
    pf->Init();
    devs.push_back(pf);
    NIC_LOG_DEBUG("{}: num_vfs: {}", pf_spec->name, pf_spec->pcie_total_vfs);
    if (pf_spec->kyv_vf) {
        return devs;    // the device manager makes the pass-through VFs
    }
    for (uint32_t i = 0; i < pf_spec->pcie_total_vfs; i++) {
        // Each VF gets its own copy of the PF's spec. Whatever is not overridden below, such as
        // the uplink port number, stays the PF's value.
        auto *vf_spec = new eth_devspec(*pf_spec);
        vf_spec->name = eth_vf_name(pf_spec->name, i);
        vf_spec->vf = 1;
        // Cleared first so that the PF's address is not inherited; a VF without an entry in macs
        // keeps zero.
        vf_spec->mac_addr = 0;
        if (macs != nullptr) {
            auto it = macs->find(vf_spec->name);
            // mac_from_str answers 0 on success, so the update is logged only when the name is
            // found and its address parses.
            if (it != macs->end() && mac_from_str(it->second.c_str(), &vf_spec->mac_addr) == 0) {
                NIC_LOG_INFO("Updating mac for {} to {}", vf_spec->name, it->second);
            }
        }
        vf_spec->enable_rdma = 0;
        // The per-VF counts take the place of the PF's own, because Init allocates from these
        // fields.
        vf_spec->lif_count = pf_spec->vf_lif_count;
        vf_spec->rxq_count = pf_spec->vf_rxq_count;
        vf_spec->txq_count = pf_spec->vf_txq_count;
        vf_spec->eq_count = pf_spec->vf_eq_count;
        vf_spec->adminq_count = pf_spec->vf_adminq_count;
        vf_spec->intr_count = pf_spec->vf_intr_count;
        vf_spec->cmb_size = pf_spec->vf_cmb_size;
        auto *vf = new Eth(host, dev_api, vf_spec, pd, port, loop);
        vf->Init();
        devs.push_back(vf);
    }
    return devs;
}

// Stores the pointers and looks up the regions; LIF ids, interrupts and card memory are not taken
// until Init.
Eth::Eth(DeviceHost *manager, sdk::platform::devapi *api, void *spec_ptr, PdClient *pd_client,
         rareva::Port *uplink, struct ev_loop *ev_loop) :
    spec(static_cast<eth_devspec *>(spec_ptr)),
    port(uplink),
    loop(ev_loop),
    spec_owner(spec)
{
    // The base class has a spec pointer of its own beside the typed one of Eth, and both have to
    // name the same object.
    Device::spec = spec_ptr;
    host = manager;
    pd = pd_client;
    dev_api = api;
    devcmd_region = region_of("devcmd");
    cmb_region = region_of("eth_cmb");
    rareva_region = region_of("rareva");
    NIC_LOG_DEBUG("{}: eth device initializing", Name());
}

Eth::~Eth()
{
    NIC_LOG_INFO("{}: Destroying device", Name());
    // Command serving and the timers stop before the LIFs are deleted, so that neither can come
    // upon a LIF that is gone.
    DevcmdStop();
    if (loop != nullptr) {
        ev_timer_stop(loop, &stats_timer);
        ev_timer_stop(loop, &vf_stats_timer);
    }
    for (auto &[id, lif] : lif_map) {
        delete lif;
    }
    lif_map.clear();
}

void
Eth::DeviceInit (void)
{
    // The kinds are 0 for a host PF, 1 for a host VF and 2 for a device that is not on the host.
    // _CmdAccessCheck applies its VF restrictions to kind 1 alone.
    if (IsHostDev(spec->eth_type)) {
        function_kind = spec->vf ? 1 : 0;
    } else {
        function_kind = 2;
    }
    // A VF takes its trust from its attributes; every other device has it set to 1.
    trust = spec->vf ? vf_attrs.vf_trust : 1;
}

void
Eth::CreatePstate (void)
{
    dev_pstate = static_cast<ethdev_pstate_v1_s *>(
        pstate_record_create(host, Name(), sizeof(ethdev_pstate_v1_s)));
    dev_pstate->set_creation_values();
    NIC_LOG_INFO("{}: ethdev pstate created with version: {}", Name(), ETH_PSTATE_VERSION);
    strncpy(dev_pstate->name, Name(), sizeof(dev_pstate->name) - 1);
}

// Fills dev_resources, from which CreateLifs later copies the bases. Each failed allocation goes
// to device_fatal, and a spec value of zero skips the interrupts, the queue states or the cmb
// block.
void
Eth::AllocResources (void)
{
    eth_dev_res_t &res = dev_resources;

    sdk::sdk_ret_t ret = pd->lm_->alloc_id(&res.lif_base, spec->lif_count);
    if (ret != sdk::SDK_RET_OK) {
        device_fatal("{}: Failed to allocate {} lifs: {}", Name(), spec->lif_count, int(ret));
    }
    NIC_LOG_DEBUG("{}: lif_base {} lif_count {}", Name(), res.lif_base, spec->lif_count);

    // A negative answer is no interrupt base; handing it on would program
    // interrupts the device does not own. A device without interrupts asks
    // for none.
    if (spec->intr_count != 0) {
        int intr_base = pd->intr_alloc(spec->intr_count);
        if (intr_base < 0) {
            device_fatal("{}: Failed to allocate {} interrupts", Name(), spec->intr_count);
        }
        res.intr_base = uint32_t(intr_base);
    }
    NIC_LOG_DEBUG("{}: intr_base {} intr_count {}", Name(), res.intr_base, spec->intr_count);

    if (spec->eq_count != 0) {
        const uint64_t size = EqStatesSize();
        res.rx_eq_base = rareva_region->alloc_64B_aligned(size);
        res.tx_eq_base = rareva_region->alloc_64B_aligned(size);
        if (res.rx_eq_base == 0 || res.tx_eq_base == 0) {
            device_fatal("{}: Failed to allocate eq states", Name());
        }
    }

    // The page is zeroed before DevcmdRegMemMap maps it, so nothing an earlier user left there can
    // look like a command or a status.
    res.regs_mem_addr = devcmd_region->alloc_4k_aligned(VORTA_DEV_PAGE_SIZE);
    if (res.regs_mem_addr == 0 ||
        sdk::lib::pal_memset(res.regs_mem_addr, 0, VORTA_DEV_PAGE_SIZE, 0) != sdk::lib::PAL_RET_OK) {
        device_fatal("{}: Failed to allocate registers", Name());
    }
    DevcmdRegMemMap();

    if (spec->cmb_size != 0) {
        const uint32_t size = CmbMemSize();
        res.cmb_mem_size = size;
        res.cmb_mem_addr = cmb_region->alloc(size);
        if (res.cmb_mem_addr == 0) {
            device_fatal("{}: Failed to allocate cmb of {} bytes", Name(), size);
        }
        NIC_LOG_DEBUG("{}: cmb_mem_addr {:#x}, cmb_mem_size: {}", Name(), res.cmb_mem_addr,
                      res.cmb_mem_size);
    }
}

uint64_t
Eth::EqStatesSize (void) const
{
    // The size for one direction; AllocResources takes two such blocks, receive and transmit. Ten
    // queues need 10 * 16 = 160 bytes in each.
    return uint64_t(spec->eq_count) * EQ_STATE_BYTES;
}

uint32_t
Eth::CmbMemSize (void)
{
    // In 64 bits: a size that 32 bits cannot hold is refused, not wrapped.
    uint64_t size = uint64_t(spec->cmb_size) * CMB_UNIT_BYTES;
    // The largest cmb_size that passes is 511, giving 4286578688 bytes; 512 gives exactly 2^32,
    // one more than 32 bits can hold.
    if (size > UINT32_MAX) {
        device_fatal("{}: Invalid cmb bar size {}", Name(), size);
    }
    return uint32_t(size);
}

void
Eth::DevcmdRegMemMap (void)
{
    // This is an address in card memory, whereas regs and devcmd below are pointers into the
    // mapping of the same page. It needs regs_mem_addr to be set already.
    devcmd_mem_addr = dev_resources.regs_mem_addr + VORTA_DEV_CMD_REGS_OFFSET;
    NIC_LOG_DEBUG("{}: regs_mem_addr {:#x} devcmd_mem_addr {:#x}", Name(),
                  dev_resources.regs_mem_addr, devcmd_mem_addr);
    vorta_dev_regs *page = devcmd_page_map(Name(), dev_resources.regs_mem_addr);
    regs = &page->info;
    devcmd = &page->devcmd;
}

void
Eth::CreateLifs (sdk::platform::sysinit_mode_t mode)
{
    const eth_dev_res_t &dev = dev_resources;
    for (uint32_t index = 0; index < spec->lif_count; index++) {
        // LIF ids run on from the device's base: with lif_base 20 and three LIFs they are 20, 21
        // and 22. The interrupt, queue state and cmb bases are the device's own, the same for each
        // LIF, which gets its index beside them.
        auto res = std::make_unique<eth_lif_res_t>(eth_lif_res_t{
            index, uint64_t(dev.lif_base) + index, dev.intr_base, dev.rx_eq_base, dev.tx_eq_base,
            dev.cmb_mem_addr, dev.cmb_mem_size});
        // The LIF receives a plain pointer while lif_res takes the ownership below. Moving the
        // unique_ptr does not move the object, so the pointer stays good as long as the entry is
        // in lif_res.
        auto *lif = new EthLif(this, dev_api, spec, pd, res.get(), port, loop);
        lif_map[res->lif_id] = lif;
        switch (mode) {
        case sdk::platform::SYSINIT_MODE_GRACEFUL:
            lif->UpgradeGracefulInit();
            break;
        case sdk::platform::SYSINIT_MODE_HITLESS:
            lif->UpgradeHitlessInit();
            break;
        default:
            lif->Init();
            break;
        }
        lif_res.push_back(std::move(res));
    }
}

// With clear false the blocks are mapped but keep their contents; Init passes true for a new
// device. A zero address counts as a failed allocation and is not mapped.
void
Eth::AllocPortBlocks (bool clear)
{
    port_config_addr = rareva_region->alloc_64B_aligned(VORTA_PORT_CONFIG_SIZE);
    port_config = static_cast<uint8_t *>(
        port_config_addr ? map_block(port_config_addr, VORTA_PORT_CONFIG_SIZE, clear) : nullptr);
    if (port_config == nullptr) {
        device_fatal("{}: Failed to map lif config!", Name());
    }
    NIC_LOG_INFO("{}: port_config_addr {:#x}", Name(), port_config_addr);

    port_status_addr = rareva_region->alloc_64B_aligned(VORTA_PORT_STATUS_SIZE);
    port_status = static_cast<uint8_t *>(
        port_status_addr ? map_block(port_status_addr, VORTA_PORT_STATUS_SIZE, clear) : nullptr);
    if (port_status == nullptr) {
        device_fatal("{}: Failed to map lif status!", Name());
    }
    NIC_LOG_INFO("{}: port_status_addr {:#x}", Name(), port_status_addr);
}

// The order matters: the LIFs copy their bases from dev_resources, so AllocResources comes before
// CreateLifs, and the LIFs and port blocks are in place before DevcmdStart lets commands in.
void
Eth::Init (void)
{
    DeviceInit();
    CreatePstate();
    AllocResources();
    CreateLifs(sdk::platform::SYSINIT_MODE_DEFAULT);
    AllocPortBlocks(true);
    DevcmdRegInit();
    DevcmdInit();
    DevcmdStart();
    // Set only once commands are being served; the first argument is true only if the device was
    // given a dev_api.
    SetFwStatus(dev_api != nullptr, false);
    SubscribeAllEvents();
}

bool
Eth::IsHostLif (uint32_t id)
{
    return IsHostDev(spec->eth_type) && IsDevLif(id);
}
