// An Ethernet LIF's starts after an upgrade and the sync step that programs
// the pipeline again from the record the last process kept.
#include <cstring>
#include <stdexcept>

#include "rareva/device_host.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/platform/devapi/devapi.hpp"

// Hardware LIFs come with the HAL-up event; the driver initialises the LIF
// again.
void
EthLif::UpgradeGracefulInit (void)
{
    NIC_LOG_INFO("{}: Lif Upgrade graceful Init", spec->name);
    StartWithNewRecord(true);
    // Subscribed last, here and in UpgradeHitlessInit, so that an event handler finds the LIF
    // already set up.
    SubscribeEvents(ETHLIF_LIF_EVENTS);
}

// Builds this process's view of the LIF around the record the last process kept, which is found by
// name. Programming the pipeline from that record is UpgradeSyncHandler's part. Throws
// std::runtime_error when the record cannot be opened.
void
EthLif::UpgradeHitlessInit (void)
{
    NIC_LOG_INFO("{}: Lif Upgrade Hitless Init", spec->name);
    const std::string name = PstateName();
    pstate_store = ethlif_pstate_open(Host(), name.c_str());
    // A store that did not open and a segment that could not be opened both end as a null record,
    // so the single check below covers both.
    lif_pstate = pstate_store ? static_cast<ethlif_pstate_v1_s *>(
                                    pstate_store->open_segment(name.c_str()))
                              : nullptr;
    if (lif_pstate == nullptr) {
        NIC_LOG_ERR("{}: No pstate to restore the lif from", name);
        throw std::runtime_error(name + ": no pstate to restore the lif from");
    }
    // Tells UpgradeSyncHandler that the record came from the last process and may be refreshed
    // from the older store. It is set once the record is open, so a throw above leaves it
    // untouched.
    pstate_follows_restore = true;

    HalLifInfoInit();
    // The queue states stay where the last process placed them. SyncPipeline later reserves this
    // same address and size, so no new memory may be chosen here.
    hal_lif_info.qstate_mem_address = lif_pstate->qstate_mem_address;
    hal_lif_info.qstate_mem_size = lif_pstate->qstate_mem_size;
    QinfoInit();
    LogCreated();

    LifStatsInit(false);
    LifHwstampInit();
    AddLifMetrics();
    LifConfigStatusMem(false);
    LifConfigInit();
    LifQInit(false);
    SubscribeEvents(ETHLIF_LIF_EVENTS);
}

// Brings a restored record up to date, then programs the pipeline from it. The order matters: the
// state tested afterwards and the values SyncPipeline reads must come from the refreshed record. A
// failed refresh returns before SyncPipeline runs. Needs lif_pstate set, since even the first log
// line reads it.
sdk::sdk_ret_t
EthLif::UpgradeSyncHandler (void)
{
    NIC_LOG_INFO("{}: upgrade sync config started, lif state {}", lif_pstate->name,
                 uint32_t(lif_pstate->state));
    // SyncPipeline sets this flag at its end, so a repeated call after a complete sync changes
    // nothing and returns SDK_RET_OK.
    if (lif_hw_initialized) {
        NIC_LOG_INFO("{}: device inited in this process, No Need to sync", lif_pstate->name);
        return sdk::SDK_RET_OK;
    }
    // A record this process writes for itself is never overwritten from
    // an older store.
    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
    if (pstate_follows_restore) {
        ret = ethlif_pstate_sync(Host(), PstateName().c_str());
        if (ret != sdk::SDK_RET_OK) {
            return ret;
        }
    }
    // Relies on the numeric order of the LIF states: a LIF at LIF_STATE_CREATED or below skips the
    // programming and the sync still succeeds.
    if (lif_pstate->state > LIF_STATE_CREATED) {
        ret = SyncPipeline();
    }
    NIC_LOG_INFO("{}: upgrade sync config completed", lif_pstate->name);
    return ret;
}

