/*
 * Lets plain callbacks with one argument serve as libev handlers. The add and start functions
 * store the callback and its argument in the caller's record, then initialise and start the
 * watcher inside it; when libev reports that watcher, a small handler casts it back to the record
 * and calls through.
 */
#include "loophelpers/evutil.hpp"

namespace {

// Each record holds its watcher first, so the watcher is the record.
template <typename Record, typename Watcher>
void
call_back (struct ev_loop *, Watcher *w, int)
{
    // Holds only while w is the first member of the record.
    auto r = reinterpret_cast<Record *>(w);
    // The record is not touched after this call, so a callback may stop its own watcher.
    r->cb(r->arg);
}

// The interrupt is taken before its handler runs, so that one that fires
// again meanwhile is not lost.
void
on_pal_int (struct ev_loop *, ev_io *w, int)
{
    auto pi = reinterpret_cast<evutil_pal_int *>(w);
    if (sdk::lib::pal_int_ack(pi->pal_int) == 0) {
        pi->cb(pi->arg);
    }
}

}    // namespace

void
evutil_run (struct ev_loop *loop)
{
    ev_run(loop, 0);
}

void
evutil_stop (struct ev_loop *loop)
{
    // Ends nested runs of the loop as well as the innermost one.
    ev_break(loop, EVBREAK_ALL);
}

void
evutil_add_fd (struct ev_loop *loop, evutil_io *io, int fd, evutil_cb_t cb, void *arg)
{
    io->cb = cb;
    io->arg = arg;
    ev_io_init(&io->w, (call_back<evutil_io, ev_io>), fd, EV_READ);
    ev_io_start(loop, &io->w);
}

void
evutil_remove_fd (struct ev_loop *loop, evutil_io *io)
{
    ev_io_stop(loop, &io->w);
}

void
evutil_timer_start (struct ev_loop *loop, evutil_timer *t, evutil_cb_t cb, void *arg,
                    double after, double repeat)
{
    t->cb = cb;
    t->arg = arg;
    // libev forbids initialising an active watcher, so a running timer must be stopped before it
    // is started again.
    ev_timer_init(&t->w, (call_back<evutil_timer, ev_timer>), after, repeat);
    ev_timer_start(loop, &t->w);
}

void
evutil_timer_stop (struct ev_loop *loop, evutil_timer *t)
{
    ev_timer_stop(loop, &t->w);
}

void
evutil_add_check (struct ev_loop *loop, evutil_check *c, evutil_cb_t cb, void *arg)
{
    c->cb = cb;
    c->arg = arg;
    ev_check_init(&c->w, (call_back<evutil_check, ev_check>));
    ev_check_start(loop, &c->w);
}

void
evutil_remove_check (struct ev_loop *loop, evutil_check *c)
{
    ev_check_stop(loop, &c->w);
}

void
evutil_add_prepare (struct ev_loop *loop, evutil_prepare *p, evutil_cb_t cb, void *arg)
{
    p->cb = cb;
    p->arg = arg;
    ev_prepare_init(&p->w, (call_back<evutil_prepare, ev_prepare>));
    ev_prepare_start(loop, &p->w);
}

void
evutil_remove_prepare (struct ev_loop *loop, evutil_prepare *p)
{
    ev_prepare_stop(loop, &p->w);
}

void
evutil_add_pal_int (struct ev_loop *loop, evutil_pal_int *pi, sdk::lib::pal_int_t *pal_int,
                    evutil_cb_t cb, void *arg)
{
    pi->pal_int = pal_int;
    pi->cb = cb;
    pi->arg = arg;
    // The descriptor is read once, here, so the interrupt must already be open; on_pal_int uses
    // pal_int at each wake-up, so it must outlive the watcher.
    ev_io_init(&pi->w, on_pal_int, pal_int->fd, EV_READ);
    ev_io_start(loop, &pi->w);
}

void
evutil_remove_pal_int (struct ev_loop *loop, evutil_pal_int *pi)
{
    ev_io_stop(loop, &pi->w);
}
