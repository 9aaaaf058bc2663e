// The routing stack as the agent sees it: a plain thread that the agent
// creates with qdx_ms_thread_init as its entry, and the stack's metrics
// hook, taken down around an upgrade and brought back after it.
#pragma once

#include <cstdint>

namespace qdx_ms {

// The routing thread's entry (an sdk::lib::thread entry): marks its thread
// ready, then serves until the thread is asked to stop. Called on any
// other thread it returns at once.
void *qdx_ms_thread_init(void *ctxt);

// Brings the metrics hook up or takes it down; both are logged calls, and
// doing either twice changes nothing.
void qdx_ms_metrics_hal_init(void);
void qdx_ms_metrics_hal_deinit(void);

namespace test {

bool metrics_hal_up(void);
// Down again, as at start.
void reset(void);

}    // namespace test

}    // namespace qdx_ms
