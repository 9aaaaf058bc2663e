// The pass-through LIF's construction, its slot of card memory, its
// hardware LIF, VF initialisation and reset.
#include "rareva/kyv_lif.hpp"

#include <cstdio>
#include <cstring>

#include "common/device_fatal.hpp"
#include "eth/eth_lif_mac.hpp"
#include "kyv_db.hpp"
#include "kyv/kyv_utils.hpp"
#include "rareva/kyv_dev.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/indexer/indexer.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/devapi/devapi.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace {

// Takes a LIF from construction through initialisation and reset. Init fills lif_pstate and
// hal_lif_info, claims the slot id that fixes the LIF's addresses in the Tx and Rx regions, and
// registers the LIF with the HAL, or leaves that to a later HAL event if there is no dev_api yet.
// The first successful CmdInit maps the queue states and readies the pipeline; later ones stop the
// queues and clear the settings instead. Reset keeps the slot, the queue map and the EDMA buffer.
// The device calls take hal_lif_info while lif_pstate is the saved record, so values are copied
// between the two.
constexpr uint32_t DEFAULT_MTU = 1500;
constexpr uint32_t KYV_STATS_SIZE = 1024;
constexpr uint8_t RING_CAP_MIN = 7, RING_CAP_MAX = 10;
// Used when the caps read from card memory are unusable: 7 to 8 for Tx, 8 for both ends of Rx.
constexpr uint8_t TX_RING_CAP_LO = 7, TX_RING_CAP_HI = 8, RX_RING_CAP = 8;

struct region_s {
    uint64_t base;
    uint64_t size;
};

region_s
region (const char *name)
{
    region_s r = {sdk::asic::asic_get_mem_addr(name), sdk::asic::asic_get_mem_size(name)};
    // A region that is absent or empty fails here, before an address computed from it can be used.
    SDK_ASSERT(r.base != 0 && r.base != UINT64_MAX && r.size != 0);
    return r;
}

bool
cap_in_range (uint8_t cap)
{
    return cap >= RING_CAP_MIN && cap <= RING_CAP_MAX;
}

}    // namespace

// Shared by all KyvLif objects of the process, so at most KYV_RES_SLOTS LIFs can hold a slot at
// once.
sdk::lib::indexer *KyvLif::kyv_res_allocator = sdk::lib::indexer::factory(KYV_RES_SLOTS, true,
                                                                            false);

KyvLif::KyvLif (KyvDev *kyv_dev, sdk::platform::devapi *api, const void *dev_spec,
                PdClient *pd_client, eth_lif_res_t *lif_res, rareva::Port *uplink)
    : dev(kyv_dev), pd(pd_client), dev_api(api), res(lif_res),
      spec(static_cast<const eth_devspec *>(dev_spec)), port(uplink)
{
    // A null result is tolerated here; CmdInitFirst treats it as a failed allocation.
    rareva_mem = sdk::lib::mem_allocator::get_region("rareva");
    NIC_LOG_INFO("{}: dev_api: {}, dev: {}", spec->name, static_cast<void *>(dev_api),
                 static_cast<void *>(dev));
}

KyvLif::~KyvLif()
{
    // An id of KYV_RES_SLOTS means no slot is held, as after LifReleaseResource, so the slot is
    // not freed twice.
    if (kyv_resource_id < KYV_RES_SLOTS) {
        kyv_res_allocator->free(kyv_resource_id);
    }
    if (edma_buf != nullptr) {
        sdk::lib::pal_mem_unmap(edma_buf);
        rareva_mem->free(edma_buf_addr);
    }
}

