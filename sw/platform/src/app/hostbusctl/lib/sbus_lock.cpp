#include "sbus_lock.hpp"

#include <unistd.h>

#include <csignal>

#include "hostbusctl/ports.hpp"
#include "pcieport/pcieport.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace hostbusctl {

namespace {

sdk::lib::pal_lock_id_t g_lock;
volatile sig_atomic_t g_held;

constexpr int k_signals[] = {SIGINT, SIGTERM, SIGQUIT};

// Only async-signal-safe steps: release the lock if held, then leave
// without running exit handlers that the signal may have interrupted.
void
release_and_exit (int)
{
    if (g_held) {
        g_held = 0;
        sdk::lib::pal_unlock(g_lock);
    }
    _exit(0);
}

// The handler's signals held off while the lock and its flag change
// together, so that it never sees the lock taken but not yet flagged.
class signals_blocked {
public:
    signals_blocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : k_signals) {
            sigaddset(&set, sig);
        }
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~signals_blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    signals_blocked(const signals_blocked &) = delete;
    signals_blocked &operator=(const signals_blocked &) = delete;

private:
    sigset_t old_;
};

}    // namespace

void
sbus_lock_init (void)
{
    const sdk::lib::pal_ret_t found = sdk::lib::pal_lock_init("pciesbus_lock", &g_lock, 0);
    SDK_ASSERT(found == sdk::lib::PAL_RET_OK);
    struct sigaction sa = {};
    sa.sa_handler = release_and_exit;
    sigemptyset(&sa.sa_mask);
    for (int sig : k_signals) {
        sigaction(sig, &sa, nullptr);
    }
}

void
sbus_lock (void)
{
    signals_blocked blocked;
    sdk::lib::pal_lock(g_lock);
    g_held = 1;
}

void
sbus_unlock (void)
{
    signals_blocked blocked;
    g_held = 0;
    sdk::lib::pal_unlock(g_lock);
}

uint16_t
default_lanemask (void)
{
    const int port = default_port();
    const pcieport_info_t *info = pcieport_info_get_or_map(1);
    return info ? info->pcieport[port].lanemask : 0xFFFF;
}

}    // namespace hostbusctl
