/*
 * Wakes an event loop so that its devices get to look at their command pages, by a periodic timer
 * and, where available, a doorbell interrupt. There is one waker per loop, created when the first
 * doorbell is served and deleted when the last one stops or the loop is destroyed. A global map
 * under a lock finds the waker, while the waker's own state is used outside that lock. The
 * watchers handle no commands themselves; they only end the loop's wait.
 */
#include "rareva/devcmd_waker.hpp"

#include <ev.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>

#include "rareva/logger.hpp"
#include "sdk/lib/pal/pal_doorbell.hpp"
#include "sdk/lib/pal/pal_int.hpp"

namespace rareva {

namespace {

// One millisecond, so a loop without a working doorbell wakes about 1000 times a second.
constexpr long PERIOD_NS = 1000000;

class waker {
public:
    explicit waker(struct ev_loop *loop) : loop_(loop)
    {
        timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        const itimerspec every = {{0, PERIOD_NS}, {0, PERIOD_NS}};
        if (timer_fd_ < 0 || timerfd_settime(timer_fd_, 0, &every, nullptr) != 0) {
            NIC_LOG_ERR("devcmd: no 1 ms timer for the command pages");
        } else {
            ev_io_init(&timer_, taken, timer_fd_, EV_READ);
            timer_.data = this;
            ev_io_start(loop_, &timer_);
        }
        // Without an interrupt (no place for one below the card root) the
        // timer serves alone.
        if (sdk::lib::pal_int_open_msi(&msi_, &msgaddr_, &msgdata_) == 0) {
            msi_open_ = true;
            ev_io_init(&doorbell_, taken, msi_.fd, EV_READ);
            doorbell_.data = this;
            ev_io_start(loop_, &doorbell_);
        } else {
            NIC_LOG_WARN("devcmd: no doorbell interrupt, the command pages are polled");
        }
        ev_cleanup_init(&cleanup_, loop_gone);
        ev_cleanup_start(loop_, &cleanup_);
    }
    // Doorbells are disarmed before the interrupt they write to is closed, and each watcher is
    // stopped before its descriptor goes away, so the loop is never left polling a closed one.
    ~waker()
    {
        for (uint64_t bell : bells_) {
            sdk::lib::pal_doorbell_disarm(bell, msgaddr_);
        }
        if (msi_open_) {
            ev_io_stop(loop_, &doorbell_);
            sdk::lib::pal_int_close(&msi_);
        }
        if (timer_fd_ >= 0) {
            ev_io_stop(loop_, &timer_);
            close(timer_fd_);
        }
        ev_cleanup_stop(loop_, &cleanup_);
    }
    waker(const waker &) = delete;
    waker &operator=(const waker &) = delete;

    void serve(uint64_t bell)
    {
        // A doorbell already in the set is not armed twice. One added while wakeup is off is only
        // remembered, and set_wakeup arms it later.
        if (bells_.insert(bell).second && armed()) {
            arm(bell);
        }
    }
    // False once no device serves.
    bool stop(uint64_t bell)
    {
        if (bells_.erase(bell)) {
            sdk::lib::pal_doorbell_disarm(bell, msgaddr_);
        }
        return !bells_.empty();
    }
    // Applies the new setting to every doorbell served so far. The timer is not touched, so the
    // pages are still polled while wakeup is off.
    void set_wakeup(bool on)
    {
        wakeup_ = on;
        for (uint64_t bell : bells_) {
            if (armed()) {
                arm(bell);
            } else {
                sdk::lib::pal_doorbell_disarm(bell, msgaddr_);
            }
        }
    }
    bool armed(void) const { return msi_open_ && wakeup_; }

private:
    void arm(uint64_t bell)
    {
        if (!sdk::lib::pal_doorbell_arm(bell, msgaddr_, msgdata_)) {
            NIC_LOG_WARN("devcmd: doorbell {:#x} not armed, polled only", bell);
        }
    }
    // The wait has ended, which is all either watcher is for: what fired
    // is taken so that it does not end the next one too.
    static void taken(struct ev_loop *, ev_io *w, int)
    {
        auto *self = static_cast<waker *>(w->data);
        if (w == &self->doorbell_) {
            sdk::lib::pal_int_ack(&self->msi_);
        } else {
            // Reading the expiration count is what makes the timer descriptor unreadable again;
            // left unread, it would end every following wait at once.
            uint64_t expirations;
            (void)!read(self->timer_fd_, &expirations, sizeof(expirations));
        }
    }

