/*
 * Turns the board catalog's front-panel ports into link manager ports and uplink interfaces. For
 * each port the link manager's port is made first, then the interface, whose own key and port
 * reference are both computed from the port number. The catalog must therefore be loaded into
 * g_qdx_state beforehand. The first failure ends the walk, and what was made for earlier ports
 * stays.
 */
#include "api/uplinks.hpp"

#include "api/if_api.hpp"
#include "api/if_spec.hpp"
#include "api/qdx_obj_key.hpp"
#include "api/qdx_state.hpp"
#include "linkmgr/linkmgr.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/trace.hpp"

namespace api {

namespace {

constexpr uint32_t IFINDEX_KIND_SHIFT = 28;
constexpr uint32_t IFINDEX_SLOT = 1u << 24;
constexpr uint32_t IFINDEX_PORT_SHIFT = 16;

// The kind starts at bit 28, the slot is a fixed 1 at bit 24 and the port starts at bit 16: kind 4
// with port 2 gives 0x41020000. A port above 255 would run into the slot bits.
uint32_t
fp_ifindex (qdx_if_type_e kind, uint32_t port)
{
    return (static_cast<uint32_t>(kind) << IFINDEX_KIND_SHIFT) | IFINDEX_SLOT |
           (port << IFINDEX_PORT_SHIFT);
}

// The link manager's port of a front-panel port, as the board catalog
// describes it; one made earlier is kept.
bool
link_port_create (uint32_t port, const sdk::lib::catalog_fp_port_s &fp)
{
    if (sdk::linkmgr::port_find(port) != nullptr) {
        return true;
    }
    sdk::linkmgr::port_args_s args = {};
    args.port_num = port;
    args.port_type = static_cast<sdk::linkmgr::port_type_t>(fp.type);
    args.port_speed = static_cast<sdk::linkmgr::port_speed_t>(fp.speed);
    args.admin_state = static_cast<sdk::linkmgr::port_admin_state_t>(fp.admin_state);
    args.user_admin_state = args.admin_state;
    args.fec_type = static_cast<sdk::linkmgr::port_fec_type_t>(fp.fec_type);
    args.auto_neg_enable = args.auto_neg_cfg = fp.autoneg ? 1 : 0;
    args.num_lanes = fp.num_lanes;
    args.mtu = fp.mtu;
    return sdk::linkmgr::port_create(args) != nullptr;
}

}    // namespace

uint32_t
fp_port_eth_ifindex (uint32_t port)
{
    return fp_ifindex(QDX_IF_TYPE_ETH, port);
}

uint32_t
fp_port_uplink_ifindex (uint32_t port)
{
    return fp_ifindex(QDX_IF_TYPE_UPLINK, port);
}

sdk::sdk_ret_t
uplinks_create (void)
{
    if (g_qdx_state == nullptr || g_qdx_state->catalog_ == nullptr) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    // Ports count from 1 but the catalog's array from 0, so port 1 is described by fp_ports[0].
    for (uint32_t port = 1; port <= g_qdx_state->catalog_->num_fp_ports; port++) {
        if (!link_port_create(port, g_qdx_state->catalog_->fp_ports[port - 1])) {
            SDK_TRACE_ERR("front-panel port %u refused by the link manager", port);
            return sdk::SDK_RET_ERR;
        }
        qdx_if_spec_s spec = {};
        spec.key = impl::obj_key_from_id(fp_port_uplink_ifindex(port));
        spec.type = QDX_IF_TYPE_UPLINK;
        spec.admin_state = QDX_IF_STATE_UP;
        // Same port number with the Ethernet kind, so this key differs from the uplink's own only
        // through the kind bits of the index.
        spec.uplink.port = impl::obj_key_from_id(fp_port_eth_ifindex(port));
        sdk::sdk_ret_t ret = if_create(&spec);
        if (ret != sdk::SDK_RET_OK) {
            SDK_TRACE_ERR("uplink of front-panel port %u not created, err %u", port,
                          static_cast<unsigned>(ret));
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

}    // namespace api
