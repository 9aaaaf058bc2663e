// An Ethernet LIF's construction, its normal start and the creation of its
// hardware LIF.
#include "rareva/eth_lif.hpp"

#include <cstdio>
#include <cstring>

#include "adminq/adminq.hpp"
#include "common/pstate_record.hpp"
#include "edmaq/edmaq.hpp"
#include "eth_lif_mac.hpp"
#include "notifyq/notifyq.hpp"
#include "rareva/device_host.hpp"
#include "rareva/logger.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/indexer/indexer.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/platform/devapi/devapi.hpp"

namespace {

constexpr double STATS_TIMER_REPEAT = 0.1;         // seconds
constexpr double SCHED_EVAL_TIMER_REPEAT = 0.02;   // seconds
constexpr size_t PSTATE_NAME_MAX = 255;

}    // namespace

// One filter allocator serves all the LIFs of the process, so ETHLIF_MAX_FILTERS is a limit they
// share.
sdk::lib::indexer *EthLif::fltr_allocator = sdk::lib::indexer::factory(ETHLIF_MAX_FILTERS);

// Sets up the object without touching the LIF's record or the hardware, which Init does. The
// untyped spec must point to an eth_devspec; the pointer is kept, so the spec has to outlive the
// LIF.
EthLif::EthLif (Eth *dev, sdk::platform::devapi *dev_api, const void *spec, PdClient *pd,
                eth_lif_res_t *res, rareva::Port *port, struct ev_loop *loop)
    : loop(loop), dev(dev), pd(pd), dev_api(dev_api), res(res),
      spec(static_cast<const eth_devspec *>(spec)), port(port)
{
    // The timers are given their callbacks and periods here but are not started.
    ev_timer_init(&stats_timer, EthLif::StatsUpdate, 0.0, STATS_TIMER_REPEAT);
    stats_timer.data = this;
    ev_timer_init(&sched_eval_timer, EthLif::SchedBulkEvalHandler, 0.0, SCHED_EVAL_TIMER_REPEAT);
    sched_eval_timer.data = this;

    devcmd_region = sdk::lib::mem_allocator::get_region("devcmd");
    SDK_ASSERT(this->devcmd_region);
    rareva_region = sdk::lib::mem_allocator::get_region("rareva");
    SDK_ASSERT(this->rareva_region);
    // Unlike the two regions above, this one is not asserted, so the pointer can be null and users
    // have to allow for that.
    eth_dcache_region = sdk::lib::mem_allocator::get_region("eth_dcache");
}

// The card memory and the record stay for the next process; the queue
// objects are this process's own.
EthLif::~EthLif()
{
    NIC_LOG_INFO("{}: Destroying EthLif", spec->name);
    // Events and timers are cut off before the queues are deleted, because their callbacks carry
    // this object and could otherwise run on freed queues.
    UnsubscribeEvents(ETHLIF_LIF_EVENTS);
    ev_timer_stop(loop, &stats_timer);
    ev_timer_stop(loop, &sched_eval_timer);
    delete adminq;
    delete notify_q;
    edma_q::destroy(edmaq);
    edma_q::destroy(edmaq_async);
}

// Builds the record and card blocks, then creates the hardware LIF if the device API is already
// there. If it is not, creation waits for HalEventHandler.
void
EthLif::Init (void)
{
    NIC_LOG_INFO("{}: Lif Init", spec->name);
    StartWithNewRecord(false);
    if (dev_api != nullptr) {
        Create();
    }
    SubscribeEvents(ETHLIF_LIF_EVENTS);
}

// A fresh record; after a graceful upgrade the card blocks and queues the
// last process left are kept as they are.
void
EthLif::StartWithNewRecord (bool upgrade)
{
    // The record comes first because the steps below read it; HalLifInfoInit takes the name and
    // the scheduler offsets from it.
    CreatePstate(upgrade);
    lif_pstate->state = LIF_STATE_CREATING;
    lif_pstate->provider_admin_state = LIF_ADMIN_STATE_UP;
    lif_pstate->port_status = VORTA_PORT_OPER_STATUS_DOWN;
    snprintf(lif_pstate->name, sizeof(lif_pstate->name), "%s", spec->name.c_str());

    HalLifInfoInit();
    QinfoInit();
    LogCreated();

    // After an upgrade nothing is cleared, so the statistics, the status block and the queues
    // carry on from the last process.
    const bool clear = !upgrade;
    LifStatsInit(clear);
    LifHwstampInit();
    AddLifMetrics();
    LifConfigStatusMem(clear);
    LifConfigInit();
    // A LIF without its service queues still serves the command page.
    LifQInit(clear);
}

