// The flow-aging LIF's persistent record: creation, loading with its
// version conversion, and the LIF description it keeps.
#include <cstring>

#include "ftl_devmgr.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"

// Clears the record before setting the non-zero defaults, so the memset must stay first.
// lif_pstate_init and the new-segment path of xform both call it, which gives bytes that a
// conversion does not copy a defined value.
void
ftllif_pstate_v1_s::set_creation_values (void)
{
    memset(static_cast<void *>(this), 0, sizeof(*this));
    version = FTL_LIF_PSTATE_VERSION;
    // Slots 0 and 2 hold table offsets and need an explicit "none" value, while slots 1 and 3 hold
    // entry counts, for which the zero from the memset serves.
    tx_sched[0] = sdk::platform::LIF_TX_SCHED_NONE;
    tx_sched[2] = sdk::platform::LIF_TX_SCHED_NONE;
}

// Compares minor versions only. Equal minors get a size check and no copy, a shared store needs no
// copy either, and otherwise the kept byte range moves from the old store's segment into the new
// one.
sdk::sdk_ret_t
ftllif_pstate_v1_s::xform (const char *seg, module_version_t curr, module_version_t prev,
                           sdk::lib::shmstore *to_store, sdk::lib::shmstore *from_store)
{
    SDK_ASSERT(from_store != nullptr);
    auto *from = static_cast<ftllif_pstate_v1_s *>(from_store->open_segment(seg));
    if (prev.minor == curr.minor) {
        size_t seg_size = from_store->segment_size(seg);
        NIC_LOG_INFO("{}: Minor version matches, seg_size {} pstate {}", seg, seg_size,
                     sizeof(ftllif_pstate_v1_t));
        SDK_ASSERT(seg_size == sizeof(ftllif_pstate_v1_t));
        return sdk::SDK_RET_OK;
    }
    if (to_store == from_store) {
        return sdk::SDK_RET_OK;
    }
    SDK_ASSERT(to_store != nullptr);
    SDK_ASSERT(from != nullptr);
    ftllif_pstate_v1_s *to;
    // An existing target keeps its bytes outside the kept range. Creation values go into a newly
    // made segment only, since writing them here would wipe what the target already holds.
    if (to_store->segment_exists(seg)) {
        to = static_cast<ftllif_pstate_v1_s *>(to_store->open_segment(seg));
        SDK_ASSERT(to != nullptr);
        SDK_ASSERT(to_store->segment_size(seg) == sizeof(*to));
    } else {
        to = static_cast<ftllif_pstate_v1_s *>(
            to_store->create_segment(seg, sizeof(ftllif_pstate_v1_t), 0));
        SDK_ASSERT(to != nullptr);
        to->set_creation_values();
    }
    memcpy(reinterpret_cast<uint8_t *>(to) + FTL_LIF_PSTATE_KEPT_OFFSET,
           reinterpret_cast<const uint8_t *>(from) + FTL_LIF_PSTATE_KEPT_OFFSET,
           FTL_LIF_PSTATE_KEPT_SIZE);
    // The unary plus hands the logger a promoted temporary instead of a reference into the shared
    // record.
    NIC_LOG_INFO("{}: ftllif_pstate converted, version {}.{} -> {}.{}, pstate {} -> {}", seg,
                 prev.major, prev.minor, curr.major, curr.minor, +from->version, +to->version);
    return sdk::SDK_RET_OK;
}

void
FtlLif::lif_pstate_init (void)
{
    sdk::lib::shmstore *store = current_store(host());
    SDK_ASSERT(store != nullptr);
    pstate_ = static_cast<ftllif_pstate_v1_s *>(
        store->create_segment(FTL_LIF_PSTATE_NAME, sizeof(ftllif_pstate_v1_t), 0));
    SDK_ASSERT(pstate_ != nullptr);
    pstate_->set_creation_values();
    NIC_LOG_INFO("{}: lif_pstate created with version: {}", name_, +pstate_->version);
}

