#include "api/qdx_lif.hpp"

#include <chrono>
#include <string>
#include <thread>

#include "api/qdx_state.hpp"
#include "callrecord/callrecord.hpp"
#include "sdk/trace.hpp"

// The device manager's thread lies above this library; a process without it
// has no devices to wait for.
namespace rareva {
bool rareva_init_done(void) __attribute__((weak));
}    // namespace rareva

namespace api {

uint32_t g_lif_read_init_wait_ms = 10000;

}    // namespace api

namespace {

constexpr auto INIT_POLL = std::chrono::milliseconds(10);

void
wait_for_device_manager (void)
{
    if (rareva::rareva_init_done == nullptr) {
        return;
    }
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(api::g_lif_read_init_wait_ms);
    while (!rareva::rareva_init_done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            SDK_TRACE_ERR("device manager not initialised after %u ms, LIFs read as they are",
                          api::g_lif_read_init_wait_ms);
            return;
        }
        std::this_thread::sleep_for(INIT_POLL);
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
        wait_for_device_manager();
        for (const auto &[id, spec] : api::g_qdx_state->lif_db()->lifs()) {
            qdx_lif_info_s info = {spec};
            cb(&info, ctxt);
        }
        return sdk::SDK_RET_OK;
    });
}
