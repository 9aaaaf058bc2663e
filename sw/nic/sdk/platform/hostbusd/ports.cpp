// The host-facing PCIe ports: opened and configured for the host, then
// watched by polling or the "pciemac" interrupt.
#include "hostbus/pciehw.hpp"
#include "hostbusd/drv.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "loophelpers/evutil.hpp"
#include "pcieport/pcieport.hpp"
#include "poll_periods.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/lib/pal/pal_int.hpp"

namespace {

// ports_open() stores the port mask, registers port_event(), opens and configures the ports from
// the lowest up, and only then starts the interrupt watch or polling and the timer. Interrupts and
// timer ticks fan out through each_enabled() to the port library, whose events arrive in
// port_event() and go to the log and, for host and bus changes, to pciehw. g_ports keeps the mask,
// the watchers and the flags by which ports_close() knows what to undo.
constexpr int NPORTS = 8;

struct ports_state_s {
    uint8_t enabled_ports;
    sdk::lib::pal_int_t mac_intr;
    bool mac_watched;
    evutil_pal_int mac_watcher;
    bool timer_running;
    evutil_timer poll_timer;
};
ports_state_s g_ports;

// Visits the enabled ports in ascending order and stops at the first negative result, so the ports
// above a failure are not visited. With mask 0x5, fn is called for 0 and then 2.
template <typename Fn>
int
each_enabled (Fn &&fn)
{
    for (int port = 0; port < NPORTS; port++) {
        if (g_ports.enabled_ports & (1u << port)) {
            const int r = fn(port);
            if (r < 0) {
                return r;
            }
        }
    }
    return 0;
}

void
mac_intr (void *)
{
    // The comma expression drops the library's result and yields 0, so one port's failure does not
    // keep the later ports from being served.
    each_enabled([](int port) { return pcieport_intr(port), 0; });
}

void
poll_tick (void *)
{
    each_enabled([](int port) { return pcieport_poll(port), 0; });
}

int
events_init (const pciemgrenv_t *env)
{
    if (env->poll_port) {
        // Polled ports need no "pciemac" interrupt, so nothing is opened here that ports_close()
        // would have to remove.
        return each_enabled([](int port) { return pcieport_poll_init(port) < 0 ? -1 : 0; });
    }
    if (sdk::lib::pal_int_open(&g_ports.mac_intr, "pciemac") < 0) {
        pciesys_logerror("intr_init pciemac open failed\n");
        return -1;
    }
    evutil_add_pal_int(ev_default_loop(0), &g_ports.mac_watcher, &g_ports.mac_intr, mac_intr,
                       nullptr);
    // Set once both the open and the add are done, because ports_close() undoes the two under this
    // one flag.
    g_ports.mac_watched = true;
    return each_enabled([](int port) { return pcieport_intr_init(port) < 0 ? -1 : 0; });
}

void
close_below (int port)
{
    // Starts below the port that failed, since port_open() leaves that one closed. A failure at
    // port 2 with mask 0x7 closes 1, then 0.
    for (int below = port - 1; below >= 0; below--) {
        if (g_ports.enabled_ports & (1u << below)) {
            pcieport_close(below);
        }
    }
}

const char *
reversed_text (uint32_t reversed)
{
    return reversed ? "r" : "";
}

void
port_event (pcieport_event_t *ev, void *)
{
    const int port = static_cast<int>(ev->port);
    const auto &l = ev->link;
    switch (ev->type) {
    case PCIEPORT_EVENT_LINKUP:
        pciesys_loginfo("port%d: linkup gen%dx%d%s\n", port, l.gen, l.width,
                        reversed_text(l.reversed));
        break;
    case PCIEPORT_EVENT_LINKDN:
        pciesys_loginfo("port%d: linkdn\n", port);
        break;
    case PCIEPORT_EVENT_HOSTUP:
        pciesys_loginfo("port%d: hostup gen%dx%d%s lnksta2 0x%x phylsta 0x%x\n", port, l.gen,
                        l.width, reversed_text(l.reversed), l.lnksta2, l.phylsta);
        pciehw_event_hostup(port, static_cast<int>(l.gen), static_cast<int>(l.width), l.lnksta2,
                            l.phylsta);
        break;
    case PCIEPORT_EVENT_HOSTDN:
        pciesys_loginfo("port%d: hostdn\n", port);
        pciehw_event_hostdn(port);
        break;
    case PCIEPORT_EVENT_MACUP:
        pciesys_loginfo("port%d: macup event\n", port);
        pciesys_loginfo("pcie_linkpoll port%d\n", port);
        break;
    case PCIEPORT_EVENT_BUSCHG:
        pciesys_loginfo("port%d: buschg 0x%02x\n", port, ev->buschg.secbus);
        pciehw_event_buschg(port, ev->buschg.secbus);
        // Comes after pciehw has taken the new bus number, because the address of int_mnic0 is
        // made from it: bus 0x23 gives 169.254.35.1.
        config_int_mnic(port);
        break;
    case PCIEPORT_EVENT_FAULT:
        // The field's size bounds the print, so a reason that fills it without a terminating null
        // is not read past its end.
        pciesys_logerror("port%d: fault %.*s\n", port, static_cast<int>(sizeof(ev->reason)),
                         ev->reason);
        break;
    default:
        pciesys_loginfo("port%d: event %d ignored\n", port, static_cast<int>(ev->type));
        break;
    }
}

int
port_open (int port, const pciemgrenv_t *env)
{
    int r = pcieport_open(port, env->params.initmode);
    if (r < 0) {
        pciesys_logerror("pcieport_open %d failed: %d\n", port, r);
        return r;
    }
    r = pcieport_hostconfig(port, &env->params);
    if (r < 0) {
        pciesys_logerror("pcieport_hostconfig %d failed\n", port);
        // This port is open by now and the caller's close_below() covers only lower ports, so it
        // has to be closed here.
        pcieport_close(port);
        return r;
    }
    pciesys_loginfo("pcie_linkpoll port%d\n", port);
    return 0;
}

void
close_opened (const pciemgrenv_t *env)
{
    for (int port = NPORTS - 1; port >= 0; port--) {
        if (env->enabled_ports & (1u << port)) {
            pcieport_close(port);
        }
    }
}

}    // namespace