void
KyvLif::Init (void)
{
    NIC_LOG_INFO("{}: Lif Init", spec->name);
    memset(&lif_pstate, 0, sizeof(lif_pstate));
    lif_pstate.set_creation_values();
    NIC_LOG_INFO("{}: lif pstate created with  version: {}", spec->name,
                 uint32_t(lif_pstate.version));
    lif_pstate.state = LIF_STATE_CREATING;
    lif_pstate.provider_admin_state = LIF_ADMIN_STATE_UP;
    lif_pstate.admin_state = LIF_ADMIN_STATE_DOWN;
    lif_pstate.port_status = VORTA_PORT_OPER_STATUS_DOWN;
    snprintf(lif_pstate.name, sizeof(lif_pstate.name), "%s", spec->name.c_str());

    // Filled after lif_pstate, since the name and the scheduler fields are copied from it.
    memset(&hal_lif_info, 0, sizeof(hal_lif_info));
    memcpy(hal_lif_info.name, lif_pstate.name, sizeof(lif_pstate.name));
    hal_lif_info.lif_id = res->lif_id;
    hal_lif_info.type = KYV_LIF_TYPE;
    hal_lif_info.is_vf = spec->vf;
    hal_lif_info.enable_rdma = spec->enable_rdma;
    hal_lif_info.pinned_uplink_port_num = spec->uplink_port_num;
    hal_lif_info.tx_sched_table_offset = lif_pstate.tx_sched_table_offset;
    hal_lif_info.tx_sched_num_table_entries = lif_pstate.tx_sched_num_table_entries;
    hal_lif_info.tx_sched_qgrp_offset = lif_pstate.tx_sched_qgrp_offset;
    hal_lif_info.tx_sched_qgrp_num_entries = lif_pstate.tx_sched_qgrp_num_entries;

    // The order matters from here on: the slot provides kyv_rx_stats_base, which LifStatsInit
    // clears through, and QinfoInit fills the queue_info that Create passes to the HAL.
    LifAcquireResource();
    QinfoInit();
    uint8_t mac[6];
    mac_to_bytes(spec->mac_addr, mac);
    NIC_LOG_INFO("{}: created lif_id {} mac {} uplink {}", Name(), HwLifId(), mac_bytes_text(mac),
                 spec->uplink_port_num);
    LifStatsInit(true);
    ClearActiveCounts();
    // Without a dev_api only the record is saved; HalEventHandler calls Create once the HAL is up.
    if (dev_api != nullptr) {
        Create();
    } else {
        UpdateLifPersistentDB();
    }
}

void
KyvLif::ClearActiveCounts (void)
{
    num_active_txq = num_active_rxq = num_intrs = 0;
    stats_buf_size = status_buf_size = 0;
    dma_stats_iova = dma_status_iova = 0;
}

void
KyvLif::LifAcquireResource (void)
{
    // An initialised LIF keeps its slot; taking another would move its addresses away from the
    // queues already set up there.
    if (init_done) {
        SDK_ASSERT(kyv_resource_id < KYV_RES_SLOTS);
        return;
    }
    uint32_t id = 0;
    SDK_ASSERT(kyv_res_allocator->alloc(&id, true, 1) == sdk::SDK_RET_OK);
    kyv_resource_id = uint16_t(id);
    NIC_LOG_INFO("{}: KYV lif {} acquire resource id {}", Name(), HwLifId(), id);

    const region_s tx = region("kyv_tx_region");
    // The slots, the database and the ring-cap word lie in the Tx region.
    SDK_ASSERT(tx.size > KYV_RING_CAP_OFFSET);
    kyv_db_init(tx.base);
    // Each kind of state is an array indexed by slot id: slot 2 of the SOP queues starts two
    // KYV_TX_SOP_SLOT past KYV_TX_SOP_OFFSET. An id is held by one LIF at a time, so two LIFs do
    // not share an element.
    kyv_tx_sop_queue_base = tx.base + KYV_TX_SOP_OFFSET + id * KYV_TX_SOP_SLOT;
    kyv_tx_pref_queue_base = tx.base + KYV_TX_PREF_OFFSET + id * KYV_TX_PREF_SLOT;
    kyv_tx_tso_hdr_buf_base = tx.base + KYV_TX_TSO_OFFSET + id * KYV_TX_TSO_SLOT;
    kyv_tx_cq_state_base = tx.base + KYV_TX_CQ_OFFSET + id * KYV_TX_CQ_SLOT;
    kyv_tx_stats_base = tx.base + KYV_TX_STATS_OFFSET + id * KYV_TX_STATS_SLOT;
    NIC_LOG_INFO("{}: kyv_tx_sop_queue_base: {}", Name(), kyv_tx_sop_queue_base);
    NIC_LOG_INFO("{}: kyv_tx_pref_queue_base: {}", Name(), kyv_tx_pref_queue_base);
    NIC_LOG_INFO("{}: kyv_tx_tso_hdr_buf_base: {}", Name(), kyv_tx_tso_hdr_buf_base);
    NIC_LOG_INFO("{}: kyv_tx_cq_state_base: {}", Name(), kyv_tx_cq_state_base);
    NIC_LOG_INFO("{}: kyv_tx_stats_base: {}", Name(), kyv_tx_stats_base);

    const region_s rx = region("kyv_rx_region");
    SDK_ASSERT(rx.size >= KYV_RX_REGION_MIN);
    kyv_rx_sop_queue_base = rx.base + KYV_RX_SOP_OFFSET + id * KYV_RX_SOP_SLOT;
    kyv_rx_pref_queue_base = rx.base + KYV_RX_PREF_OFFSET + id * KYV_RX_PREF_SLOT;
    kyv_rx_stats_base = rx.base + KYV_RX_STATS_OFFSET + id * KYV_RX_STATS_SLOT;
    NIC_LOG_INFO("{}: kyv_rx_sop_queue_base: {}", Name(), kyv_rx_sop_queue_base);
    NIC_LOG_INFO("{}: kyv_rx_pref_queue_base: {}", Name(), kyv_rx_pref_queue_base);
    NIC_LOG_INFO("{}: kyv_rx_stats_base: {}", Name(), kyv_rx_stats_base);
}

