/*
 * Reads the control and data core masks from pipeline.json, stores them with their core counts in
 * the state, then hands them to the thread library's static members. Threads that take their cores
 * from those members need this to run first.
 */
#include "qdx/pipeline_config.hpp"

#include <unistd.h>

#include <bit>
#include <boost/property_tree/ptree.hpp>
#include <string>

#include "qdx/qdx_state_base.hpp"
#include "qdx/trace_cb.hpp"
#include "sdk/json_read.hpp"
#include "sdk/lib/thread/thread.hpp"

namespace core {

namespace {

// "0x3" or "3"; anything else throws.
uint64_t
hex_mask (const boost::property_tree::ptree &desc, const char *key)
{
    return std::stoull(desc.get<std::string>(key), nullptr, 16);
}

}    // namespace

sdk::sdk_ret_t
parse_pipeline_config (const std::string &pipeline, qdx_state_base *state)
{
    (void)pipeline;
    std::string path = state->cfg_path_ + "/pipeline.json";
    if (access(path.c_str(), R_OK) != 0) {
        QDX_TRACE_ERR("config file %s doesn't exist or not accessible", path.c_str());
        return sdk::SDK_RET_ERR;
    }
    boost::property_tree::ptree desc;
    sdk::json_read(path, desc);
    state->control_cores_mask_ = hex_mask(desc, "control_cores_mask");
    // One core per set bit: mask 0xc gives 2.
    state->num_control_cores_ = std::popcount(state->control_cores_mask_);
    // If this throws, the state already holds the new control mask while the thread library still
    // has its old ones.
    state->data_cores_mask_ = hex_mask(desc, "data_cores_mask");
    state->num_data_cores_ = std::popcount(state->data_cores_mask_);

    sdk::lib::thread::control_cores_mask_ = state->control_cores_mask_;
    SDK_TRACE_DEBUG("control_cores_mask : 0x%lx", state->control_cores_mask_);
    sdk::lib::thread::data_cores_mask_ = state->data_cores_mask_;
    // All data cores start out free; a second call would mark cores already handed out as free
    // again.
    sdk::lib::thread::data_cores_free_ = state->data_cores_mask_;
    SDK_TRACE_DEBUG("data_cores_mask : 0x%lx", state->data_cores_mask_);
    return sdk::SDK_RET_OK;
}

}    // namespace core
