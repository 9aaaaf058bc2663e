/*
 * Keeps the process's table of ports and works out a port's link state from its admin state and
 * its signal. Callers hold a port's address as an opaque handle, which is looked up again under
 * the table's lock. Signal arrives through port_signal_set or from shared words that a background
 * thread polls; either way, and on port_update, a changed link state is copied out under the lock
 * and broadcast once the lock is released. The thread is started by port_create and has its own
 * lock, which is taken before the table's where both are held.
 */
#include "linkmgr/linkmgr.hpp"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "link_events.hpp"
#include "linkmgr/port_signal.hpp"

namespace sdk::linkmgr {

namespace {

struct port_s {
    port_args_s args;
    xcvr_s xcvr;
    bool signal;
};

struct ports_s {
    std::mutex lock;
    std::map<uint32_t, std::unique_ptr<port_s>> by_num;
};

ports_s &
ports (void)
{
    static ports_s p;
    return p;
}

// The port behind a handle, or null; the caller holds the lock.
port_s *
port_of (void *handle)
{
    // Compares addresses only and does not dereference the handle, so null or a pointer to
    // something else simply matches no port.
    for (auto &[num, p] : ports().by_num) {
        if (p.get() == handle) {
            return p.get();
        }
    }
    return nullptr;
}

// The port's number and type are left to the callers, which check or replace them, and the
// read-only fields need no check because fill_status overwrites them. A speed without a lane
// count, such as PORT_SPEED_NONE, fails the first test.
bool
args_valid (const port_args_s &a)
{
    auto admin_ok = [](port_admin_state_t s) {
        return s == PORT_ADMIN_STATE_DOWN || s == PORT_ADMIN_STATE_UP;
    };
    return port_lanes_for_speed(a.port_speed) != 0 && admin_ok(a.admin_state) &&
           admin_ok(a.user_admin_state) && a.fec_type <= PORT_FEC_TYPE_RS &&
           a.num_lanes >= 1 && a.num_lanes <= PORT_MAX_LANES &&
           a.mtu >= PORT_MTU_MIN && a.mtu <= PORT_MTU_MAX && a.tx_pause_enable <= 1 &&
           a.rx_pause_enable <= 1 && a.auto_neg_enable <= 1 && a.auto_neg_cfg <= 1 &&
           a.toggle_stats_reset <= 1;
}

// The read-only fields, from the port's present state.
void
fill_status (port_s &p)
{
    // Link needs both: a port with signal but admin down is down, and so is one that is admin up
    // without signal.
    p.args.oper_status = p.args.admin_state == PORT_ADMIN_STATE_UP && p.signal
                             ? PORT_OPER_STATUS_UP
                             : PORT_OPER_STATUS_DOWN;
    p.args.xcvr_state = p.xcvr.state;
    p.args.xcvr_pid = p.xcvr.pid;
    p.args.cable_type = p.xcvr.cable_type;
}

// Gives the port its new signal; the port's arguments when its link went
// up or down with it. The caller holds the lock.
std::optional<port_args_s>
apply_signal (port_s &p, bool signal)
{
    // Read before fill_status overwrites it. With the port admin down a new signal is stored but
    // brings no event; a later port_update that sets admin up finds it and reports the link up.
    port_oper_status_t was = p.args.oper_status;
    p.signal = signal;
    fill_status(p);
    if (p.args.oper_status == was) {
        return std::nullopt;
    }
    return p.args;
}

// The ports whose signal word another process changed take it, with the
// link events that follow.
void
poll_signal_words (void)
{
    // Copies taken under the lock, so the broadcasts below neither hold it nor touch a port that
    // may be gone by then.
    std::vector<port_args_s> changed;
    {
        std::lock_guard<std::mutex> g(ports().lock);
        for (auto &[num, p] : ports().by_num) {
            bool signal = false;
            if (port_signal_read(num, &signal) && signal != p->signal) {
                if (auto args = apply_signal(*p, signal)) {
                    changed.push_back(*args);
                }
            }
        }
    }
    for (const port_args_s &args : changed) {
        port_event_broadcast(args);
    }
}

// The thread that reads the signal words, started with the first port of
// the process (again in a forked child, which has no threads of its parent)
// and stopped at exit.
class signal_poller {
public:
    void ensure_running(void)
    {
        static std::once_flag at_fork;
        std::call_once(at_fork, [] { pthread_atfork(fork_prepare, fork_done, fork_done); });
        std::lock_guard<std::mutex> g(lock_);
        // In a forked child running_ is still true but owner_ is the parent's pid, so the child
        // goes on to start its own thread.
        if (running_ && owner_ == getpid()) {
            return;
        }
        stop_ = false;
        running_ = pthread_create(&thread_, nullptr, run, this) == 0;
        owner_ = getpid();
    }
    ~signal_poller()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            // A child that has not started its own thread has none to join.
            if (!running_ || owner_ != getpid()) {
                return;
            }
            // Set under the lock, so the thread cannot miss it between testing stop_ and going to
            // sleep. The lock is released before the join because the thread needs it to wake and
            // return.
            stop_ = true;
        }
        wake_.notify_all();
        pthread_join(thread_, nullptr);
    }

private:
    // A fork never leaves the child a lock that the poller held: both are
    // taken around it, the poller's first (as the poller takes them).
    static void fork_prepare(void);
    static void fork_done(void);

