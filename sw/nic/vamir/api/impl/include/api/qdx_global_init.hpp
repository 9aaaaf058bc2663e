// The entries by which the agent starts and stops the pipeline software,
// and the placeholders of the services this pipeline lacks.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"
#include "sdk/trace.hpp"

struct qdx_global_params_s {
    sdk::lib::logger::trace_cb_t trace_cb;
    uint32_t role;    // 0 primary, any other secondary
};

// The mode field of the API core's start-up parameters.
constexpr uint32_t QDX_INIT_PARAMS_MODE = 2;

extern "C" {

// Publishes the role as QDX_SYSINIT_ROLE ("1" for any secondary role, else
// "0") and starts the API core, which brings the pipeline up in that role.
// INVALID_ARG, with nothing done, for a null argument.
sdk::sdk_ret_t qdx_global_init(qdx_global_params_s *args);
sdk::sdk_ret_t qdx_global_teardown(void);
sdk::sdk_ret_t qdx_thread_init(void);
sdk::sdk_ret_t qdx_mfg_mode_setup(void);
sdk::sdk_ret_t qdx_mfg_mode_teardown(void);

}

namespace nvme {

struct qdx_nvme_args_s;

// The pipeline has no NVMe service: its start fails, its init does nothing.
sdk::sdk_ret_t qdx_nvme_start(qdx_nvme_args_s *args);
sdk::sdk_ret_t nvme_init(qdx_nvme_args_s *args);

}    // namespace nvme

namespace nsv {

sdk::sdk_ret_t trace_update(const char *level);

}    // namespace nsv
