// The user-mode driver: each enabled port's device service, woken by its
// own pair of MSIs (notify, indirect) or polled by a timer. Polled, a
// port's notify MSI still wakes the driver for the host's writes to notify
// regions, so that they are served at once and not at the next poll (the
// timer serving alone when the MSI cannot be had or PCIE_POLL_NOWAKE says
// so).
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostbus/pciehw.hpp"
#include "hostbusd/drv.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "hostbusd/upgrade.hpp"
#include "loophelpers/evutil.hpp"
#include "poll_periods.hpp"
#include "pciesvc/pciesvc.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/lib/pal/pal_int.hpp"

namespace {

constexpr int NPORTS = 8;
constexpr char HW_STATE_SAVED[] = "/update/pciemgr_upgdata";
constexpr char HW_STATE_LIVE[] = "/tlvr/run/pciemgr_data";

// opened and watched are separate because an unused port may hold an MSI that has no watcher.
struct port_msi_s {
    sdk::lib::pal_int_t intr;
    uint64_t msgaddr;
    uint32_t msgdata;
    bool opened;
    bool watched;
    evutil_pal_int watcher;
};

// One MSI of each port, as the device service uses it.
struct msi_kind_s {
    const char *name;
    int (*handler)(int port);
};
// NOTIFY and INDIRECT index this table, the first dimension of g_user.msi and the HANDLERS array
// in msis_open, so all three must keep the same order.
const msi_kind_s MSI_KINDS[] = {
    {"notify", pciesvc_notify_intr},
    {"indirect", pciesvc_indirect_intr},
};
constexpr int NOTIFY = 0;
constexpr int INDIRECT = 1;

struct user_state_s {
    bool open;
    bool intr_mode;
    uint8_t enabled_ports;
    double poll_secs;
    evutil_timer poll_timer;
    port_msi_s msi[2][NPORTS];
    int ports[NPORTS];    // a handler's argument: the port number
};
user_state_s g_user;

bool
enabled (int port)
{
    return g_user.enabled_ports & (1u << port);
}

// The event loop's callback has one argument, which carries the port. The kind is therefore built
// into the function, one instance for each.
template <int KIND>
void
msi_handler (void *arg)
{
    MSI_KINDS[KIND].handler(*static_cast<int *>(arg));
}

// Copes with a half-finished msis_open, since each entry's flags say what there is to undo.
// Clearing the entry makes a second call do nothing.
void
msis_release (void)
{
    struct ev_loop *loop = ev_default_loop(0);
    for (auto &kind : g_user.msi) {
        for (port_msi_s &m : kind) {
            if (m.watched) {
                // The watcher uses m.intr, so it goes before the interrupt is closed.
                evutil_remove_pal_int(loop, &m.watcher);
            }
            if (m.opened) {
                sdk::lib::pal_int_close(&m.intr);
            }
            m = {};
        }
    }
}

// With mask 0x05, n is 2: ports 0 and 2 are opened and watched, and ports 1 and 3 to 7 are opened
// only. With mask 0x04 only port 2 gets an MSI. On failure the MSIs opened so far remain, and the
// caller must run msis_release.
int
msis_open (int kind)
{
    static constexpr evutil_cb_t HANDLERS[] = {msi_handler<NOTIFY>, msi_handler<INDIRECT>};
    const int n = __builtin_popcount(g_user.enabled_ports);
    bool after_enabled = false;
    for (int port = 0; port < NPORTS; port++) {
        const bool used = enabled(port);
        // Unused ports after the first get an MSI too, so that every
        // port's pair stays where the chip expects it.
        if (!used && !(after_enabled && n > 1)) {
            continue;
        }
        port_msi_s &m = g_user.msi[kind][port];
        const int r = sdk::lib::pal_int_open_msi(&m.intr, &m.msgaddr, &m.msgdata);
        if (r < 0) {
            return r;
        }
        m.opened = true;
        if (used) {
            evutil_add_pal_int(ev_default_loop(0), &m.watcher, &m.intr, HANDLERS[kind],
                               &g_user.ports[port]);
            m.watched = true;
            pciesys_logdebug("intr_init port%d %s msgaddr 0x%lx msgdata 0x%x\n", port,
                             MSI_KINDS[kind].name, m.msgaddr, m.msgdata);
        } else {
            pciesys_logdebug("intr_init unused port%d %s msgaddr 0x%lx msgdata 0x%x\n", port,
                             MSI_KINDS[kind].name, m.msgaddr, m.msgdata);
        }
        after_enabled = after_enabled || used;
    }
    return 0;
}

// Starts each enabled port's service; a failure shuts those started.
int
services_init (bool intr_mode)
{
    for (int port = 0; port < NPORTS; port++) {
        if (!enabled(port)) {
            continue;
        }
        pciesvc_params_t p;
        // In poll mode the message addresses and data stay zero.
        memset(&p, 0, sizeof(p));
        p.port = static_cast<uint32_t>(port);
        p.flags = intr_mode ? PCIESVC_INTR : PCIESVC_POLL;
        if (intr_mode) {
            p.ind_msgaddr = g_user.msi[INDIRECT][port].msgaddr;
            p.ind_msgdata = g_user.msi[INDIRECT][port].msgdata;
            p.not_msgaddr = g_user.msi[NOTIFY][port].msgaddr;
            p.not_msgdata = g_user.msi[NOTIFY][port].msgdata;
        }
        const int r = pciesvc_init(&p);
        if (r < 0) {
            // The port that failed is not shut, only the enabled ones below it.
            for (int below = port - 1; below >= 0; below--) {
                if (enabled(below)) {
                    pciesvc_shut(below);
                }
            }
            return r;
        }
    }
    return 0;
}

void
services_shut (void)
{
    for (int port = 0; port < NPORTS; port++) {
        if (enabled(port)) {
            pciesvc_shut(port);
        }
    }
}

// services_init relies on the MSI addresses gathered here, so both kinds are opened first. A
// failure leaves MSIs open for user_open to release.
int
open_for_intr (void)
{
    for (int kind : {NOTIFY, INDIRECT}) {
        const int r = msis_open(kind);
        if (r < 0) {
            return r;
        }
    }
    return services_init(true);
}

// Results are ignored, so a failing port does not keep the later ones from being polled, unlike in
// user_poll.
void
poll_tick (void *)
{
    for (int port = 0; port < NPORTS; port++) {
        if (enabled(port)) {
            pciesvc_poll(port);
        }
    }
}

// The polled services' notify interrupts programmed with each port's
// notify MSI, which the service would leave unset; false (and none kept)
// when an MSI cannot be had.
bool
poll_wakeups_open (void)
{
    if (msis_open(NOTIFY) < 0) {
        msis_release();
        return false;
    }
    for (int port = 0; port < NPORTS; port++) {
        const port_msi_s &m = g_user.msi[NOTIFY][port];
        // Only enabled ports are watched, so the MSIs of unused ports are not programmed.
        if (m.watched) {
            pciehw_intr_program(port, PCIEHW_INTR_NOTIFY, m.msgaddr, m.msgdata);
        }
    }
    return true;
}

int
open_for_poll (bool wake)
{
    const double period = g_user.poll_secs;
    pciesys_loginfo("open_for_poll: enabled_ports 0x%x polltm %.3f\n", g_user.enabled_ports,
                    period);
    evutil_timer_start(ev_default_loop(0), &g_user.poll_timer, poll_tick, nullptr, period,
                       period);
    // The services come before the wakeups, since starting a polled service would leave its notify
    // interrupt unset.
    const int r = services_init(false);
    if (r < 0) {
        evutil_timer_stop(ev_default_loop(0), &g_user.poll_timer);
    } else if (wake && !poll_wakeups_open()) {
        pciesys_loginfo("open_for_poll: no notify MSI, notify writes wait for the poll\n");
    }
    return r;
}

int
user_probe (void)
{
    return 0;
}

// Tries interrupts first unless poll_dev asks for polling, and falls back to polling when they
// fail. Only a failure of the last mode tried reaches the caller.
int
user_open (pciemgrenv_t *env)
{
    if (g_user.open) {
        return -EBUSY;
    }
    g_user.enabled_ports = env->enabled_ports;
    g_user.poll_secs = user_poll_period(env->poll_tm);
    for (int port = 0; port < NPORTS; port++) {
        // Filled before the MSIs are opened, because their watchers keep pointers to these
        // entries.
        g_user.ports[port] = port;
    }
    if (!env->poll_dev) {
        const int r = open_for_intr();
        if (r >= 0) {
            g_user.open = true;
            g_user.intr_mode = true;
            return r;
        }
        pciesys_loginfo("user_open: open_for_intr failed (%d), trying poll mode\n", r);
        // Needed before the fallback, which opens the notify MSIs again in the same entries.
        msis_release();
    }
    const int r = open_for_poll(!env->poll_nowake);
    g_user.open = r >= 0;
    return r;
}

void
user_close (pciemgrenv_t *)
{
    if (!g_user.open) {
        return;
    }
    if (g_user.intr_mode) {
        services_shut();
        msis_release();
        g_user.intr_mode = false;
    } else {
        // The timer stops first, so that no tick polls a service already shut. The release also
        // covers the case where no wakeup MSI was opened.
        evutil_timer_stop(ev_default_loop(0), &g_user.poll_timer);
        services_shut();
        msis_release();
    }
    g_user.open = false;
}

// Returns the sum over the enabled ports, so results of 2 and 3 give 5. The first negative result
// ends the round, and later ports are not polled.
int
user_poll (void)
{
    if (!g_user.open) {
        pciesys_logerror("user_poll: not open\n");
        return -1;
    }
    int total = 0;
    for (int port = 0; port < NPORTS; port++) {
        if (!enabled(port)) {
            continue;
        }
        const int r = pciesvc_poll(port);
        if (r < 0) {
            return r;
        }
        total += r;
    }
    return total;
}

int
user_upgrade_save (void)
{
    const pciehw_shmem_t *shmem = pciehw_get_shmem();
    if (shmem == nullptr) {
        pciesys_logerror("user_upgrade_save: pciehw_shmem_get failed\n");
        return -1;
    }
    // Save, restore and delete must agree on this path, and save and restore on the rounded size.
    const std::string path = upgrade_path(HW_STATE_SAVED);
    const size_t size = page_rounded(PCIEHW_SHMEM_SIZE);
    // The region is mapped whole pages at a time: the rounded size is there.
    if (writefile(path.c_str(), shmem, size) != static_cast<int>(size)) {
        pciesys_logerror("user_upgrade_save: writefile %s sz %d: %s\n", path.c_str(),
                         static_cast<int>(size), strerror(errno));
        return -1;
    }
    pciesys_loginfo("user_upgrade_save: %s complete sz %d\n", path.c_str(),
                    static_cast<int>(size));
    return 0;
}

// The saved copy is the source and the live state file the target.
int
user_upgrade_restore (void)
{
    return file_state_restore(upgrade_path(HW_STATE_SAVED).c_str(),
                              upgrade_path(HW_STATE_LIVE).c_str(),
                              page_rounded(PCIEHW_SHMEM_SIZE));
}

int
user_upgrade_delete (void)
{
    // The result is ignored, so deleting a state that was never saved also succeeds.
    unlink(upgrade_path(HW_STATE_SAVED).c_str());
    return 0;
}

}    // namespace

// The entries are matched by position and must follow the field order of drv_ops_t.
const drv_ops_t drv_user = {
    "user",       user_probe,        user_open,           user_close,
    user_poll,    user_upgrade_save, user_upgrade_restore, user_upgrade_delete,
};
