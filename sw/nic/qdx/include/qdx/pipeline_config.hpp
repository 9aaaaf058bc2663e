// The CPU core masks of the pipeline description ("pipeline.json" in the
// configuration directory), for the state and the thread library.
#pragma once

#include <string>

#include "sdk/sdk_ret.hpp"

namespace core {

class qdx_state_base;

// SDK_RET_ERR when the description cannot be read; a description that is
// no JSON, lacks a mask or holds one that is not hexadecimal throws the
// reader's or the conversion's exception. The pipeline name is not used.
sdk::sdk_ret_t parse_pipeline_config(const std::string &pipeline, qdx_state_base *state);

}    // namespace core
