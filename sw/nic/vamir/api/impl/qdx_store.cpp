/*
 * Creates or opens a shared memory store whose name is made of module, table and version. The
 * caller gets a ready store or null, and on each failure after the factory the store object is
 * destroyed first.
 */
#include "api/impl/qdx_store.hpp"

#include <cstdio>

#include "impl_trace.hpp"

namespace {

// The name's room, its terminating zero included.
constexpr size_t STORE_NAME_SIZE = 256;

}    // namespace

sdk::lib::shmstore *
qdx_store_init (const char *module, const char *table, uint8_t version, size_t size,
                bool create)
{
    sdk::lib::shmstore *store = sdk::lib::shmstore::factory();
    if (store == nullptr) {
        IMPL_TRACE_ERR("store factory for table %s, module %s failed", table ? table : "-",
                       module ? module : "-");
        return nullptr;
    }
    if (module == nullptr || table == nullptr) {
        sdk::lib::shmstore::destroy(store);
        return nullptr;
    }
    char name[STORE_NAME_SIZE];
    // Module "nic", table "flow" and version 2 give "nic_flow_v2", so another version of the same
    // table is another store.
    int len = snprintf(name, sizeof(name), "%s_%s_v%u", module, table, version);
    // The result is the length the whole name needs: 256 or more means it was cut, and a cut name
    // could match that of another store.
    if (len < 0 || static_cast<size_t>(len) >= sizeof(name)) {
        IMPL_TRACE_ERR("store name of table %s, module %s is too long", table, module);
        sdk::lib::shmstore::destroy(store);
        return nullptr;
    }
    // The size matters only when creating.
    sdk::sdk_ret_t ret = create ? store->create(name, size)
                                : store->open(name, sdk::lib::shm_mode_open);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("%s store %s failed, err %u", create ? "create" : "open", name, ret);
        sdk::lib::shmstore::destroy(store);
        return nullptr;
    }
    return store;
}