void
KyvLif::LifReleaseResource (void)
{
    if (!init_done || kyv_resource_id >= KYV_RES_SLOTS) {
        return;
    }
    SDK_ASSERT(kyv_res_allocator->free(kyv_resource_id) == sdk::SDK_RET_OK);
    kyv_tx_sop_queue_base = kyv_tx_pref_queue_base = kyv_tx_tso_hdr_buf_base = 0;
    kyv_tx_cq_state_base = kyv_tx_stats_base = 0;
    kyv_rx_sop_queue_base = kyv_rx_pref_queue_base = kyv_rx_stats_base = 0;
    // Marks the slot as given up, which stops a second call and the destructor from freeing it
    // again.
    kyv_resource_id = KYV_RES_SLOTS;
}

void
KyvLif::QinfoInit (void)
{
    // Types 0, 1 and 4 to 6 hold 16 queue states of 64 bytes; 2 and 3 are
    // sized but hold none; 7 is unused.
    static const uint32_t entries[sdk::platform::LIF_NUM_QTYPES] = {4, 4, 0, 0, 4, 4, 4, 0};
    // The entries values are exponents of two, so 4 means 16 states. The finished table is copied
    // whole into hal_lif_info, so this has to run before lif_create and program_qstate use that
    // struct.
    for (uint32_t t = 0; t < sdk::platform::LIF_NUM_QTYPES; t++) {
        qinfo[t] = {};
        qinfo[t].type = t;
        qinfo[t].size = t == 7 ? 0 : 1;
        qinfo[t].entries = entries[t];
    }
    memcpy(hal_lif_info.queue_info, qinfo, sizeof(qinfo));
}

void
KyvLif::LifStatsInit (bool clear)
{
    uint64_t start = pd->mp_->start_addr("lif_stats");
    if (start == 0 || start == sdk::platform::utils::INVALID_MEM_ADDRESS) {
        device_fatal("{}: Failed to locate stats region", Name());
    }
    // Each LIF has 1024 bytes, placed by hardware LIF id: LIF 3 starts 3072 bytes into the region.
    lif_stats_addr = start + uint64_t(HwLifId()) * KYV_STATS_SIZE;
    NIC_LOG_INFO("{}: lif_stats_addr: {:#x}", Name(), lif_stats_addr);
    if (clear) {
        LifStatsClear();
    }
    NIC_LOG_INFO("{} init lif_stats_addr: {:#x}", Name(), lif_stats_addr);
}

void
KyvLif::LifStatsClear (void)
{
    if (lif_stats_addr == 0) {
        return;
    }
    // The Rx counters lie in the LIF's slot and are cleared for the spec's full rxq_count, not
    // just the active queues. In each area the memory is zeroed first and the caches are
    // invalidated afterwards, so that the next read fetches the zeros and not old counts.
    const uint64_t rx_stats_size = uint64_t(spec->rxq_count) * KYV_RX_STATS_Q;
    sdk::lib::pal_memset(lif_stats_addr, 0, KYV_STATS_SIZE, 0);
    sdk::asic::pd::asicpd_p4plus_invalidate_cache(lif_stats_addr, KYV_STATS_SIZE,
                                                  sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL);
    if (rx_stats_size != 0) {
        sdk::lib::pal_memset(kyv_rx_stats_base, 0, rx_stats_size, 0);
        sdk::asic::pd::asicpd_p4plus_invalidate_cache(kyv_rx_stats_base, uint32_t(rx_stats_size),
                                                      sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL);
    }
    sdk::asic::pd::asicpd_p4_invalidate_cache(lif_stats_addr, KYV_STATS_SIZE,
                                              P4PD_TABLE_CACHE_INGRESS);
    sdk::asic::pd::asicpd_p4_invalidate_cache(lif_stats_addr, KYV_STATS_SIZE,
                                              P4PD_TABLE_CACHE_EGRESS);
}

