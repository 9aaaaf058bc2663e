// The pass-through VF devices: one per VF of a PF whose VFs are of the
// pass-through kind, each with one LIF.
#include "rareva/kyv_dev.hpp"

#include <cstdio>
#include <cstring>

#include "common/device_fatal.hpp"
#include "eth/eth_pstate.hpp"
#include "kyv/kyv_utils.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/kyv_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/port.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

namespace {

// Builds one device per VF from the PF's spec entry and puts a single LIF behind it. The factory
// checks the entry, copies it for each VF and calls Init, which has to come before commands and
// resets because it creates dev_pstate, reserves the LIF and interrupt ids and then builds the
// LIF. After that, commands, HAL events, resets and quiesce checks are passed on to the LIF, and
// the LIF reports back through SetLifActive. The count this keeps in dev_pstate decides whether
// the device is taken to be in reset.
constexpr uint32_t KYV_OPCODE_BYTE = 8;

// The VF's entry: the PF's, with the VF's counts and no MAC or RDMA.
eth_devspec *
child_spec (const eth_devspec &pf, uint32_t index)
{
    // Fields not overwritten below, such as the uplink port, are inherited from the PF. With a PF
    // named eth0, index 2 gives the name eth0_kyv_2. The copy is heap-allocated and passes to the
    // KyvDev built from it, which keeps it in spec_owner.
    auto *child = new eth_devspec(pf);
    child->name = pf.name + "_kyv_" + std::to_string(index);
    child->vf = 1;
    child->kyv_vf = 1;
    child->lif_count = pf.vf_lif_count;
    child->rxq_count = pf.vf_rxq_count;
    child->txq_count = pf.vf_txq_count;
    child->eq_count = 0;
    child->adminq_count = 0;
    child->intr_count = pf.vf_intr_count;
    child->mac_addr = 0;
    child->enable_rdma = 0;
    child->cmb_size = pf.vf_cmb_size;
    return child;
}

// A pass-through LIF has one LIF and tables of KYV_MAX_QUEUES queues and
// interrupts: an entry asking for more could never be served.
bool
vf_entry_fits (const eth_devspec &pf)
{
    if (pf.vf_lif_count != 1) {
        NIC_LOG_ERR("{}: pass-through VFs need exactly 1 lif, the entry has {}", pf.name,
                    pf.vf_lif_count);
        return false;
    }
    if (pf.vf_txq_count > KYV_MAX_QUEUES || pf.vf_rxq_count > KYV_MAX_QUEUES ||
        pf.vf_intr_count > KYV_MAX_QUEUES) {
        NIC_LOG_ERR("{}: pass-through VFs have at most {} queues and interrupts each, the "
                    "entry has txq {} rxq {} intr {}",
                    pf.name, KYV_MAX_QUEUES, pf.vf_txq_count, pf.vf_rxq_count,
                    pf.vf_intr_count);
        return false;
    }
    return true;
}

}    // namespace

std::vector<KyvDev *>
KyvDev::factory (sdk::platform::devapi *dev_api, void *spec_ptr, PdClient *pd, Eth *pf)
{
    const auto *pf_spec = static_cast<const eth_devspec *>(spec_ptr);
    rareva::Port *port = rareva::Port::GetPortByNo(pf_spec->uplink_port_num);
    std::vector<KyvDev *> devs;
    NIC_LOG_DEBUG("{}: num_vfs: {}", pf_spec->name, pf_spec->pcie_total_vfs);
    // The entry is checked only if there are VFs to build, so a PF without VFs is not refused over
    // its VF counts. A refused entry gives an empty list, just as having no VFs does; the error
    // log tells the two apart.
    if (pf_spec->pcie_total_vfs != 0 && !vf_entry_fits(*pf_spec)) {
        return devs;
    }
    for (uint32_t i = 0; i < pf_spec->pcie_total_vfs; i++) {
        auto *dev = new KyvDev(dev_api, child_spec(*pf_spec, i), pd, port, pf, uint16_t(i));
        dev->Init();
        devs.push_back(dev);
    }
    return devs;
}

