#include "api/uplinks.hpp"

#include "api/if_api.hpp"
#include "api/if_spec.hpp"
#include "api/qdx_state.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/trace.hpp"

// Every object key is built from its id by the implementation layer, so that
// the interface store, the pipeline's objects and the IPC requests agree on
// the card-MAC suffix.
namespace api::impl {
qdx_obj_key_s obj_key_from_id(uint32_t id);
}    // namespace api::impl

// The device manager's thread lies above this library.
namespace rareva {
bool rareva_init_done(void) __attribute__((weak));
}    // namespace rareva

namespace api {

namespace {

constexpr uint32_t IFINDEX_KIND_SHIFT = 28;
constexpr uint32_t IFINDEX_SLOT = 1u << 24;
constexpr uint32_t IFINDEX_PORT_SHIFT = 16;

uint32_t
fp_ifindex (qdx_if_type_e kind, uint32_t port)
{
    return (static_cast<uint32_t>(kind) << IFINDEX_KIND_SHIFT) | IFINDEX_SLOT |
           (port << IFINDEX_PORT_SHIFT);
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

bool
device_manager_present (void)
{
    return rareva::rareva_init_done != nullptr;
}

sdk::sdk_ret_t
uplinks_create (void)
{
    if (g_qdx_state == nullptr || g_qdx_state->catalog_ == nullptr) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    for (uint32_t port = 1; port <= g_qdx_state->catalog_->num_fp_ports; port++) {
        qdx_if_spec_s spec = {};
        spec.key = impl::obj_key_from_id(fp_port_uplink_ifindex(port));
        spec.type = QDX_IF_TYPE_UPLINK;
        spec.admin_state = QDX_IF_STATE_UP;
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