void
KyvLif::HalEventHandler (bool status)
{
    // While the HAL is down the pointer is dropped, which makes CmdInit answer EAGAIN and Reset
    // skip its device calls. SetHalClient has to supply it again before an up event, or Create
    // just logs an error.
    if (!status) {
        dev_api = nullptr;
        return;
    }
    NIC_LOG_INFO("{}: Get Hal event, status {}", Name(), status);
    Create();
}

void
KyvLif::Create (void)
{
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", Name());
        return;
    }
    hal_lif_info.lif_state = ConvertKyvLifStateToLifState(lif_pstate.state);
    if (dev_api->lif_create(&hal_lif_info) != sdk::SDK_RET_OK) {
        UpdateLifPersistentDB();
        NIC_LOG_ERR("{}: Failed to create LIF", Name());
        return;
    }
    // Create also runs when the HAL comes back, and an initialised LIF must not fall back to
    // CREATED then.
    if (!IsLifInitialized()) {
        lif_pstate.state = LIF_STATE_CREATED;
    }
    UpdateLifPersistentDB();
    NIC_LOG_INFO("{}: Created", Name());
}

void
KyvLif::ReadRingCaps (void)
{
    const region_s tx = region("kyv_tx_region");
    uint8_t caps[4] = {};
    sdk::lib::pal_mem_rd(tx.base + KYV_RING_CAP_OFFSET, caps, sizeof(caps), 0);
    tx_ring_cap_lo = caps[0];
    tx_ring_cap_hi = caps[1];
    rx_ring_cap_lo = caps[2];
    rx_ring_cap_hi = caps[3];
    // Each pair is replaced as a whole. Bytes 8, 9, 8, 8 are kept as they are; 9, 8, 8, 9 give Tx
    // 7 to 8, because the low cap exceeds the high one, and Rx 8, because its two caps differ.
    if (!cap_in_range(tx_ring_cap_lo) || !cap_in_range(tx_ring_cap_hi) ||
        tx_ring_cap_lo > tx_ring_cap_hi) {
        tx_ring_cap_lo = TX_RING_CAP_LO;
        tx_ring_cap_hi = TX_RING_CAP_HI;
    }
    if (!cap_in_range(rx_ring_cap_lo) || rx_ring_cap_hi != rx_ring_cap_lo) {
        rx_ring_cap_lo = rx_ring_cap_hi = RX_RING_CAP;
    }
}

// What only the first initialisation does: the queue-state map, the
// pipeline's LIF, the classes of service and the EDMA buffer.
status_code_t
KyvLif::CmdInitFirst (void)
{
    // A first initialisation that failed later has its map already.
    if (!qstate_mapped) {
        if (pd->program_qstate(qinfo, &hal_lif_info, 0) != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("{}: Failed to program qstate", Name());
            return VORTA_RC_ERROR;
        }
        qstate_mapped = true;
    }
    // Copied on a retry too, since hal_lif_info still holds the address and size of the map made
    // earlier.
    lif_pstate.qstate_mem_address = hal_lif_info.qstate_mem_address;
    lif_pstate.qstate_mem_size = uint32_t(hal_lif_info.qstate_mem_size);
    hal_lif_info.lif_state = ConvertKyvLifStateToLifState(lif_pstate.state);
    if (dev_api->lif_init(&hal_lif_info) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to init LIF", Name());
        return VORTA_RC_ERROR;
    }
    // The scheduler ranges as they stand after lif_init go into the saved record.
    lif_pstate.tx_sched_table_offset = hal_lif_info.tx_sched_table_offset;
    lif_pstate.tx_sched_num_table_entries = hal_lif_info.tx_sched_num_table_entries;
    lif_pstate.tx_sched_qgrp_offset = hal_lif_info.tx_sched_qgrp_offset;
    lif_pstate.tx_sched_qgrp_num_entries = hal_lif_info.tx_sched_qgrp_num_entries;
    cosA = cosB = 0;
    dev_api->qos_get_txtc_cos(spec->qos_group, spec->uplink_port_num, &cosB);

    // The last step, so a retry after running out of memory repeats lif_init but not the
    // queue-state map.
    if (edma_buf == nullptr) {
        edma_buf_addr = rareva_mem ? rareva_mem->alloc_64B_aligned(KYV_EDMA_BUF_SIZE) : 0;
        if (edma_buf_addr == 0) {
            NIC_LOG_ERR("{}: Failed to allocate edma buffer!", Name());
            return VORTA_RC_ENOMEM;
        }
        edma_buf = static_cast<uint8_t *>(
            sdk::lib::pal_mem_map(edma_buf_addr, KYV_EDMA_BUF_SIZE, 0));
        if (edma_buf == nullptr) {
            NIC_LOG_ERR("{}: Failed to map edma buffer", Name());
            // The destructor frees only a mapped buffer, so memory that could not be mapped has to
            // be given back here.
            rareva_mem->free(edma_buf_addr);
            edma_buf_addr = 0;
            return VORTA_RC_ENOMEM;
        }
    }
    return VORTA_RC_SUCCESS;
}