    static void *run(void *arg)
    {
        auto *self = static_cast<signal_poller *>(arg);
        std::unique_lock<std::mutex> g(self->lock_);
        // Each timeout with stop_ unset gives one poll, the first a full period after the start;
        // stop_ ends the loop. The lock is dropped while polling so that ensure_running and the
        // destructor need not wait for a poll to finish.
        while (!self->wake_.wait_for(g, std::chrono::milliseconds(PORT_SIGNAL_POLL_MS),
                                     [self] { return self->stop_; })) {
            g.unlock();
            poll_signal_words();
            g.lock();
        }
        return nullptr;
    }

    std::mutex lock_;
    std::condition_variable wake_;
    pthread_t thread_{};
    pid_t owner_ = 0;
    bool running_ = false;
    bool stop_ = false;
};

signal_poller &
poller (void)
{
    // port_create builds the ports' table before this object, so at exit this one is destroyed
    // first and its thread has ended before the table goes.
    static signal_poller p;
    return p;
}

void
signal_poller::fork_prepare (void)
{
    poller().lock_.lock();
    ports().lock.lock();
}

void
signal_poller::fork_done (void)
{
    ports().lock.unlock();
    poller().lock_.unlock();
}

std::string
args_text (const port_args_s &a)
{
    return "port=" + std::to_string(a.port_num) + " speed=" + std::to_string(a.port_speed) +
           " admin=" + std::to_string(a.admin_state) + " fec=" + std::to_string(a.fec_type) +
           " an=" + std::to_string(a.auto_neg_enable) + " lanes=" + std::to_string(a.num_lanes) +
           " mtu=" + std::to_string(a.mtu) + " pause=" + std::to_string(a.pause) +
           " tx_pause=" + std::to_string(a.tx_pause_enable) +
           " rx_pause=" + std::to_string(a.rx_pause_enable) +
           " loopback=" + std::to_string(a.loopback_mode) +
           " stats_reset=" + std::to_string(a.toggle_stats_reset);
}

std::string
handle_text (void *port)
{
    // Takes the lock itself, so it must not be called with the lock held: std::mutex does not
    // nest.
    std::lock_guard<std::mutex> g(ports().lock);
    port_s *p = port_of(port);
    return p ? "port=" + std::to_string(p->args.port_num) : "port=none";
}

}    // namespace

uint32_t
port_lanes_for_speed (port_speed_t speed)
{
    static const std::map<port_speed_t, uint32_t> lanes = {
        {PORT_SPEED_1G, 1},  {PORT_SPEED_10G, 1},  {PORT_SPEED_25G, 1},  {PORT_SPEED_40G, 4},
        {PORT_SPEED_50G, 2}, {PORT_SPEED_100G, 4}, {PORT_SPEED_200G, 4},
    };
    auto it = lanes.find(speed);
    return it == lanes.end() ? 0 : it->second;
}

sdk_ret_t
port_get (void *port, port_args_s *args)
{
    return callrecord::serve("port_get", handle_text(port), [&] {
        std::lock_guard<std::mutex> g(ports().lock);
        port_s *p = port_of(port);
        if (args == nullptr) {
            return SDK_RET_INVALID_ARG;
        }
        if (p == nullptr) {
            return SDK_RET_ENTRY_NOT_FOUND;
        }
        fill_status(*p);
        *args = p->args;
        return SDK_RET_OK;
    });
}

