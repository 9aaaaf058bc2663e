// A LIF's persistent record: its creation values and its passage from one
// process's store to the next.
#include <cstring>

#include "pstate_xform.hpp"
#include "rareva/eth_lif_pstate.hpp"
#include "rareva/eth_lif_types.hpp"
#include "sdk/platform/devapi/lif_info.hpp"

// Clears the whole record, reserved bytes included, then sets the fields whose creation value is
// spelled out. The clear has to come first or it would wipe them. With the provider state DOWN,
// NextLinkState gives DOWN until the provider is brought up.
void
ethlif_pstate_v1_s::set_creation_values (void)
{
    memset(static_cast<void *>(this), 0, sizeof(*this));
    version = ETHLIF_PSTATE_VERSION;
    tx_sched_table_offset = sdk::platform::LIF_TX_SCHED_NONE;
    tx_sched_qgrp_offset = sdk::platform::LIF_TX_SCHED_NONE;
    admin_state = LIF_ADMIN_STATE_DOWN;
    proxy_admin_state = LIF_ADMIN_STATE_DOWN;
    provider_admin_state = LIF_ADMIN_STATE_DOWN;
}

namespace {

// One description of the record, its size, the offsets of its reserved areas and how to fill in a
// new one, shared by xform, open and sync so that the three cannot disagree on its shape.
const pstate_layout_s ETHLIF_PSTATE_LAYOUT = {
    sizeof(ethlif_pstate_v1_s),
    offsetof(ethlif_pstate_v1_s, rsvd1),
    offsetof(ethlif_pstate_v1_s, rsvd2),
    [](void *record) { static_cast<ethlif_pstate_v1_s *>(record)->set_creation_values(); },
};

}    // namespace

sdk::sdk_ret_t
ethlif_pstate_v1_s::xform (const char *name, sdk::types::module_version_s cur,
                           sdk::types::module_version_s prev, sdk::lib::shmstore *to_store,
                           sdk::lib::shmstore *from_store)
{
    return pstate_xform(name, cur, prev, to_store, from_store, ETHLIF_PSTATE_LAYOUT);
}

sdk::lib::shmstore *
ethlif_pstate_open (DeviceHost *host, const char *name)
{
    return pstate_open(host, name, ETHLIF_PSTATE_LAYOUT);
}

sdk::sdk_ret_t
ethlif_pstate_sync (DeviceHost *host, const char *name)
{
    return pstate_sync(host, name, ETHLIF_PSTATE_LAYOUT);
}
