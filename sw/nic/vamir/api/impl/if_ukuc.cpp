// Unknown-unicast replication on an uplink: host LIFs need no copy of it
// while at most one LIF pinned to the uplink is promiscuous, for that LIF
// then takes the uplink's unknown unicast at its own lport.
#include "api/impl/if_impl.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "impl_trace.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "vamir/qdx_tbl.hpp"

namespace api::impl {

sdk::sdk_ret_t
if_impl::compute_skip_ukuc_replication (api::if_entry *uplink, vamir_lif_impl *lif, bool *skip,
                                        uint16_t *lport)
{
    (void)uplink;
    *skip = false;
    *lport = 0;
    // With two or more promiscuous LIFs the defaults stand: replication goes on and no lport is
    // pinned.
    if (promisc_lifs_.size() > 1) {
        return sdk::SDK_RET_OK;
    }
    *skip = true;
    if (promisc_lifs_.empty()) {
        return sdk::SDK_RET_OK;
    }
    // Exactly one id is left at this point. If it is 7, asking for LIF 7 gives skip true and for
    // LIF 9 false, both with lport 0; asking without a LIF gives skip true and LIF 7's lport.
    uint16_t promisc_id = *promisc_lifs_.begin();
    if (lif) {
        *skip = promisc_id == lif->id();
        return sdk::SDK_RET_OK;
    }
    auto *promisc = dynamic_cast<vamir_lif_impl *>(lif_impl_db()->find(promisc_id));
    // Null covers both an id not in the store and a LIF of another class. The skip flag is already
    // true here, so callers must drop the outputs on an error.
    if (promisc == nullptr) {
        IMPL_TRACE_ERR("Failed to find prom lifi %u", promisc_id);
        return sdk::SDK_RET_ERR;
    }
    *lport = static_cast<uint16_t>(promisc->lport());
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
if_impl::update_lif_mapping (api::if_entry *uplink)
{
    lif_mapping_index_key_t key = {};
    uint32_t logical_port = sdk::lib::catalog::ifindex_to_logical_port(uplink->ifindex());
    // The entry is keyed by the uplink's logical port, not by its lif_hw_id_.
    key.lif_id = static_cast<uint16_t>(logical_port);
    qdx_tbl_lif_mapping_spec_t spec = {};
    // The update below writes a whole entry, so the current one is read first to keep the fields
    // that are not changed here.
    sdk::sdk_ret_t ret = qdx_tbl_lif_mapping_read(&key, &spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to read lif mapping, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    bool skip;
    uint16_t lport;
    ret = compute_skip_ukuc_replication(uplink, nullptr, &skip, &lport);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to get ukuc replication, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    spec.key = key;
    spec.action_params.lif_mapping.skip_ukuc_repl = skip;
    spec.action_params.lif_mapping.pinned_lport = lport;
    ret = qdx_tbl_lif_mapping_update(&spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to update lif mapping, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl
