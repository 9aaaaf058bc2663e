// Start-up mode and the state stores by id. Both ends of a restart use the
// store "qdx_store_<id>": this instance writes it for the next and reads
// what the one before left in it.
#include "api/upg.hpp"

#include <mutex>
#include <string>

#include "sdk/trace.hpp"
#include "served.hpp"

namespace api {

namespace {

// The size, 1 MiB, that each backup store is created with.
constexpr size_t STORE_SIZE = 1u << 20;
constexpr const char *UPGRADE_MODE_FILE = "/.upgrade_init_mode";

// One slot per id and direction. A slot is null until its store was opened successfully, and is
// then kept for the life of the process. The lock guards both arrays.
struct stores_s {
    std::mutex lock;
    sdk::lib::shmstore *backup[QDX_SHMSTORE_ID_MAX] = {};
    sdk::lib::shmstore *restore[QDX_SHMSTORE_ID_MAX] = {};
};

stores_s &
stores (void)
{
    static stores_s s;
    return s;
}

std::string
store_name (uint32_t id)
{
    return "qdx_store_" + std::to_string(id);
}

// The store of an id kept in slot, made by open on first use.
template <typename Open>
sdk::lib::shmstore *
store_get (uint32_t id, sdk::lib::shmstore *(stores_s::*slots)[QDX_SHMSTORE_ID_MAX], Open &&open)
{
    // This must come before the slot is taken, since id indexes an array of QDX_SHMSTORE_ID_MAX
    // entries.
    if (id >= QDX_SHMSTORE_ID_MAX) {
        SDK_TRACE_ERR("state store id %u beyond the last", id);
        return nullptr;
    }
    stores_s &s = stores();
    // Held while the store is made, so two threads asking for the same id cannot both create it.
    std::lock_guard<std::mutex> guard(s.lock);
    // slots selects the backup or the restore array, and slot is a reference, so the assignment
    // below fills the array itself.
    sdk::lib::shmstore *&slot = (s.*slots)[id];
    if (slot == nullptr) {
        sdk::lib::shmstore *store = sdk::lib::shmstore::factory();
        if (store && open(store, store_name(id)) == sdk::SDK_RET_OK) {
            slot = store;
        } else {
            // The slot stays null after a failure, so the next call tries again. That is how a
            // restore can succeed once a store has appeared after an earlier miss.
            sdk::lib::shmstore::destroy(store);
        }
    }
    return slot;
}

sdk::lib::shmstore *
open_readonly (sdk::lib::shmstore *store, const std::string &name)
{
    // A store that does not exist is answered with null before any open is tried. The caller
    // reports both this and a failed open as SDK_RET_ENTRY_NOT_FOUND.
    if (!sdk::lib::shmstore::exists(name.c_str())) {
        return nullptr;
    }
    return store->open(name.c_str(), sdk::lib::shm_mode_open_readonly) == sdk::SDK_RET_OK ? store
                                                                                          : nullptr;
}

}    // namespace

sdk::platform::sysinit_mode_t
init_mode (void)
{
    return callrecord::serve("init_mode", "", [] { return sdk::upg::init_mode(UPGRADE_MODE_FILE); });
}

sdk::lib::shmstore *
backup_shmstore (uint32_t id)
{
    return served_ptr<sdk::lib::shmstore>("backup_shmstore", std::to_string(id), [id] {
        return store_get(id, &stores_s::backup,
                         [](sdk::lib::shmstore *store, const std::string &name) {
                             return store->create(name.c_str(), STORE_SIZE);
                         });
    });
}

sdk::lib::shmstore *
restore_shmstore (uint32_t id)
{
    return served_ptr<sdk::lib::shmstore>("restore_shmstore", std::to_string(id), [id] {
        return store_get(id, &stores_s::restore,
                         [](sdk::lib::shmstore *store, const std::string &name) {
                             return open_readonly(store, name) ? sdk::SDK_RET_OK
                                                               : sdk::SDK_RET_ENTRY_NOT_FOUND;
                         });
    });
}

sdk::lib::shmstore *
target_shmstore (uint32_t id)
{
    return served_ptr<sdk::lib::shmstore>("target_shmstore", std::to_string(id), [id] {
        if (id >= QDX_SHMSTORE_ID_MAX) {
            return static_cast<sdk::lib::shmstore *>(nullptr);
        }
        stores_s &s = stores();
        std::lock_guard<std::mutex> guard(s.lock);
        // Only a look at the slot: null until backup_shmstore has succeeded for this id in this
        // process. Nothing is created here.
        return s.backup[id];
    });
}

sdk::sdk_ret_t
upg_secondary_oper_shmstore_open (const char *module, uint32_t id)
{
    // module goes into the log only; the store is chosen by id alone.
    std::string args = std::string(module ? module : "(null)") + " " + std::to_string(id);
    return callrecord::serve("upg_secondary_oper_shmstore_open", args, [id] {
        if (id >= QDX_SHMSTORE_ID_MAX) {
            return sdk::SDK_RET_INVALID_ARG;
        }
        if (!sdk::lib::shmstore::exists(store_name(id).c_str())) {
            return sdk::SDK_RET_RETRY;
        }
        // This call is logged under its own name as well, and a failure injected into it comes out
        // here as SDK_RET_ERR. The opened store stays in the restore slot, where later calls find
        // it.
        return restore_shmstore(id) ? sdk::SDK_RET_OK : sdk::SDK_RET_ERR;
    });
}

uint64_t
module_version (const char *module, uint32_t conf)
{
    std::string args = std::string(module ? module : "(null)") + " " + std::to_string(conf);
    int64_t result = 0;
    // An injected result is returned as the version itself, since this call has no separate
    // status.
    if (!callrecord::take_failure("module_version", &result)) {
        uint64_t version = MODULE_VERSION_CURRENT;
        if (conf == 1) {
            // With a constant of 1, for example, conf 1 gives 0x100000001 and any other conf gives
            // 1.
            version |= uint64_t(MODULE_VERSION_CURRENT) << 32;
        }
        result = int64_t(version);
    }
    callrecord::record("module_version", args, result);
    return uint64_t(result);
}

}    // namespace api
