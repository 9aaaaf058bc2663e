// The Ethernet device's persistent record: its creation values and its
// passage from one process's store to the next.
#include "eth_pstate.hpp"

#include <cstring>

#include "pstate_xform.hpp"

namespace {

// Describes the Ethernet record to the shared pstate helpers: its size, where name (68) and rsvd2
// (6338) begin, and a callback that resets a record. Open, sync and xform all pass this one table,
// so they work from the same bounds.
const pstate_layout_s ETHDEV_PSTATE_LAYOUT = {
    sizeof(ethdev_pstate_v1_s),
    offsetof(ethdev_pstate_v1_s, name),
    offsetof(ethdev_pstate_v1_s, rsvd2),
    [](void *record) { static_cast<ethdev_pstate_v1_s *>(record)->set_creation_values(); },
};

}    // namespace

void
ethdev_pstate_v1_s::set_creation_values (void)
{
    // Zeroing covers the version as well, so it must come before the version is set.
    memset(static_cast<void *>(this), 0, sizeof(*this));
    version = ETH_PSTATE_VERSION;
}

sdk::sdk_ret_t
ethdev_pstate_v1_s::xform (const char *name, sdk::types::module_version_s new_version,
                           sdk::types::module_version_s old_version, sdk::lib::shmstore *to_store,
                           sdk::lib::shmstore *from_store)
{
    return pstate_xform(name, new_version, old_version, to_store, from_store,
                        ETHDEV_PSTATE_LAYOUT);
}

sdk::lib::shmstore *
ethdev_pstate_open (DeviceHost *host, const char *name)
{
    return pstate_open(host, name, ETHDEV_PSTATE_LAYOUT);
}

sdk::sdk_ret_t
ethdev_pstate_sync (DeviceHost *host, const char *name)
{
    return pstate_sync(host, name, ETHDEV_PSTATE_LAYOUT);
}
