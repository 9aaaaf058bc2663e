// The device API's LIF creation and initialisation, the LIF attributes it
// keeps with the API core's host interfaces, and the LIF status event.
#include <cstring>

#include "api/host_if.hpp"
#include "api/impl/devapi_impl.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/qdx_obj_key.hpp"
#include "api/qdx_state.hpp"
#include "api/upg.hpp"
#include "devapi_mac.hpp"
#include "impl_trace.hpp"
#include "ipc/ipc.hpp"
#include "sdk/lib/metrics/metrics.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace api::impl {

namespace {

// The interface index under which the API core keeps a LIF's host
// interface, and the event that tells a LIF's state.
constexpr uint32_t HOST_IF_IFINDEX_BASE = 0xA0000000;
constexpr uint32_t EVENT_ID_LIF_STATUS = 32;

// The struct is packed so that no padding shifts its fields. Everything but the name takes 64
// bytes, so the size check below holds just when NAME_LEN is 16; that puts mac at offset 28 and
// status at offset 36. A field that changes size has to be made up for in the reserved bytes.
struct __attribute__((packed)) lif_status_event_s {
    uint64_t reserved0;
    uint32_t ifindex;
    char name[qdx_lif_spec_s::NAME_LEN];
    uint8_t mac[6];
    uint16_t reserved1;
    uint32_t status;    // 2 up, 1 down
    uint8_t reserved2[40];
};
static_assert(sizeof(lif_status_event_s) == 80);

// A LIF is found by the low 16 bits of its id, and so is its host
// interface: ids that differ above them name the same LIF.
uint32_t
host_if_ifindex (uint64_t lif_id)
{
    // The cast drops the upper bits before the base is merged in: ids 0x10005 and 5 both give
    // 0xA0000005. The base has its low 16 bits clear, so the OR leaves it intact.
    return HOST_IF_IFINDEX_BASE | static_cast<uint16_t>(lif_id);
}

qdx_obj_key_s
host_if_key (uint64_t lif_id)
{
    return obj_key_from_id(host_if_ifindex(lif_id));
}

bool
has_host_if (uint32_t type)
{
    return type == LIF_TYPE_HOST || type == LIF_TYPE_CONTROL;
}

// The region that holds every LIF's statistics block, one block a LIF id.
struct lif_stats_region_s {
    uint64_t base;
    uint64_t block_size;
};

const lif_stats_region_s &
lif_stats_region (void)
{
    // The lambda runs once, on the first call, and later calls reuse its result. The lif_stats
    // region must therefore be in the partition by then, and a later change to it would not be
    // seen.
    static const lif_stats_region_s region = [] {
        sdk::platform::utils::mpartition *mp = api::g_qdx_state->mempartition();
        return lif_stats_region_s{mp->start_addr("lif_stats"), mp->block_size("lif_stats")};
    }();
    return region;
}

// Gives the metrics row the address of the LIF's block, which is the region's base plus id times
// block size: with 1024-byte blocks, LIF 3 sits 3072 bytes past the base. The 16-bit parameter
// trims the id the same way find_lif_ does.
void
attach_metrics_row (const qdx_obj_key_s &key, uint16_t lif_id)
{
    void *handle = api::g_qdx_state->lif_metrics();
    // With no metrics handle the LIF simply gets no row, and the partition is not looked up.
    if (handle == nullptr) {
        return;
    }
    const lif_stats_region_s &region = lif_stats_region();
    sdk::metrics::key_t row_key;
    // The row key is the leading bytes of the object key, as many as key_t holds, so a reader has
    // to build it the same way to find the row.
    memcpy(&row_key, key.id, sizeof(row_key));
    sdk::metrics::row_address(
        handle, row_key,
        reinterpret_cast<void *>(region.base + uint64_t{lif_id} * region.block_size), -1);
}

}    // namespace

void
host_if_spec_from_lif_info (api::qdx_host_if_spec_s &spec, sdk::platform::lif_info_s *info)
{
    // Clearing first leaves the fields not set below at their defaults and gives the name its
    // terminator.
    spec = {};
    spec.key = host_if_key(info->lif_id);
    qdx_lif_spec_s lif_spec;
    lif_spec_from_info(&lif_spec, info);
    static_assert(sizeof(spec.name) >= sizeof(lif_spec.name));
    // At most one byte less than the source's size is copied into a destination at least as large,
    // so the name stays terminated even if the source fills its array.
    memcpy(spec.name, lif_spec.name, strnlen(lif_spec.name, sizeof(lif_spec.name) - 1));
    spec.is_vf = lif_spec.is_vf;
    // The MAC is looked up by interface name, so the name has to be set before this call. The
    // record's own MAC is the fallback when the read fails.
    if (api::host_if_mac_read(spec.name, spec.mac) != sdk::SDK_RET_OK) {
        memcpy(spec.mac, info->mac, sizeof(spec.mac));
    }
}

