// The pipeline API core's start and stop: qdx_init fills the chip's
// configuration record, creates the API state and brings the pipeline up
// through the implementation layer; qdx_teardown takes it down again.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/sdk_ret.hpp"
#include "sdk/trace.hpp"

// What the pipeline software is started with.
struct qdx_init_params_s {
    sdk::lib::logger::trace_cb_t trace_cb = nullptr;
    std::string pipeline;    // the pipeline's name, "vamir"
    std::string cfg_file;    // the pipeline's configuration file
    uint32_t mode = 0;       // how the API objects are kept
};

// The configuration directory is CONFIG_PATH, else "/nic/conf" below the
// card root; the chip's program information goes to its "gen". Returns the
// implementation layer's result.
sdk::sdk_ret_t qdx_init(qdx_init_params_s *params);
sdk::sdk_ret_t qdx_teardown(void);
