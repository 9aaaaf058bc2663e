// The API core's start: the state, the chip's configuration record and the
// implementation layer's bring-up; and its stop.
#include "api/qdx_init.hpp"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "api/device_manager.hpp"
#include "api/impl_layer.hpp"
#include "api/qdx_state.hpp"
#include "api/uplinks.hpp"
#include "callrecord/callrecord.hpp"
#include "ipc/event_ids.hpp"
#include "ipc/ipc.hpp"
#include "qdx/pipeline_config.hpp"
#include "qdx/threads.hpp"
#include "qdx/timers.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/periodic/periodic.hpp"
#include "sdk/lib/thread/thread.hpp"
#include "sdk/trace.hpp"

namespace {

constexpr const char *DEFAULT_CFG_PATH = "/nic/conf";
constexpr useconds_t RAREVA_READY_POLL_US = 1000;

// The chip is brought up with these for the life of the process.
sdk::asic::asic_cfg_s g_asic_cfg;
sdk::asic::asic_card_cfg_s g_card_cfg;

std::string
cfg_path (void)
{
    const char *env = getenv("CONFIG_PATH");
    return env && *env ? env : sdk::card_path(DEFAULT_CFG_PATH);
}

// A pipeline description that is no JSON or lacks a mask fails the start
// instead of ending the process.
sdk::sdk_ret_t
pipeline_config (const std::string &pipeline, api::qdx_state *state)
{
    try {
        return core::parse_pipeline_config(pipeline, state);
    } catch (const std::exception &e) {
        SDK_TRACE_ERR("pipeline description not read: %s", e.what());
        return sdk::SDK_RET_INVALID_ARG;
    }
}

// Once the device manager's thread listens (when the process has one), it
// hears that the chip is up.
void
asic_init_done_broadcast (void)
{
    if (sdk::lib::thread::find(core::THREAD_ID_RAREVA) != nullptr) {
        while (!core::is_rareva_ready()) {
            usleep(RAREVA_READY_POLL_US);
        }
    }
    sdk::ipc::broadcast(sdk::ipc::EVENT_ID_ASIC_INIT_DONE, nullptr, 0);
}

sdk::sdk_ret_t
start (qdx_init_params_s *params)
{
    if (api::g_qdx_state) {
        SDK_TRACE_ERR("the pipeline API is started already");
        return sdk::SDK_RET_ENTRY_EXISTS;
    }
    std::string path = cfg_path();
    if (path.empty()) {
        SDK_TRACE_ERR("no configuration directory");
        return sdk::SDK_RET_INVALID_ARG;
    }
    auto *state = new api::qdx_state();
    const std::string &cfg_file =
        params->cfg_file.empty() ? api::qdx_state::DEFAULT_CFG_FILE : params->cfg_file;
    sdk::sdk_ret_t ret = state->init(path, params->pipeline, params->mode, cfg_file);
    if (ret != sdk::SDK_RET_OK) {
        delete state;
        return ret;
    }
    api::g_qdx_state = state;

    g_asic_cfg = sdk::asic::asic_cfg_s();
    g_card_cfg = sdk::asic::asic_card_cfg_s();
    g_asic_cfg.platform = api::qdx_state::platform_type_;
    g_asic_cfg.cfg_path = path;
    // The program information goes to the configuration's "gen".
    g_asic_cfg.pgm_info_dir = path;
    g_asic_cfg.card = &g_card_cfg;

    ret = pipeline_config(params->pipeline, state);
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    const api::impl_layer_s *layer = api::impl_layer();
    if (layer == nullptr) {
        SDK_TRACE_ERR("no implementation layer in this process");
        return sdk::SDK_RET_ERR;
    }
    ret = layer->init(params, &g_asic_cfg);
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    ret = layer->post_init(params);
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    // The device manager's LIFs are pinned to the uplinks: their entries are
    // programmed before it hears that the chip is up.
    if (api::device_manager_present()) {
        ret = api::uplinks_create();
        if (ret != sdk::SDK_RET_OK) {
            return ret;
        }
    }
    // The pipeline is up: the agent's core threads and its timers. The PCIe
    // manager serves before the device manager starts adding the host's
    // functions to it (its spawn returns once the server is up).
    core::spawn_api_thread(state);
    core::spawn_pciemgr_thread(state);
    core::spawn_rareva_thread(state);
    core::spawn_routing_thread(state);
    core::spawn_worker_thread(state);
    sdk::lib::periodic_thread_start();
    ret = core::schedule_timers(state, params->pipeline);
    if (ret == sdk::SDK_RET_OK) {
        asic_init_done_broadcast();
    }
    return ret;
}

}    // namespace

sdk::sdk_ret_t
qdx_init (qdx_init_params_s *params)
{
    if (params == nullptr) {
        return callrecord::serve("qdx_init", "(null)", [] { return sdk::SDK_RET_INVALID_ARG; });
    }
    std::string args = "pipeline=" + params->pipeline + " cfg_file=" + params->cfg_file +
                       " mode=" + std::to_string(params->mode);
    return callrecord::serve("qdx_init", args, [&] { return start(params); });
}

sdk::sdk_ret_t
qdx_teardown (void)
{
    return callrecord::serve("qdx_teardown", "", [] {
        // The threads and timers go before what they use.
        core::teardown();
        if (api::g_qdx_state) {
            core::delete_timers(api::g_qdx_state);
        }
        if (const api::impl_layer_s *layer = api::impl_layer()) {
            layer->destroy();
        }
        return sdk::SDK_RET_OK;
    });
}
