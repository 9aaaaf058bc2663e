#include "hostbusd/hostbusd.hpp"

#include <ev.h>

namespace {

void
nothing_cb (struct ev_loop *, ev_async *, int)
{
}

void
ready_cb (struct ev_loop *, ev_timer *w, int)
{
    if (auto started = reinterpret_cast<void (*)(void)>(w->data)) {
        started();
    }
}

}    // namespace

void
hostbusd_start (void (*started)(void))
{
    struct ev_loop *loop = ev_default_loop(0);
    // Never signalled: it keeps the loop waiting where the server's
    // watchers will.
    ev_async hold;
    ev_async_init(&hold, nothing_cb);
    ev_async_start(loop, &hold);
    // Fires on the loop's first turn, once the loop runs.
    ev_timer ready;
    ev_timer_init(&ready, ready_cb, 0., 0.);
    ready.data = reinterpret_cast<void *>(started);
    ev_timer_start(loop, &ready);
    ev_run(loop, 0);
}