devapi_impl::~devapi_impl() = default;

// Gives null when no LIF is stored under the id; the callers here turn that into ENTRY_NOT_FOUND.
lif_impl *
devapi_impl::find_lif_ (uint32_t lif_id)
{
    return lif_impl_db()->find(static_cast<uint16_t>(lif_id));
}

// The first of two steps: this one makes the LIF object and its records, while the scheduler
// placement and the object's create() wait for lif_init, which finds the object by id.
sdk::sdk_ret_t
devapi_impl::lif_create (lif_info_s *info)
{
    qdx_lif_spec_s spec;
    lif_spec_from_info(&spec, info);
    lif_impl *lif = lif_impl::factory(&spec);
    if (lif == nullptr) {
        return sdk::SDK_RET_OOM;
    }
    // The store logs why it refused; the LIF is still made, as the device
    // manager expects, and only lookups by id miss it.
    sdk::sdk_ret_t ret = lif_impl_db()->insert(lif);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to insert lif %s, id %u to lif db, err %u", spec.key.str(), spec.id,
                       ret);
    }
    IMPL_TRACE_DEBUG("Inserted lif %u %s %u %s", spec.id, spec.name, spec.type,
                     mac_text(spec.mac));
    // The API's own LIF store is what the agent reads LIFs back from.
    if (api::g_qdx_state) {
        api::g_qdx_state->lif_db()->add(spec);
    }

    // The metrics row goes under the host interface's key where the LIF has one, and under the
    // LIF's own key otherwise.
    qdx_obj_key_s row_key = spec.key;
    if (has_host_if(info->type)) {
        api::qdx_host_if_spec_s host_if;
        host_if_spec_from_lif_info(host_if, info);
        ret = api::qdx_host_if_create(&host_if);
        // A failure returns before the metrics row is attached, since the row would be keyed by an
        // interface that was not made.
        if (ret != sdk::SDK_RET_OK) {
            return ret;
        }
        row_key = host_if.key;
    }
    attach_metrics_row(row_key, spec.id);
    return sdk::SDK_RET_OK;
}

// The second step, after lif_create. It settles the transmit scheduler placement, creates the LIF
// with it, and then hands the placement back through info. The copy into info comes last, so an
// error return skips it.
sdk::sdk_ret_t
devapi_impl::lif_init (lif_info_s *info)
{
    const sdk::platform::sysinit_mode_t mode = api::init_mode();
    qdx_lif_spec_s spec;
    lif_spec_from_info(&spec, info);
    lif_impl *lif = find_lif_(spec.id);
    if (lif == nullptr) {
        IMPL_TRACE_ERR("Lif %s not found", spec.key.str());
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }

    // After a hitless or stateful restart the device manager still holds
    // the placement the previous instance made for this LIF: take it back.
    const bool keeps_placement =
        (mode == sdk::platform::SYSINIT_MODE_HITLESS ||
         mode == sdk::platform::SYSINIT_MODE_STATEFUL) &&
        spec.tx_sched_table_offset != sdk::platform::LIF_TX_SCHED_NONE;
    sdk::sdk_ret_t ret;
    if (keeps_placement) {
        // A refused reservation ends the call; there is no fall back to a fresh placement.
        ret = lif_impl::reserve_tx_scheduler(&spec);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("Lif %s reserve tx scheduler at offset 0x%x failed with err %u",
                           spec.key.str(), spec.tx_sched_table_offset, ret);
            return ret;
        }
    } else {
        // This branch also serves a restart whose record holds no placement. Offsets and counts
        // are reset together so that nothing from the record reaches the programming call as if it
        // were still valid.
        spec.tx_sched_table_offset = sdk::platform::LIF_TX_SCHED_NONE;
        spec.tx_sched_num_table_entries = 0;
        spec.tx_sched_qgrp_offset = sdk::platform::LIF_TX_SCHED_NONE;
        spec.tx_sched_qgrp_num_entries = 0;
        ret = lif_impl::program_tx_scheduler(&spec);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("Lif %s program tx scheduler failed with err %u", spec.key.str(), ret);
            return ret;
        }
    }

    // The spec must carry its final placement by now, whether reserved or newly programmed.
    ret = lif->create(&spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("lif %s create failed!, id %u %s %u %s ret %u", spec.key.str(), spec.id,
                       spec.name, spec.type, mac_text(spec.mac), ret);
        return ret;
    }
    IMPL_TRACE_DEBUG("Created lif %s, id %u %s %u %s", spec.key.str(), spec.id, spec.name,
                     spec.type, mac_text(spec.mac));
    lif->set_init_values(spec);

    // Control LIFs have a host interface too, but get no notice. The notice waits until the LIF
    // has been created, and its result does not affect the outcome.
    if (info->type == LIF_TYPE_HOST) {
        qdx_obj_key_s key = host_if_key(info->lif_id);
        (void)api::qdx_host_if_create_notify(&key);
    }
    // Kept by the device manager for the next hitless start.
    info->tx_sched_table_offset = spec.tx_sched_table_offset;
    info->tx_sched_num_table_entries = spec.tx_sched_num_table_entries;
    info->tx_sched_qgrp_offset = spec.tx_sched_qgrp_offset;
    info->tx_sched_qgrp_num_entries = spec.tx_sched_qgrp_num_entries;
    return sdk::SDK_RET_OK;
}