int
ports_open (pciemgrenv_t *env)
{
    // Must come before the loop below: each_enabled() and close_below() go by this copy of the
    // mask, not by env.
    g_ports.enabled_ports = env->enabled_ports;
    int r = pcieport_register_event_handler(port_event, nullptr);
    if (r < 0) {
        pciesys_logerror("pcieport_register_event_handler failed %d\n", r);
        return r;
    }
    for (int port = 0; port < NPORTS; port++) {
        if (!(env->enabled_ports & (1u << port))) {
            continue;
        }
        r = port_open(port, env);
        if (r < 0) {
            close_below(port);
            return r;
        }
    }
    // The port library watches only ports it has configured.
    r = events_init(env);
    if (r < 0) {
        close_opened(env);
        return r;
    }
    // Interrupt mode can have a timer too: a poll_tm of 500000 gives 0.5 s there and 0 gives none,
    // while polled ports get 10 ms at the longest.
    const double period = ports_poll_period(env->poll_port, env->poll_tm);
    if (period > 0) {
        evutil_timer_start(ev_default_loop(0), &g_ports.poll_timer, poll_tick, nullptr, period,
                           period);
        g_ports.timer_running = true;
        pciesys_logdebug("ports_open: poll timer %.3f secs\n", period);
    }
    return 0;
}

void
ports_close (pciemgrenv_t *env)
{
    struct ev_loop *loop = ev_default_loop(0);
    // The timer and the interrupt watch end before any port is closed, so that no callback reaches
    // a closed port.
    if (g_ports.timer_running) {
        evutil_timer_stop(loop, &g_ports.poll_timer);
        g_ports.timer_running = false;
    }
    if (g_ports.mac_watched) {
        // The watcher leaves the loop before its interrupt is closed, or the loop would go on
        // watching a closed one.
        evutil_remove_pal_int(loop, &g_ports.mac_watcher);
        sdk::lib::pal_int_close(&g_ports.mac_intr);
        g_ports.mac_watched = false;
    }
    for (int port = 0; port < NPORTS; port++) {
        if (env->enabled_ports & (1u << port)) {
            pcieport_close(port);
        }
    }
}