// The primary converts the record first and then opens it. Any other role just opens it, so the
// segment must already exist in its current store or the last assert fires.
void
FtlLif::lif_pstate_load (void)
{
    sdk::lib::shmstore *store = current_store(host());
    if (primary()) {
        sdk::sdk_ret_t ret =
            ftllif_pstate_v1_s::xform(FTL_LIF_PSTATE_NAME, ftl_current_version(host()),
                                      ftl_previous_version(host()), store,
                                      ftl_previous_store(host()));
        SDK_ASSERT(ret == sdk::SDK_RET_OK);
    }
    SDK_ASSERT(store != nullptr);
    pstate_ = static_cast<ftllif_pstate_v1_s *>(store->open_segment(FTL_LIF_PSTATE_NAME));
    SDK_ASSERT(pstate_ != nullptr);
}

// Slot order in tx_sched is a contract with lif_pstate_to_hal_lif_info: a change to either method
// needs the same change in the other. The copy sizes come from the record's arrays.
void
FtlLif::hal_lif_info_to_lif_pstate (void)
{
    memcpy(pstate_->queue_info, hal_lif_info.queue_info, sizeof(pstate_->queue_info));
    memcpy(pstate_->qstate_addr, hal_lif_info.qstate_addr, sizeof(pstate_->qstate_addr));
    pstate_->qstate_mem_address = hal_lif_info.qstate_mem_address;
    // The cast keeps 32 bits, so a size must stay below 4 GiB to come back unchanged.
    pstate_->qstate_mem_size = uint32_t(hal_lif_info.qstate_mem_size);
    pstate_->tx_sched[0] = hal_lif_info.tx_sched_table_offset;
    pstate_->tx_sched[1] = hal_lif_info.tx_sched_num_table_entries;
    pstate_->tx_sched[2] = hal_lif_info.tx_sched_qgrp_offset;
    pstate_->tx_sched[3] = hal_lif_info.tx_sched_qgrp_num_entries;
}

void
FtlLif::lif_pstate_to_hal_lif_info (void)
{
    memcpy(hal_lif_info.queue_info, pstate_->queue_info, sizeof(pstate_->queue_info));
    memcpy(hal_lif_info.qstate_addr, pstate_->qstate_addr, sizeof(pstate_->qstate_addr));
    hal_lif_info.qstate_mem_address = pstate_->qstate_mem_address;
    hal_lif_info.qstate_mem_size = pstate_->qstate_mem_size;
    hal_lif_info.tx_sched_table_offset = pstate_->tx_sched[0];
    hal_lif_info.tx_sched_num_table_entries = pstate_->tx_sched[1];
    hal_lif_info.tx_sched_qgrp_offset = pstate_->tx_sched[2];
    hal_lif_info.tx_sched_qgrp_num_entries = pstate_->tx_sched[3];
}

// Clears the queue-state addresses in both the record and hal_lif_info, so that a later copy in
// either direction cannot bring the old ones back. queue_info and the tx_sched values stay as they
// are.
void
FtlLif::restore_refused (void)
{
    NIC_LOG_ERR("{}: queue states not restored, the LIF waits for its LIF_INIT", name_);
    pd->remove_qstate(uint32_t(hal_lif_info.lif_id));
    memset(pstate_->qstate_addr, 0, sizeof(pstate_->qstate_addr));
    pstate_->qstate_mem_address = 0;
    pstate_->qstate_mem_size = 0;
    memset(hal_lif_info.qstate_addr, 0, sizeof(hal_lif_info.qstate_addr));
    hal_lif_info.qstate_mem_address = 0;
    hal_lif_info.qstate_mem_size = 0;
    // Cleared last and with release order: a reader that loads this 0 with acquire order also sees
    // the addresses above already zeroed.
    __atomic_store_n(&pstate_->init_done, 0, __ATOMIC_RELEASE);
}