KyvDev::KyvDev (sdk::platform::devapi *api, void *spec_ptr, PdClient *pd_client,
                rareva::Port *uplink, Eth *pf, uint16_t index)
    : spec(static_cast<eth_devspec *>(spec_ptr)), spec_owner(spec), port(uplink), pf_dev(pf),
      vf_index(index)
{
    // Device::spec is an untyped pointer hidden by this class's own typed spec, so both are set to
    // the same entry.
    Device::spec = spec_ptr;
    pd = pd_client;
    dev_api = api;
    NIC_LOG_DEBUG("{}: KyvDev device with vf_index {} initializing", Name(), vf_index);
}

// The LIF's queue states stay in card memory; the LIF object goes with the
// device.
KyvDev::~KyvDev()
{
    NIC_LOG_INFO("{}: Destroying device", Name());
    if (!IsDevReset()) {
        NIC_LOG_ERR("{}: Device not in RESET state during destroy", Name());
    }
    // The subscribed callback captures this, so it is disconnected before the members go. A device
    // that is still active is logged above and torn down all the same.
    UnsubscribeEvents(KYV_HAL_EVENTS);
}

void
KyvDev::Init (void)
{
    dev_pstate = std::make_unique<ethdev_pstate_v1_s>();
    memset(dev_pstate.get(), 0, sizeof(*dev_pstate));
    dev_pstate->version = ETH_PSTATE_VERSION;
    NIC_LOG_INFO("{}: kyvdev pstate created with version: {}", Name(),
                 uint32_t(dev_pstate->version));
    snprintf(dev_pstate->name, sizeof(dev_pstate->name), "%s", Name());

    sdk::sdk_ret_t ret = pd->lm_->alloc_id(&lif_base, spec->lif_count);
    if (ret != sdk::SDK_RET_OK) {
        device_fatal("{}: Failed to allocate {} lifs: {}", Name(), spec->lif_count, int(ret));
    }
    NIC_LOG_DEBUG("{}: lif_base {} lif_count {}", Name(), lif_base, spec->lif_count);

    // intr_alloc reports failure as a negative number, so the result stays signed until it has
    // been checked.
    const int intr = pd->intr_alloc(spec->intr_count);
    if (intr < 0) {
        device_fatal("{}: Failed to allocate {} interrupts: {}", Name(), spec->intr_count, intr);
    }
    intr_base = uint32_t(intr);
    NIC_LOG_DEBUG("{}: intr_base {} intr_count {}", Name(), intr_base, spec->intr_count);
    NIC_LOG_INFO("{}: lif_base: {}, intr_base: {}", Name(), lif_base, intr_base);
    dev_res.lif_base = lif_base;
    dev_res.intr_base = intr_base;

    CreateLif();
    // Subscribed last, so that an event arriving at once finds the LIF built.
    SubscribeEvents(KYV_HAL_EVENTS);
}

void
KyvDev::CreateLif (void)
{
    // The LIF keeps a pointer to lif_res, not a copy, so the struct is a member of the device and
    // is filled before the LIF is built.
    lif_res = {};
    lif_res.lif_id = lif_base;
    lif_res.intr_base = intr_base;
    lif_owner = std::make_unique<KyvLif>(this, dev_api, spec, pd, &lif_res, port);
    lif = lif_owner.get();
    // The LIF's host copies go through the PF's first LIF's EDMA queue.
    lif->pf_lif = pf_dev ? pf_dev->GetLifByIndex(0) : nullptr;
    lif->Init();
}

status_code_t
KyvDev::CmdHandler (void *req, void *req_data, void *resp, void *resp_data)
{
    if (!kyv_get_supported() || lif == nullptr) {
        return VORTA_RC_ENOSUPP;
    }
    return lif->CmdHandler(req, req_data, resp, resp_data);
}