// The API core's host interface is renamed first and the LIF after it, so a refusal leaves the LIF
// with its old name.
sdk::sdk_ret_t
devapi_impl::lif_upd_name (uint32_t lif_id, std::string name)
{
    lif_impl *lif = find_lif_(lif_id);
    if (lif == nullptr) {
        IMPL_TRACE_ERR("Lif %u not found", lif_id);
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    qdx_obj_key_s key = host_if_key(lif_id);
    sdk::sdk_ret_t ret = api::qdx_host_if_update_name(&key, name);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Lif %u update name failed", lif_id);
        return ret;
    }
    lif->set_name(name.c_str());
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
devapi_impl::lif_get_max_filters (uint32_t *ucast_filters, uint32_t *mcast_filters)
{
    *ucast_filters = MAX_FILTERS;
    *mcast_filters = MAX_FILTERS;
    return sdk::SDK_RET_OK;
}

// The state is stored before it is broadcast, and the broadcast's result is dropped: OK means the
// state was stored, not that the event was received.
sdk::sdk_ret_t
devapi_impl::lif_upd_state (uint32_t lif_id, lif_state_e state)
{
    lif_impl *lif = find_lif_(lif_id);
    if (lif == nullptr) {
        IMPL_TRACE_ERR("Lif %u not found", lif_id);
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    lif->set_state(state);

    // Zeroing the event keeps leftover stack bytes out of the reserved fields.
    lif_status_event_s event = {};
    event.ifindex = host_if_ifindex(lif_id);
    memcpy(event.name, lif->name(), sizeof(event.name));
    memcpy(event.mac, lif->mac(), sizeof(event.mac));
    event.status = state == sdk::types::LIF_STATE_UP ? 2 : 1;
    (void)sdk::ipc::broadcast(EVENT_ID_LIF_STATUS, &event, sizeof(event));
    return sdk::SDK_RET_OK;
}

// Keeps the order of lif_upd_name: the LIF takes the new MAC only once the host interface has
// accepted it.
sdk::sdk_ret_t
devapi_impl::lif_upd_station_mac (uint32_t lif_id, uint8_t *mac)
{
    lif_impl *lif = find_lif_(lif_id);
    if (lif == nullptr) {
        IMPL_TRACE_ERR("Lif %u not found", lif_id);
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    qdx_obj_key_s key = host_if_key(lif_id);
    sdk::sdk_ret_t ret = api::qdx_host_if_update_mac(&key, mac);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Lif %u update mac failed", lif_id);
        return ret;
    }
    lif->set_mac(mac);
    return sdk::SDK_RET_OK;
}

// Records the admin state without sending an event, unlike lif_upd_state. Host interface
// activation compares a requested state with the LIF's admin state to decide whether a broadcast
// is due.
sdk::sdk_ret_t
devapi_impl::eth_dev_admin_status_update (uint32_t lif_id, lif_state_e state)
{
    lif_impl *lif = find_lif_(lif_id);
    if (lif == nullptr) {
        IMPL_TRACE_ERR("Lif %u not found", lif_id);
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    lif->set_admin_state(state);
    return sdk::SDK_RET_OK;
}

// Answers from the API core's host interface, not from the LIF object. A failed lookup reads as
// down, so the caller cannot tell a missing interface from one that is set down.
sdk::types::lif_state_e
devapi_impl::eth_dev_provider_admin_status (uint32_t lif_id)
{
    qdx_obj_key_s key = host_if_key(lif_id);
    qdx_if_state_e state = QDX_IF_STATE_NONE;
    sdk::sdk_ret_t ret = api::qdx_host_if_admin_state(&key, &state);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Get host interface admin status failed, err: %u", ret);
        return sdk::types::LIF_STATE_DOWN;
    }
    // States other than UP, the initial NONE among them, count as down.
    return state == QDX_IF_STATE_UP ? sdk::types::LIF_STATE_UP : sdk::types::LIF_STATE_DOWN;
}

}    // namespace api::impl