void
EthLif::LogCreated (void)
{
    uint8_t mac[6];
    mac_to_bytes(spec->mac_addr, mac);
    NIC_LOG_INFO("{}: created lif_id {} mac {} uplink {}", spec->name, res->lif_id,
                 mac_bytes_text(mac), spec->uplink_port_num);
}

// Joins the device name and the LIF id, so that eth0 with LIF 12 gives eth0_12. Changing the
// format changes the key under which the record is stored.
std::string
EthLif::PstateName (void) const
{
    char name[PSTATE_NAME_MAX + 1];
    snprintf(name, sizeof(name), "%s_%lu", spec->name.c_str(), (unsigned long)res->lif_id);
    return name;
}

void
EthLif::CreatePstate (bool upgrade)
{
    pstate_store = current_store(Host());
    lif_pstate = static_cast<ethlif_pstate_v1_s *>(
        pstate_record_create(Host(), PstateName(), sizeof(ethlif_pstate_v1_s)));
    lif_pstate->set_creation_values();
    if (upgrade) {
        NIC_LOG_INFO("{}: lif pstate created with version: {}", spec->name,
                     uint32_t(lif_pstate->version));
    } else {
        NIC_LOG_INFO("{}: lif pstate created with  version: {}", spec->name,
                     uint32_t(lif_pstate->version));
    }
}

void
EthLif::HalLifInfoInit (void)
{
    memset(&hal_lif_info, 0, sizeof(hal_lif_info));
    // The target is larger than the source and was zeroed just above, so the copied name has a NUL
    // after it even if it fills the record's field.
    static_assert(sizeof(hal_lif_info.name) > sizeof(lif_pstate->name));
    memcpy(hal_lif_info.name, lif_pstate->name, sizeof(lif_pstate->name));
    hal_lif_info.lif_id = res->lif_id;
    hal_lif_info.type = Eth::ConvertDevTypeToLifType(spec->eth_type);
    hal_lif_info.is_vf = spec->vf;
    hal_lif_info.pinned_uplink_port_num = spec->uplink_port_num;
    hal_lif_info.enable_rdma = spec->enable_rdma;
    hal_lif_info.tx_sched_table_offset = lif_pstate->tx_sched_table_offset;
    hal_lif_info.tx_sched_num_table_entries = lif_pstate->tx_sched_num_table_entries;
    hal_lif_info.tx_sched_qgrp_offset = lif_pstate->tx_sched_qgrp_offset;
    hal_lif_info.tx_sched_qgrp_num_entries = lif_pstate->tx_sched_qgrp_num_entries;
    hal_lif_info.domain = domain_str_to_value(spec->domain);
}

// On down, the pointer is dropped so that the attribute commands answer VORTA_RC_EAGAIN and do not
// call an API that has gone. On up, the hardware LIF is created from hal_lif_info.
void
EthLif::HalEventHandler (bool up)
{
    if (up) {
        Create();
    } else {
        dev_api = nullptr;
    }
}

void
EthLif::Create (void)
{
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return;
    }
    // Converted at each call, because the state may have moved on since hal_lif_info was filled
    // in.
    hal_lif_info.lif_state = ConvertEthLifStateToLifState(lif_pstate->state);
    if (dev_api->lif_create(&hal_lif_info) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to create LIF", Name());
        return;
    }
    // A LIF that is already initialized keeps its state when it is created again, so it does not
    // fall back to CREATED. If lif_create fails, the state is not changed at all.
    if (!IsLifInitialized()) {
        lif_pstate->state = LIF_STATE_CREATED;
    }
    NIC_LOG_INFO("{}: Created", Name());
}
