/*
 * Hands each LIF spec in the API state's store to a caller's callback, after giving the device
 * manager a bounded time to come up.
 */
#include "api/qdx_lif.hpp"

#include <chrono>
#include <string>

#include "api/device_manager.hpp"
#include "api/qdx_state.hpp"
#include "callrecord/callrecord.hpp"
#include "sdk/trace.hpp"

namespace api {

uint32_t g_lif_read_init_wait_ms = 10000;

}    // namespace api

namespace {

// A process without the device manager has no devices to wait for.
void
wait_for_device_manager (void)
{
    if (!api::device_manager_present()) {
        return;
    }
    if (!api::device_manager_init_wait(std::chrono::milliseconds(api::g_lif_read_init_wait_ms))) {
        SDK_TRACE_ERR("device manager not initialised after %u ms, LIFs read as they are",
                      api::g_lif_read_init_wait_ms);
    }
}

}    // namespace

sdk::sdk_ret_t
qdx_lif_read_all (qdx_lif_read_cb_t cb, void *ctxt)
{
    return callrecord::serve("qdx_lif_read_all", "", [&] {
        if (api::g_qdx_state == nullptr || cb == nullptr) {
            return sdk::SDK_RET_ERR;
        }
        // Checked arguments come first, so a call without state or callback fails without waiting.
        // A timeout is only logged: the walk still runs.
        wait_for_device_manager();
        for (const auto &[id, spec] : api::g_qdx_state->lif_db()->lifs()) {
            // info is a local of this iteration, so the callback must not keep its address.
            qdx_lif_info_s info = {spec};
            cb(&info, ctxt);
        }
        return sdk::SDK_RET_OK;
    });
}