// A failed initialisation puts the LIF back in the state it started from,
// so that the VF can be initialised again (a LIF left INITING would refuse
// every later VF_INIT, and no reset would touch it).
status_code_t
KyvLif::CmdInit (void)
{
    NIC_LOG_DEBUG("{}: LIF_INIT", Name());
    // Refused before the state changes, so the command can simply be sent again once there is a
    // client.
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", Name());
        return VORTA_RC_EAGAIN;
    }
    const uint32_t start_state = lif_pstate.state;
    lif_pstate.state = LIF_STATE_INITING;
    if (!init_done) {
        status_code_t status = CmdInitFirst();
        if (status != VORTA_RC_SUCCESS) {
            lif_pstate.state = start_state;
            return status;
        }
    } else {
        ResetRSS();
        for (uint8_t t : {KYV_QTYPE_RX_PREF, KYV_QTYPE_TX_PREF, KYV_QTYPE_RX_PKT,
                          KYV_QTYPE_TX_PKT}) {
            ResetQueues(t);
        }
        // Set only after all four types are stopped, because ResetQueues no longer clears
        // doorbells once it is true.
        queues_stopped = true;
    }
    num_active_txq = num_active_rxq = num_intrs = 0;
    ReadRingCaps();
    lif_pstate.active_q_cnt = 0;
    lif_pstate.mtu = DEFAULT_MTU;
    LifStatsClear();
    // From now on CmdInit takes the branch for a repeated initialisation, and LifAcquireResource
    // keeps the slot.
    init_done = true;
    lif_pstate.state = LIF_STATE_INIT;
    lif_pstate.admin_state = LIF_ADMIN_STATE_UP;
    UpdateHalLifAdminStatus(sdk::types::LIF_STATE_UP);
    dev->SetLifActive(true);
    return VORTA_RC_SUCCESS;
}

status_code_t
KyvLif::Reset (void)
{
    // A LIF that is not initialised has nothing to undo, and that counts as success.
    if (!IsLifInitialized()) {
        return VORTA_RC_SUCCESS;
    }
    lif_pstate.state = LIF_STATE_RESETTING;
    UpdateHalLifAdminStatus(sdk::types::LIF_STATE_DOWN);
    // With no HAL client these calls are skipped, but the queues, interrupts and records below are
    // still reset.
    if (dev_api != nullptr) {
        dev_api->lif_upd_name(HwLifId(), spec->name);
        dev_api->lif_reset(HwLifId());
    }
    ResetRSS();
    for (uint8_t t : {KYV_QTYPE_RX_PREF, KYV_QTYPE_RX_PKT, KYV_QTYPE_TX_PKT, KYV_QTYPE_TX_PREF}) {
        ResetQueues(t);
    }
    queues_stopped = true;
    ResetIntrState();
    ClearActiveCounts();
    LifStatsClear();
    lif_pstate.active_q_cnt = 0;
    lif_pstate.state = LIF_STATE_RESET;
    lif_pstate.admin_state = LIF_ADMIN_STATE_DOWN;
    lif_pstate.port_status = VORTA_PORT_OPER_STATUS_DOWN;
    dev->SetLifActive(false);
    // Saved once all fields have their final values, so the stored record says RESET and not
    // RESETTING.
    UpdateLifPersistentDB();
    NIC_LOG_INFO("{}: Reset lif {} successfully", Name(), HwLifId());
    return VORTA_RC_SUCCESS;
}

uint64_t
KyvLif::QstateAddr (uint8_t qtype, uint8_t qid) const
{
    // A zero or negative result becomes 0, the one value QstateBytes has to check for.
    int64_t addr = pd->lm_->get_lif_qstate_addr(HwLifId(), qtype, qid);
    return addr > 0 ? uint64_t(addr) : 0;
}