    // A loop destroyed while devices still served on it takes its waker
    // along, so that a later loop at the same address starts afresh.
    static void loop_gone(struct ev_loop *loop, ev_cleanup *, int);

    struct ev_loop *loop_;
    ev_cleanup cleanup_{};
    int timer_fd_ = -1;
    ev_io timer_{};
    sdk::lib::pal_int_t msi_{-1, 0, 0};
    uint64_t msgaddr_ = 0;
    uint32_t msgdata_ = 0;
    bool msi_open_ = false;
    ev_io doorbell_{};
    bool wakeup_ = true;
    std::set<uint64_t> bells_;
};

struct wakers_s {
    std::mutex lock;    // guards the map; each waker is its loop's
    std::map<struct ev_loop *, waker *> of_loop;
    // Loops whose doorbell wakeup was turned off. It is kept apart from the wakers so that the
    // choice can be made before a loop has one and outlasts a waker that stops.
    std::set<struct ev_loop *> wakeup_off;
};

wakers_s &
wakers (void)
{
    static wakers_s w;
    return w;
}

// Forgets the loop under the lock, its wakeup setting included, and deletes the waker after
// letting go of it. The waker may be absent from the map, in which case the delete of null does
// nothing.
void
waker::loop_gone (struct ev_loop *loop, ev_cleanup *, int)
{
    waker *k = nullptr;
    {
        wakers_s &w = wakers();
        std::lock_guard<std::mutex> guard(w.lock);
        auto it = w.of_loop.find(loop);
        if (it != w.of_loop.end()) {
            k = it->second;
            w.of_loop.erase(it);
        }
        w.wakeup_off.erase(loop);
    }
    delete k;
}

// The lock covers only the lookup, not the use of the result, so the waker must not be deleted by
// another thread while the caller works with it.
waker *
find (struct ev_loop *loop)
{
    wakers_s &w = wakers();
    std::lock_guard<std::mutex> guard(w.lock);
    auto it = w.of_loop.find(loop);
    return it == w.of_loop.end() ? nullptr : it->second;
}

}    // namespace

void
devcmd_waker_serve (struct ev_loop *loop, uint64_t bell)
{
    if (loop == nullptr) {
        return;
    }
    wakers_s &w = wakers();
    waker *k;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        // The reference points into the map, so a loop seen for the first time gets its entry here
        // and the new waker is stored straight into it.
        waker *&slot = w.of_loop[loop];
        if (slot == nullptr) {
            slot = new waker(loop);
            slot->set_wakeup(w.wakeup_off.count(loop) == 0);
        }
        k = slot;
    }
    k->serve(bell);
}

void
devcmd_waker_stop (struct ev_loop *loop, uint64_t bell)
{
    waker *k = find(loop);
    // stop returns true while other doorbells remain. With two devices on a loop, the first stop
    // ends here and the second goes on to delete the waker.
    if (k == nullptr || k->stop(bell)) {
        return;
    }
    {
        wakers_s &w = wakers();
        std::lock_guard<std::mutex> guard(w.lock);
        w.of_loop.erase(loop);
    }
    delete k;
}

void
devcmd_waker_set_doorbell_wakeup (struct ev_loop *loop, bool on)
{
    {
        wakers_s &w = wakers();
        std::lock_guard<std::mutex> guard(w.lock);
        if (on) {
            w.wakeup_off.erase(loop);
        } else {
            w.wakeup_off.insert(loop);
        }
    }
    // The setting was recorded first, so a loop without a waker needs nothing more:
    // devcmd_waker_serve reads it on creation.
    if (waker *k = find(loop)) {
        k->set_wakeup(on);
    }
}

bool
devcmd_waker_active (struct ev_loop *loop)
{
    return find(loop) != nullptr;
}

bool
devcmd_waker_doorbells_armed (struct ev_loop *loop)
{
    waker *k = find(loop);
    return k != nullptr && k->armed();
}

}    // namespace rareva