// Changes only the caller's arguments; the port takes them with port_update. At 100G, optics that
// have been read give 4 lanes and no auto-negotiation.
void
port_args_set_by_xcvr_state (port_args_s *args)
{
    if (args == nullptr) {
        callrecord::record("port_args_set_by_xcvr_state", "args=null", 0);
        return;
    }
    {
        std::lock_guard<std::mutex> g(ports().lock);
        auto it = ports().by_num.find(args->port_num);
        bool optics = it != ports().by_num.end() &&
                      it->second->xcvr.state == XCVR_STATE_SPROM_READ &&
                      it->second->xcvr.cable_type == CABLE_TYPE_FIBER;
        if (optics) {
            args->auto_neg_enable = 0;
            args->auto_neg_cfg = 0;
            args->num_lanes = port_lanes_for_speed(args->port_speed);
        }
    }
    callrecord::record("port_args_set_by_xcvr_state", args_text(*args), 0);
}

sdk_ret_t
port_update (void *port, port_args_s *args)
{
    auto text = [&] {
        std::string t = handle_text(port);
        if (args) {
            t += ' ';
            t += args_text(*args);
        }
        return t;
    };
    // Stays empty when the update is refused or the link state is the same, and then no event goes
    // out.
    std::optional<port_args_s> changed;
    sdk_ret_t ret = callrecord::serve("port_update", text, [&] {
        std::lock_guard<std::mutex> g(ports().lock);
        port_s *p = port_of(port);
        if (p == nullptr) {
            return SDK_RET_ENTRY_NOT_FOUND;
        }
        if (args == nullptr || !args_valid(*args)) {
            return SDK_RET_INVALID_ARG;
        }
        port_args_s next = *args;
        // The number is the port's key in the table, so it and the type stay as created whatever
        // the caller passed.
        next.port_num = p->args.port_num;
        next.port_type = p->args.port_type;
        port_oper_status_t was = p->args.oper_status;
        p->args = next;
        fill_status(*p);
        if (p->args.oper_status != was) {
            changed = p->args;
        }
        return SDK_RET_OK;
    });
    if (changed) {
        port_event_broadcast(*changed);
    }
    return ret;
}

uint32_t
num_uplinks_link_up (void)
{
    return callrecord::serve("num_uplinks_link_up", "", [] {
        std::lock_guard<std::mutex> g(ports().lock);
        uint32_t up = 0;
        for (auto &[num, p] : ports().by_num) {
            fill_status(*p);
            up += p->args.port_type == PORT_TYPE_ETH && p->args.oper_status == PORT_OPER_STATUS_UP;
        }
        return up;
    });
}

void *
port_create (const port_args_s &args)
{
    void *handle = nullptr;
    {
        std::lock_guard<std::mutex> g(ports().lock);
        bool type_ok = args.port_type == PORT_TYPE_ETH || args.port_type == PORT_TYPE_ETH_MGMT;
        if (args.port_num == 0 || !type_ok || !args_valid(args) ||
            ports().by_num.count(args.port_num)) {
            return nullptr;
        }
        // Starts without signal, so even an admin-up port is down at first; a word already set by
        // another process is picked up at the next poll.
        auto p = std::make_unique<port_s>(port_s{args, {}, false});
        fill_status(*p);
        handle = (ports().by_num[args.port_num] = std::move(p)).get();
    }
    // Outside the ports' lock: the poller's lock comes first.
    poller().ensure_running();
    return handle;
}

void *
port_find (uint32_t port_num)
{
    std::lock_guard<std::mutex> g(ports().lock);
    auto it = ports().by_num.find(port_num);
    return it == ports().by_num.end() ? nullptr : it->second.get();
}

void
port_xcvr_set (void *port, const xcvr_s &xcvr)
{
    uint32_t port_num;
    {
        std::lock_guard<std::mutex> g(ports().lock);
        port_s *p = port_of(port);
        if (p == nullptr) {
            return;
        }
        p->xcvr = xcvr;
        fill_status(*p);
        port_num = p->args.port_num;
    }
    xcvr_event_broadcast(port_num, xcvr);
}

void
port_signal_set (void *port, bool signal)
{
    std::optional<port_args_s> changed;
    {
        std::lock_guard<std::mutex> g(ports().lock);
        port_s *p = port_of(port);
        if (p == nullptr) {
            return;
        }
        // Word and port change under one hold of the lock, so the poller, which takes the same
        // lock, does not mistake this change for another process's.
        port_signal_write(p->args.port_num, signal);
        changed = apply_signal(*p, signal);
    }
    if (changed) {
        port_event_broadcast(*changed);
    }
}

void
ports_clear (void)
{
    std::lock_guard<std::mutex> g(ports().lock);
    // A port made again later starts without signal, as a new one does.
    for (auto &[num, p] : ports().by_num) {
        port_signal_write(num, false);
    }
    // Handles given out so far are dead from here on; no link event is sent.
    ports().by_num.clear();
}

}    // namespace sdk::linkmgr
