// The uplink a LIF is pinned to, as the API core's interface store and the
// interface implementation know it.
#pragma once

#include <cstdint>

namespace api {
class if_entry;
}

namespace api::impl {

class vamir_lif_impl;

struct pinned_uplink_s {
    uint32_t ifindex;
    uint16_t lport;
    api::if_entry *entry;
};

// False, after a log line, when the store has no interface under the index
// or the interface has no implementation.
bool find_pinned_uplink(uint32_t ifindex, uint16_t lif_id, pinned_uplink_s *uplink);
// Whether the uplink's unknown unicast may skip its replication to host
// LIFs, given that lif is pinned to it.
uint8_t skip_ukuc_replication(const pinned_uplink_s &uplink, vamir_lif_impl *lif);

}    // namespace api::impl
