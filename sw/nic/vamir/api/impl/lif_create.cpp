// A LIF's programming by its type: its output_mapping entry at its lport
// and its lif_mapping entry at its id.
#include <utility>

#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "impl_trace.hpp"
#include "vamir/qdx_tbl.hpp"

namespace api::impl {

namespace {

constexpr uint32_t IFINDEX_KIND_SHIFT = 28;
constexpr uint32_t IFINDEX_KIND_ETH = 1;
constexpr uint32_t IFINDEX_KIND_UPLINK = 4;
constexpr uint32_t IFINDEX_ID_MASK = 0x0FFFFFFF;

constexpr uint8_t P4PLUS_APP_CLASSIC_NIC = 1;
constexpr uint8_t P4PLUS_APP_CPU = 7;
constexpr uint8_t EGRESS_PORT_DMA = 5;

// The output_mapping entry that every programmed LIF but a Kyv LIF has:
// packets to the lport go to the LIF through the DMA port.
qdx_tbl_output_mapping_spec_t
output_mapping_of (uint32_t lport, uint16_t lif_id)
{
    qdx_tbl_output_mapping_spec_t spec = {};
    spec.key.dst_lport = static_cast<uint16_t>(lport);
    spec.action_id = OUTPUT_MAPPING_OUTPUT_MAPPING_A_ID;
    auto &data = spec.action_params.output_mapping_a;
    data.nports = 1;
    data.p4plus_app_id = P4PLUS_APP_CLASSIC_NIC;
    data.dst_lif = lif_id;
    data.egress_port1 = EGRESS_PORT_DMA;
    return spec;
}

sdk::sdk_ret_t
write_output_mapping (qdx_tbl_output_mapping_spec_t *spec)
{
    const auto &data = spec->action_params.output_mapping_a;
    IMPL_TRACE_DEBUG("output mapping key dst lport %u, nports %u, p4plus app id %u, dst lif %u, "
                     "egress port %u",
                     spec->key.dst_lport, data.nports, data.p4plus_app_id, data.dst_lif,
                     data.egress_port1);
    sdk::sdk_ret_t ret = qdx_tbl_output_mapping_create(spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("output mapping entry create failed, err %u", ret);
    }
    return ret;
}

qdx_tbl_lif_mapping_spec_t
lif_mapping_of (uint16_t lif_id, uint32_t src_lport)
{
    qdx_tbl_lif_mapping_spec_t spec = {};
    spec.key.lif_id = lif_id;
    spec.action_id = LIF_MAPPING_LIF_MAPPING_ID;
    spec.action_params.lif_mapping.src_lport = static_cast<uint16_t>(src_lport);
    return spec;
}

sdk::sdk_ret_t
write_lif_mapping (qdx_tbl_lif_mapping_spec_t *spec)
{
    sdk::sdk_ret_t ret = qdx_tbl_lif_mapping_create(spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("lif mapping entry create failed, err %u", ret);
    }
    return ret;
}

struct peer_search_s {
    uint16_t peer_id;
    vamir_lif_impl *peer;
};

bool
find_p2p_peer (void *obj, void *ctxt)
{
    auto *lif = static_cast<vamir_lif_impl *>(obj);
    auto *search = static_cast<peer_search_s *>(ctxt);
    if (lif->type() == LIF_TYPE_P2P_MGMT && lif->id() == search->peer_id) {
        search->peer = lif;
        return true;
    }
    return false;
}

}    // namespace

uint32_t
pinned_if_index (uint32_t pinned_uplink)
{
    if (pinned_uplink >> IFINDEX_KIND_SHIFT == IFINDEX_KIND_ETH) {
        return IFINDEX_KIND_UPLINK << IFINDEX_KIND_SHIFT | (pinned_uplink & IFINDEX_ID_MASK);
    }
    return pinned_uplink;
}

sdk::sdk_ret_t
lif_impl::create (qdx_lif_spec_s *spec)
{
    using create_fn_t = sdk::sdk_ret_t (vamir_lif_impl::*)(qdx_lif_spec_s *);
    struct creation_s {
        uint32_t type;
        bool mgmt;
        create_fn_t create;
    };
    static constexpr creation_s creations[] = {
        {LIF_TYPE_P2P_MGMT, true, &vamir_lif_impl::create_p2p_mnic_},
    };

    if (spec->type == LIF_TYPE_NOOP) {
        return sdk::SDK_RET_OK;
    }
    for (const creation_s &c : creations) {
        if (c.type != spec->type) {
            continue;
        }
        // A management LIF is one only once programmed: a peer search
        // skips it until then.
        mgmt_ = c.mgmt;
        sdk::sdk_ret_t ret = (static_cast<vamir_lif_impl *>(this)->*c.create)(spec);
        if (ret != sdk::SDK_RET_OK) {
            mgmt_ = false;
        }
        return ret;
    }
    return sdk::SDK_RET_INVALID_ARG;
}

sdk::sdk_ret_t
vamir_lif_impl::create_p2p_mnic_ (qdx_lif_spec_s *spec)
{
    peer_search_s search = {spec->peer_id, nullptr};
    lif_impl_db()->walk(find_p2p_peer, &search);
    vamir_lif_impl *peer = search.peer;
    // The first LIF of a pair waits for the second, which programs both.
    if (peer == nullptr || !mgmt_ || !peer->is_mgmt()) {
        return sdk::SDK_RET_OK;
    }
    set_name(spec->name);
    IMPL_TRACE_DEBUG("Creating p2p lif %s, id %u", name_, id_);

    // Each LIF of the pair sends to the other; a failed write is logged
    // and the others are still made.
    for (auto [from, to] : {std::pair{this, peer}, std::pair{peer, this}}) {
        qdx_tbl_lif_mapping_spec_t mapping = lif_mapping_of(from->id(), from->lport());
        mapping.action_params.lif_mapping.pinned_p2p = 1;
        mapping.action_params.lif_mapping.pinned_lport = static_cast<uint16_t>(to->lport());
        IMPL_TRACE_DEBUG("lif mapping key lif id %u, data [src lport %u, pinned lport %u, "
                         "pinned p2p %u]",
                         from->id(), from->lport(), to->lport(), 1u);
        write_lif_mapping(&mapping);
        qdx_tbl_output_mapping_spec_t output = output_mapping_of(from->lport(), from->id());
        write_output_mapping(&output);
    }
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl
