/*
 * Brings a LIF into being through the device API and keeps its pipeline name up to date.
 * Initialization creates the LIF, initializes it and then programs its queue state, each step
 * needing the one before. Both methods work on the shared hal_lif_info description and need
 * dev_api to be set first.
 */
#include <cstring>

#include "rareva/device.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/platform/devapi/devapi.hpp"

int
BaseLif::LifInit (void)
{
    // A repeated call after a success does nothing and reports success.
    if (lif_initialized) {
        return 0;
    }
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", name_);
        return -1;
    }
    if (dev_api->lif_create(&hal_lif_info) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to create LIF", name_);
        return -2;
    }
    if (dev_api->lif_init(&hal_lif_info) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to init LIF", name_);
        return -3;
    }
    // The description is packed: its queue table goes to the map as an
    // aligned copy.
    queue_info qinfo[sdk::platform::LIF_NUM_QTYPES];
    memcpy(qinfo, hal_lif_info.queue_info, sizeof(qinfo));
    sdk::sdk_ret_t ret = pd->program_qstate(qinfo, &hal_lif_info, coses);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to program qstate map {}", name_, int(ret));
        return -4;
    }
    NIC_LOG_INFO("{}: initialized", name_);
    // Set only after the last step, so a call after a failure starts again from lif_create.
    lif_initialized = true;
    return 0;
}

int
BaseLif::LifNameSet (const char *name)
{
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", name_);
        return -1;
    }
    // The pipeline's name field keeps its terminating NUL.
    strncpy(hal_lif_info.name, name, sizeof(hal_lif_info.name) - 1);
    hal_lif_info.name[sizeof(hal_lif_info.name) - 1] = '\0';
    dev_api->lif_upd_name(uint32_t(hal_lif_info.lif_id), hal_lif_info.name);
    NIC_LOG_DEBUG("{}: HAL name changed to {}", name_, hal_lif_info.name);
    return 0;
}
