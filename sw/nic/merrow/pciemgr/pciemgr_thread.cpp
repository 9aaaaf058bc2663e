// The pciemgr thread: names itself, builds its logger and runs the PCIe
// manager server; the spawning thread waits for the server's report.
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "hostbusd/hostbusd.hpp"
#include "pciemgr/pciemgr_thread.hpp"
#include "qdx/trace_cb.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/thread/thread.hpp"

namespace qdxpciemgr::pciemgrapi {

namespace {

constexpr useconds_t STARTUP_POLL_US = 2000;

// Set on the pciemgr thread, polled by the spawning one.
std::atomic<bool> pciemgr_has_started{false};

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
    // A server reports its start once; a second report means two of them.
    SDK_ASSERT(!pciemgr_has_started.exchange(true));
}

void
pciemgr_wait_for_startup (void)
{
    QDX_TRACE_INFO("Waiting for pciemgr server to come up ...");
    do {
        usleep(STARTUP_POLL_US);
    } while (!pciemgr_has_started.load());
    QDX_TRACE_INFO("pciemgr server started");
}

}    // namespace qdxpciemgr::pciemgrapi