bool
KyvDev::PrintCmdLog (void *req)
{
    // The request must be at least nine bytes long. The statistics query is the one opcode for
    // which this returns false.
    return static_cast<const uint8_t *>(req)[KYV_OPCODE_BYTE] !=
           KYV_CMD_VF_GET_Q_STATS_AND_STATUS;
}

void
KyvDev::SetHalClient (sdk::platform::devapi *api)
{
    // The device and its LIF hold separate copies of the pointer, so both are replaced. An up
    // event makes the LIF use its copy in Create, so the client has to be set before that event.
    dev_api = api;
    if (lif != nullptr) {
        lif->SetHalClient(api);
    }
}

void
KyvDev::HalEventHandler (bool status)
{
    if (lif != nullptr) {
        lif->HalEventHandler(status);
    }
}

void
KyvDev::SetLifActive (bool active)
{
    if (lif != nullptr) {
        dev_pstate->active_lif_set_count = active ? 1 : 0;
    }
}

uint16_t
KyvDev::ActiveLifCount (void) const
{
    return dev_pstate ? dev_pstate->active_lif_set_count : 0;
}

int
KyvDev::Reset (void)
{
    if (lif != nullptr) {
        lif->Reset();
    }
    // The LIF's own Reset clears the count through SetLifActive, but it returns early for a LIF
    // that is not initialised; clearing it here covers that case too.
    dev_pstate->active_lif_set_count = 0;
    NIC_LOG_DEBUG("{}: active_lif_cnt: {}", Name(), ActiveLifCount());
    return 0;
}

bool
KyvDev::IsDevReset (void)
{
    if (ActiveLifCount() == 0) {
        NIC_LOG_DEBUG("{}: Device is in reset state!", Name());
        return true;
    }
    NIC_LOG_DEBUG("{}: Device is not in reset state yet! active_lif_cnt: {}", Name(),
                  ActiveLifCount());
    return false;
}

bool
KyvDev::IsDevQuiesced (void)
{
    if (lif != nullptr) {
        return lif->IsLifQuiesced();
    }
    NIC_LOG_DEBUG("{}: Device is Quiesced", Name());
    return true;
}

void
KyvDev::PcieResetEventHandler (uint32_t reset_type)
{
    static const char *const names[] = {nullptr, "BUS Reset", "FLR Reset", "VF Reset"};
    // Types 1 to 3 index the table and differ only in the logged name; 0 and values from 4 up are
    // refused before the lookup.
    if (reset_type == 0 || reset_type >= sizeof(names) / sizeof(names[0])) {
        NIC_LOG_ERR("{}: received invalid reset type {}", Name(), reset_type);
        return;
    }
    NIC_LOG_INFO("{}: received {}", Name(), names[reset_type]);
    if (Reset() != 0) {
        NIC_LOG_ERR("{}: {} failed", Name(), names[reset_type]);
    }
}

void
KyvDev::SubscribeEvents (uint32_t type)
{
    if (type != KYV_HAL_EVENTS) {
        NIC_LOG_WARN("{}: Unknown event type {}", Name(), type);
        return;
    }
    // Dropping an existing connection first keeps a second call from leaving two handlers
    // attached.
    hal_event_conn.disconnect();
    hal_event_conn =
        DeviceManager::SubscribeHalEvent([this](bool status) { HalEventHandler(status); });
    NIC_LOG_INFO("{}: Subscribed to HAL events", Name());
}

void
KyvDev::UnsubscribeEvents (uint32_t type)
{
    if (type != KYV_HAL_EVENTS) {
        NIC_LOG_WARN("{}: Unknown event type {}", Name(), type);
        return;
    }
    hal_event_conn.disconnect();
}

void
KyvDev::GetEthDevInfo (EthDevInfo *info)
{
    // These point to data the device owns, so they are valid only for as long as it lives.
    info->eth_res = &dev_res;
    info->eth_spec = spec;
    info->vf_attrs = &vf_attrs;
}
