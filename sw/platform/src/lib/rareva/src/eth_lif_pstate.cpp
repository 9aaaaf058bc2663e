// The creation values of a LIF's persistent record.
#include <cstring>

#include "rareva/eth_lif_pstate.hpp"
#include "rareva/eth_lif_types.hpp"
#include "sdk/platform/devapi/lif_info.hpp"

void
ethlif_pstate_v1_s::set_creation_values (void)
{
    // The clearing must come first, since it would wipe the values set below. Fields not named
    // here start at zero; the cast tells the compiler that overwriting the object's raw bytes is
    // intended.
    memset(static_cast<void *>(this), 0, sizeof(*this));
    version = ETHLIF_PSTATE_VERSION;
    tx_sched_table_offset = sdk::platform::LIF_TX_SCHED_NONE;
    tx_sched_qgrp_offset = sdk::platform::LIF_TX_SCHED_NONE;
    admin_state = LIF_ADMIN_STATE_DOWN;
    proxy_admin_state = LIF_ADMIN_STATE_DOWN;
    provider_admin_state = LIF_ADMIN_STATE_DOWN;
}
