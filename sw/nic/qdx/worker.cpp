#include "qdx/worker.hpp"

#include <string>

#include "api/impl/impl_base.hpp"
#include "api/impl/pipeline_impl.hpp"
#include "qdx/impl_objects.hpp"
#include "qdx/trace_cb.hpp"
#include "sarnet/events.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"
#include "sdk/lib/slab/slab.hpp"
#include "sdk/lib/thread/thread.hpp"
#include "sysmgr/client.hpp"

namespace core {

sdk::lib::slab *g_worker_msg_slab = nullptr;

namespace {

constexpr char WORKER_MSG_SLAB_NAME[] = "worker-msg";
constexpr uint32_t WORKER_MSG_SLAB_ID = 69;
constexpr uint32_t WORKER_MSGS_PER_BLOCK = 512;
// The first punch waits for the thread's start-up to settle.
constexpr double HEARTBEAT_FIRST_S = 10.0;
constexpr double HEARTBEAT_EVERY_S = 1.0;

// Made once, with the slab, and kept for the life of the process.
sdk::event_thread::timer_t g_heartbeat_timer;
// The pipeline that hears of services going down, as it was when the
// worker started.
api::impl::pipeline_impl *g_pipeline = nullptr;

// Runs on the thread that delivers the system manager's reports.
IMPL_LAYER_CALLS void
worker_svc_status_cb (const std::string &name, bool up, void *ctxt)
{
    (void)ctxt;
    if (up) {
        return;
    }
    QDX_TRACE_WARN("Rcvd svc %s down msg", name.c_str());
    // What the pipeline makes of it is its own affair.
    (void)g_pipeline->handle_zhc_svc_down(name);
}

void
worker_heartbeat_cb (sdk::event_thread::timer_t *timer)
{
    (void)timer;
    // The timer runs on the worker's loop: the current thread is the
    // worker.
    static sdk::lib::thread *worker = sdk::lib::thread::t_curr_thread_;
    worker->punch_heartbeat();
}

}    // namespace

worker_msg_s *
work_msg_alloc (void)
{
    return g_worker_msg_slab ? static_cast<worker_msg_s *>(g_worker_msg_slab->alloc()) : nullptr;
}

IMPL_LAYER_CALLS void
worker_thread_init (void *ctxt)
{
    (void)ctxt;
    g_pipeline = static_cast<api::impl::pipeline_impl *>(impl_pipeline());
    // Without its slab the worker still runs: it has no messages to give,
    // and work_msg_alloc says so.
    g_worker_msg_slab = sdk::lib::slab::factory(WORKER_MSG_SLAB_NAME, WORKER_MSG_SLAB_ID,
                                                sizeof(worker_msg_s), WORKER_MSGS_PER_BLOCK,
                                                true, true, true, nullptr);
    sysmgr::Client::service_status_subscribe(worker_svc_status_cb, nullptr);
    sarnet::subscribe_to_events();
    g_pipeline->subscribe_to_events();
    sdk::event_thread::timer_init(&g_heartbeat_timer, worker_heartbeat_cb, HEARTBEAT_FIRST_S,
                                  HEARTBEAT_EVERY_S);
    sdk::event_thread::timer_start(&g_heartbeat_timer);
}

void
worker_thread_exit (void *ctxt)
{
    (void)ctxt;
}

void
worker_msg_handler (void *msg, void *ctxt)
{
    (void)ctxt;
    auto *wmsg = static_cast<worker_msg_s *>(msg);
    switch (wmsg->type) {
    case WORKER_MSG_CALL:
        wmsg->cb(wmsg->args.arg1, wmsg->args.arg2);
        break;
    case WORKER_MSG_CALL_INLINE:
        wmsg->cb(wmsg->data, nullptr);
        break;
    default:
        break;
    }
    g_worker_msg_slab->free(wmsg);
}

bool
is_worker_thread_ready (void)
{
    sdk::lib::thread *worker = sdk::lib::thread::find(WORKER_THREAD_ID);
    return worker && worker->ready();
}

}    // namespace core
