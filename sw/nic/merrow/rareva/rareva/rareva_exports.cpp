// What other callers may ask of the device manager's thread, and the
// upgrade hooks that have nothing to do in this process.
#include "qdx/trace_cb.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/rareva_thread.hpp"

namespace rareva {

bool
rareva_init_done (void)
{
    DeviceManager *dm = rarevaapi::g_devmgr.load();
    return dm != nullptr && dm->init_done;
}

bool
rareva_queue_config_update (void)
{
    DeviceManager *dm = rarevaapi::g_devmgr.load();
    if (dm == nullptr) {
        return false;
    }
    QDX_TRACE_INFO("Rareva queue config update");
    if (dm->HitlessUpgHandler(UPG_EVENT_QUEUE_CONFIG) != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Queue update event failed");
        return false;
    }
    return true;
}

sdk::sdk_ret_t
rareva_upg_init (void)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
rareva_backup_objs (void)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
rareva_filter_backup (sdk::platform::sysinit_mode_t)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
rareva_filter_restore (sdk::platform::sysinit_mode_t)
{
    return sdk::SDK_RET_OK;
}

}    // namespace rareva

namespace api {

sdk::sdk_ret_t
rareva_upg_graceful_init (void)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
rareva_upg_hitless_init (void)
{
    return sdk::SDK_RET_OK;
}

}    // namespace api