// The pipeline's LIF as the record has it, over the queue states the last
// process programmed.
sdk::sdk_ret_t
EthLif::SyncPipeline (void)
{
    const ethlif_pstate_v1_s &rec = *lif_pstate;
    // lif_init is handed hal_lif_info as a whole, so the recorded scheduler and queue-state
    // placement must be in it before that call.
    hal_lif_info.tx_sched_table_offset = rec.tx_sched_table_offset;
    hal_lif_info.tx_sched_num_table_entries = rec.tx_sched_num_table_entries;
    hal_lif_info.tx_sched_qgrp_offset = rec.tx_sched_qgrp_offset;
    hal_lif_info.tx_sched_qgrp_num_entries = rec.tx_sched_qgrp_num_entries;
    hal_lif_info.qstate_mem_address = rec.qstate_mem_address;
    hal_lif_info.qstate_mem_size = rec.qstate_mem_size;
    NIC_LOG_DEBUG("{}: tx schd offset {} entry {} qgrp offset {} entry {}", Name(),
                  uint32_t(rec.tx_sched_table_offset), uint32_t(rec.tx_sched_num_table_entries),
                  uint32_t(rec.tx_sched_qgrp_offset), uint32_t(rec.tx_sched_qgrp_num_entries));
    // The chip still runs on these states: taken over, never cleared.
    pd->reserve_qstate(qinfo, &hal_lif_info, 0);

    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: dev api not set", rec.name);
        return sdk::SDK_RET_OK;
    }
    // The peer's id also has to be in hal_lif_info before lif_init. GetPeerLifId gives
    // ETH_NO_PEER_LIF when the peer device or its first LIF is missing.
    if (Eth::IsP2PDev(spec->eth_type)) {
        const uint32_t peer = dev->GetPeerLifId();
        if (!eth_peer_lif_found(peer)) {
            NIC_LOG_ERR("{}: peer lif not found", Name());
            return sdk::SDK_RET_OK;
        }
        hal_lif_info.peer_lif_id = peer;
        NIC_LOG_INFO("{}: peer lif: {} ", Name(), peer);
    }

    const uint32_t lif_id = uint32_t(res->lif_id);
    sdk::sdk_ret_t ret = dev_api->lif_init(&hal_lif_info);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to init lif in HAL err: {}", Name(), int(ret));
        return ret;
    }
    // Both are tried, in this order; neither failure stops the sync.
    const sdk::sdk_ret_t updates[] = {
        dev_api->lif_upd_state(lif_id, ConvertEthLifStateToLifState(rec.state)),
        dev_api->lif_upd_name(lif_id, rec.name),
    };
    // Both calls have already run by now, since a braced list is evaluated from left to right. The
    // loop just reports their results.
    for (sdk::sdk_ret_t upd : updates) {
        if (upd != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("{}: Failed to update lif state in HAL err: {}", Name(), int(upd));
        }
    }

    // The admin status has two values here: a recorded LIF_STATE_UP gives up, and every other
    // recorded state gives down.
    UpdateHalLifAdminStatus(rec.state == LIF_STATE_UP ? sdk::types::LIF_STATE_UP
                                                      : sdk::types::LIF_STATE_DOWN);
    const bool strip = rec.features & ETHLIF_HW_VLAN_RX_STRIP;
    const bool insert = rec.features & ETHLIF_HW_VLAN_TX_TAG;
    ret = dev_api->lif_upd_vlan_offload(lif_id, strip, insert);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to update Vlan offload", Name());
        return ret;
    }
    NIC_LOG_INFO("{}: features {} vlan_strip {} vlan_insert {}", Name(), uint64_t(rec.features),
                 uint64_t(rec.features & ETHLIF_HW_VLAN_RX_STRIP),
                 uint64_t(rec.features & ETHLIF_HW_VLAN_TX_TAG));

    status_code_t status = UpdateQFeatures();
    if (status != VORTA_RC_SUCCESS) {
        NIC_LOG_ERR("{}: Unable to update queue features {}", Name(), int(status));
        return sdk::SDK_RET_OK;
    }
    // The recorded hash type, key and indirection table go back in, so that receive traffic is
    // spread over the queues as before the upgrade.
    int rs = pd->eth_program_rss(lif_id, rec.rss_type, rec.rss_key, rec.rss_indir,
                                 uint16_t(spec->rxq_count));
    if (rs != 0) {
        NIC_LOG_ERR("{}: Unable to program hw for RSS HASH {}", Name(), rs);
        return sdk::sdk_ret_t(rs);
    }
    // An early return above leaves the flag as it was, so a later UpgradeSyncHandler call runs the
    // whole sync again. Failed state or name updates do not hold it back.
    lif_hw_initialized = true;
    return sdk::SDK_RET_OK;
}
