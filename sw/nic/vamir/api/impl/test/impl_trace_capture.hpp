// Keeps what the pipeline implementation logs, through the agent's trace
// hook and the SDK's, while it is installed.
#pragma once

#include "qdx/trace_cb.hpp"
#include "sdk/test/trace_capture.hpp"

class impl_trace_capture : public sdk::test::trace_capture {
public:
    impl_trace_capture() { g_trace_cb = sdk::lib::logger::trace_cb_; }
    ~impl_trace_capture() { g_trace_cb = nullptr; }
};
