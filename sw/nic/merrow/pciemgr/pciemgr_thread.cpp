// The pciemgr thread: names itself, builds its logger and runs the PCIe
// manager server; the spawning thread waits for the server's report.
#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "hostbusd/hostbusd.hpp"
#include "pciemgr/pciemgr_thread.hpp"
#include "qdx/trace_cb.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/thread/thread.hpp"

namespace qdxpciemgr::pciemgrapi {

namespace {

// Set on the pciemgr thread, waited for by the spawning one.
std::mutex g_start_lock;
std::condition_variable g_start_cv;
bool g_has_started = false;    // under g_start_lock

}    // namespace

void *
pciemgr_thread_start (void *ctxt)
{
    auto *self = static_cast<sdk::lib::thread *>(ctxt);
    sdk::lib::thread::t_curr_thread_ = self;
    SDK_TRACE_DEBUG("Initializing %s thread ...", self->name());
    pthread_setname_np(pthread_self(), self->name());
    logger_init();
    QDX_TRACE_INFO("Initializing PCIe manager ...");
    hostbusd_start(pciemgr_started);
    return nullptr;
}

void
pciemgr_started (void)
{
    bool again;
    {
        std::lock_guard<std::mutex> lk(g_start_lock);
        again = g_has_started;
        g_has_started = true;
    }
    // A server reports its start once; a second report means two of them.
    SDK_ASSERT(!again);
    g_start_cv.notify_all();
}

void
pciemgr_wait_for_startup (void)
{
    QDX_TRACE_INFO("Waiting for pciemgr server to come up ...");
    {
        std::unique_lock<std::mutex> lk(g_start_lock);
        g_start_cv.wait(lk, [] { return g_has_started; });
    }
    QDX_TRACE_INFO("pciemgr server started");
}

core::pciemgr_entries_s
pciemgr_thread_entries (void)
{
    return {.thread_start = pciemgr_thread_start, .wait_for_startup = pciemgr_wait_for_startup};
}

}    // namespace qdxpciemgr::pciemgrapi
