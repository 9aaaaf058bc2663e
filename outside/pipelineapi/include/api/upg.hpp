// The API core's view of restarts: the start-up mode, and the state stores
// by id that one instance of the software backs up into and the next
// restores from.
#pragma once

#include <cstdint>

#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/upgrade_mode.hpp"

namespace api {

enum qdx_shmstore_id_e : uint32_t {
    QDX_SHMSTORE_ID_DEVMGR = 3,
    QDX_SHMSTORE_ID_ASICSTATUS = 4,    // the segment "qdx_asicstatus"
    QDX_SHMSTORE_ID_MAX = 8,
};

// The mode of this start ("/.upgrade_init_mode" below the card root, or
// QDX_UPG_INIT_MODE).
sdk::platform::sysinit_mode_t init_mode(void);

// The store of an id that this instance writes for the next one, created
// on first use and kept for the process; null for an id beyond the last or
// a store that cannot be made.
sdk::lib::shmstore *backup_shmstore(uint32_t id);
// The store of an id that an earlier instance left, opened read-only on
// first use; null when there is none.
sdk::lib::shmstore *restore_shmstore(uint32_t id);
// The store of an id that an upgrade's next instance will read: the backup
// store once it has been made, else null (nothing is made here).
sdk::lib::shmstore *target_shmstore(uint32_t id);
// For a process in the secondary role: opens the store of an id that the
// primary process writes, for restore_shmstore to hand out. SDK_RET_RETRY
// while the primary has not made it yet.
sdk::sdk_ret_t upg_secondary_oper_shmstore_open(const char *module, uint32_t id);

// The version of a module's state records: the version this instance
// writes in the low half; with conf 1 (a hitless or stateful start) the
// version the instance before wrote in the high half too.
uint64_t module_version(const char *module, uint32_t conf);
constexpr uint32_t MODULE_VERSION_CURRENT = 1;

}    // namespace api
