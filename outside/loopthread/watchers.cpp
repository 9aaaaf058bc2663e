// The watchers of an event thread's loop. Each runs on the loop of the
// event thread that starts it; starting or stopping one anywhere else is
// refused (and logged), since a libev loop belongs to one thread.
#include <algorithm>
#include <string>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"
#include "test_clock_state.hpp"

namespace sdk::event_thread {

namespace {

// The calling event thread, or null with the refusal logged.
event_thread *
starter (const char *call)
{
    event_thread *thr = event_thread::current();
    if (!thr) {
        callrecord::record(call, "not on an event thread", SDK_RET_INVALID_OP);
    }
    return thr;
}

// Whether the watcher may be stopped here: it was started on this thread.
bool
stopper (const char *call, const event_thread *owner)
{
    if (owner && owner != event_thread::current()) {
        callrecord::record(call, "not on the watcher's thread",
                           SDK_RET_INVALID_OP);
        return false;
    }
    // A watcher that is not started has no owner: stopping it does nothing and is not logged.
    return owner != nullptr;
}

template <typename watcher_t>
watcher_t *
owner_of (void *data)
{
    // The pointer was set by the init function to the struct itself, so a watcher must not be
    // copied or moved once it has been initialised.
    return static_cast<watcher_t *>(data);
}

void
on_timer (struct ev_loop *, ev_timer *w, int)
{
    auto *timer = owner_of<timer_t>(w->data);
    if (timer->repeat == 0) {
        // Cleared before the callback, so that the callback may start the timer again; timer_start
        // ignores a timer that still has a thread.
        timer->thread = nullptr;    // a one-shot timer has stopped
    }
    timer->cb(timer);
}

void
on_prepare (struct ev_loop *, ev_prepare *w, int)
{
    auto *prepare = owner_of<prepare_t>(w->data);
    prepare->cb(prepare);
}

void
on_io (struct ev_loop *, ev_io *w, int revents)
{
    auto *io = owner_of<io_t>(w->data);
    // libev can report other bits too, such as EV_ERROR; the callback is shown only the read and
    // write bits.
    io->cb(io, w->fd, revents & (EV_READ | EV_WRITE));
}

}    // namespace

void
timer_init (timer_t *timer, timer_cb_t cb, double after, double repeat)
{
    *timer = {};
    ev_timer_init(&timer->watcher, on_timer, after, repeat);
    timer->watcher.data = timer;
    timer->cb = cb;
    timer->after = after;
    timer->repeat = repeat;
}

void
timer_start (timer_t *timer)
{
    event_thread *thr = starter("timer_start");
    if (!thr || timer->thread) {
        return;    // elsewhere, or running already
    }
    timer->thread = thr;
    if (timer_test::test_clock_on()) {
        // The clock is chosen here, once per start. With the test clock at 2.5 s and `after` 10,
        // the timer is due at 12.5, and libev never hears of it.
        timer->due = timer_test::test_now() + timer->after;
        thr->test_timers_.push_back(timer);
        return;
    }
    // Set again on each start, because libev changes the time in the watcher while it runs;
    // without this a restarted timer would not wait the full `after`.
    ev_timer_set(&timer->watcher, timer->after, timer->repeat);
    ev_timer_start(thr->loop(), &timer->watcher);
}

void
timer_stop (timer_t *timer)
{
    if (!stopper("timer_stop", timer->thread)) {
        return;
    }
    event_thread *thr = timer->thread;
    auto &tests = thr->test_timers_;
    // The timer may be on either clock, so both are tried: the erase finds nothing for a real
    // timer, and ev_timer_stop ignores a watcher that is not active.
    tests.erase(std::remove(tests.begin(), tests.end(), timer), tests.end());
    ev_timer_stop(thr->loop(), &timer->watcher);
    timer->thread = nullptr;
}

void
event_thread::fire_test_timers_ (void)
{
    uint64_t asked = 0;
    {
        std::lock_guard<std::mutex> lk(msg_lock_);
        // Read before the clock. advance_ms moves the time before it asks for a tick, so the time
        // read below covers every tick counted here; in the other order a tick could be reported
        // done with timers still due.
        asked = test_ticks_asked_;
    }
    const double now = timer_test::test_now();
    for (;;) {
        // The callback may start and stop timers: look afresh each time.
        auto first = std::min_element(
            test_timers_.begin(), test_timers_.end(),
            [](const timer_t *a, const timer_t *b) { return a->due < b->due; });
        if (first == test_timers_.end() || (*first)->due > now) {
            break;
        }
        timer_t *timer = *first;
        if (timer->repeat > 0) {
            // Counted from the old expiry and not from now, so no run is lost: due at 12 with
            // repeat 1 and the clock at 14, it runs for 12, 13 and 14 and is left due at 15.
            timer->due += timer->repeat;
        } else {
            test_timers_.erase(first);
            timer->thread = nullptr;
        }
        // The timer's state is settled before this call, so the callback may stop or restart it.
        // Neither `first` nor the timer is used afterwards.
        timer->cb(timer);
    }
    {
        std::lock_guard<std::mutex> lk(msg_lock_);
        // Reported only after the callbacks, since this is what lets advance_ms return.
        test_ticks_done_ = asked;
    }
    test_tick_cv_.notify_all();
}

void
prepare_init (prepare_t *prepare, prepare_cb_t cb)
{
    *prepare = {};
    ev_prepare_init(&prepare->watcher, on_prepare);
    prepare->watcher.data = prepare;
    prepare->cb = cb;
}

void
prepare_start (prepare_t *prepare)
{
    event_thread *thr = starter("prepare_start");
    // A second start of a running watcher is ignored, as for timers.
    if (thr && !prepare->thread) {
        prepare->thread = thr;
        ev_prepare_start(thr->loop(), &prepare->watcher);
    }
}

void
prepare_stop (prepare_t *prepare)
{
    if (stopper("prepare_stop", prepare->thread)) {
        // The loop is reached through the owner, so the owner is cleared only afterwards; stopper
        // has made sure it is not null.
        ev_prepare_stop(prepare->thread->loop(), &prepare->watcher);
        prepare->thread = nullptr;
    }
}

void
io_init (io_t *io, io_cb_t cb, int fd, int events)
{
    *io = {};
    // Bits other than read and write are dropped before libev sees them.
    ev_io_init(&io->watcher, on_io, fd, events & (EV_READ | EV_WRITE));
    io->watcher.data = io;
    io->cb = cb;
}

void
io_start (io_t *io)
{
    event_thread *thr = starter("io_start");
    if (thr && !io->thread) {
        io->thread = thr;
        ev_io_start(thr->loop(), &io->watcher);
    }
}

void
io_stop (io_t *io)
{
    if (stopper("io_stop", io->thread)) {
        ev_io_stop(io->thread->loop(), &io->watcher);
        // Marks the watcher as stopped, which lets io_start accept it again with the same
        // descriptor and callback.
        io->thread = nullptr;
    }
}

}    // namespace sdk::event_thread
