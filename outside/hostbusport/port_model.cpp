/*
 * Models the ports in software: the host side stores its wishes (power, limits, faults) in a
 * port's shared record, and a poll compares them with the port's state and moves it. A port must
 * be opened by this process and configured before step, the common body of poll, interrupt and
 * powerdown, will touch it. One step changes the record first, collecting events on the way, then
 * passes the record to regs_update and calls the handler last. The open flags and the handler
 * belong to the process, while everything else about a port lives in the shared table.
 */
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "hostbus/pciemgr_params.hpp"
#include "pcieport/pcieport.hpp"
#include "pcieport/port_sim.hpp"
#include "pcieport/portcfg.hpp"
#include "pcieport/portcfg_hw.hpp"
#include "port_regs.hpp"

namespace {

constexpr uint32_t INFO_VERSION = 1;
constexpr uint32_t LTSSM_DETECT_QUIET = 0;
constexpr uint32_t LTSSM_L0 = 16;
// The transmit credits the host's root port grants at link up.
constexpr uint32_t CREDITS_PH = 32, CREDITS_PD = 256, CREDITS_NPH = 32, CREDITS_NPD = 0;

// Static storage starts it zeroed, so a new process has no port open and no handler, even when the
// shared table already holds configured ports.
struct process_s {
    bool open[PCIEPORT_NPORTS];
    pcieport_event_handler_t handler;
    void *handler_arg;
} self;

bool
valid_port (int port)
{
    return port >= 0 && port < PCIEPORT_NPORTS;
}

// The port's record in the shared table, or null.
pcieport_t *
record (int port)
{
    // The range check must come first, as port indexes the array. Open is not required here, so
    // the getters and the host-side calls also work in a process that has not opened the port.
    pcieport_info_t *info = valid_port(port) ? pcieport_info_get_or_map(1) : nullptr;
    return info ? &info->pcieport[port] : nullptr;
}

// The record of a port this process opened and configured.
pcieport_t *
configured (int port)
{
    // Open is per process but config is shared: a process that takes over a configured port with
    // initmode 1 can poll it without calling pcieport_hostconfig again.
    pcieport_t *rec = valid_port(port) && self.open[port] ? record(port) : nullptr;
    return rec && rec->config ? rec : nullptr;
}

std::string
port_arg (int port)
{
    return std::to_string(port);
}

int
serve_port (const char *call, int port, int (*fn)(int port))
{
    return callrecord::serve(call, port_arg(port), [&] { return fn(port); });
}

// One bit per lane from bit 0, so width 4 gives 0x000F. The mask has 16 bits, so 16 and 32 both
// give 0xFFFF; the early case also keeps the shift below 32, where it would be undefined.
uint16_t
lanes (int width)
{
    return width >= 16 ? 0xFFFF : static_cast<uint16_t>((1u << width) - 1);
}

// Collects a poll's events and hands them to the handler in order.
class events {
public:
    explicit events(const pcieport_t &rec) : rec_(rec) {}
    // The reference points into the vector and the next add may move its storage, so fill the
    // event in before adding another. Zeroing clears the whole union, which leaves the unused
    // fields at 0 and a fault reason terminated.
    pcieport_event_t &add(pcieport_event_type_t type)
    {
        pcieport_event_t &ev = list_.emplace_back();
        memset(&ev, 0, sizeof(ev));
        ev.type = type;
        ev.port = rec_.port;
        return ev;
    }
    void add_link(pcieport_event_type_t type)
    {
        pcieport_event_t &ev = add(type);
        ev.link.gen = static_cast<uint32_t>(rec_.cur_gen);
        ev.link.width = static_cast<uint32_t>(rec_.cur_width);
        ev.link.reversed = rec_.reversed;
        if (type == PCIEPORT_EVENT_HOSTUP) {
            ev.link.lnksta2 = portcfg_readw(static_cast<int>(rec_.port), pcieport::PORTCFG_LNKSTA2);
            ev.link.phylsta = portcfg_readd(static_cast<int>(rec_.port), pcieport::PORTCFG_PHYSL_STA);
        }
    }
    // Counts the events even when no handler is registered; they are then dropped, not kept for a
    // later poll. The handler runs after the whole step, so on LINKUP the record already says UP.
    int deliver()
    {
        for (pcieport_event_t &ev : list_) {
            if (self.handler) {
                self.handler(&ev, self.handler_arg);
            }
        }
        return static_cast<int>(list_.size());
    }

private:
    const pcieport_t &rec_;
    std::vector<pcieport_event_t> list_;
};

// Undoes link_up in reverse order: from UP it reports HOSTDN and then LINKDN. The tests on state
// need its old value, so they come before it is overwritten. Clearing secbus makes the bus number
// count as new after the next link up, even if the host assigns the same one again.
void
link_down (pcieport_t &rec, events &ev)
{
    if (rec.state >= PCIEPORTST_UP) {
        rec.hostdn_events++;
        ev.add(PCIEPORT_EVENT_HOSTDN);
    }
    if (rec.state >= PCIEPORTST_LINKUP) {
        rec.linkdn_events++;
        ev.add(PCIEPORT_EVENT_LINKDN);
    }
    rec.state = PCIEPORTST_DOWN;
    rec.cur_gen = rec.cur_width = 0;
    rec.reversed = 0;
    rec.ltssm = LTSSM_DETECT_QUIET;
    rec.secbus = 0;
    rec.cur_ph = rec.cur_pd = rec.cur_nph = rec.cur_npd = 0;
    // PERST# resets the bridge as it does the rest of the port.
    portcfg_hw_reset(static_cast<int>(rec.port), rec.vendorid);
}

// MAC up, the link trained to what both sides take, then the host up.
void
link_up (pcieport_t &rec, events &ev)
{
    const int port = static_cast<int>(rec.port);
    rec.macup++;
    rec.macup_events++;
    rec.state = PCIEPORTST_MACUP;
    pcieport::regs_perst_up(port);
    ev.add(PCIEPORT_EVENT_MACUP);

    // Zero or less from the host means no limit. A width that is not a power of two is rounded
    // down first: a port offering gen 4 x16 to a host set to gen 3 x12 trains to gen 3 x8.
    rec.cur_gen = rec.host_gen > 0 ? std::min(rec.cap_gen, rec.host_gen) : rec.cap_gen;
    rec.cur_width = rec.host_width > 0
                        ? std::min(rec.cap_width, static_cast<int32_t>(std::bit_floor(
                                                      static_cast<uint32_t>(rec.host_width))))
                        : rec.cap_width;
    rec.reversed = rec.host_reversed;
    rec.ltssm = LTSSM_L0;
    rec.ltssm_st_cnt++;
    rec.cur_ph = rec.init_ph;
    rec.cur_pd = rec.init_pd;
    rec.cur_nph = rec.init_nph;
    rec.cur_npd = rec.init_npd;
    // The negotiated values must be in the record before this point, since add_link copies them
    // from there into both link events.
    portcfg_hw_set_link(port, rec.cur_gen, rec.cur_width);
    rec.state = PCIEPORTST_LINKUP;
    rec.linkup_events++;
    ev.add_link(PCIEPORT_EVENT_LINKUP);

    rec.state = PCIEPORTST_UP;
    rec.hostup_events++;
    ev.add_link(PCIEPORT_EVENT_HOSTUP);
}

void
bus_change (pcieport_t &rec, events &ev)
{
    uint8_t pri = 0, sec = 0, sub = 0;
    if (portcfg_read_bus(static_cast<int>(rec.port), &pri, &sec, &sub) < 0 || sec == rec.secbus) {
        return;
    }
    rec.secbus = sec;
    rec.buschg_events++;
    pcieport_event_t &e = ev.add(PCIEPORT_EVENT_BUSCHG);
    e.buschg.pribus = pri;
    e.buschg.secbus = sec;
    e.buschg.subbus = sub;
}

// Returns the number of events, 0 when nothing changed, or -1 for a port not open and configured.
// It compares levels, not edges: power taken off and put back between two polls leaves the state
// at UP and reports nothing. A pending fault is queued first, so its event precedes any link event
// of the same step.
int
step (int port)
{
    pcieport_t *rec = configured(port);
    if (rec == nullptr) {
        return -1;
    }
    events ev(*rec);
    if (rec->fault_pending) {
        rec->fault_pending = 0;
        rec->fault_events++;
        strncpy(ev.add(PCIEPORT_EVENT_FAULT).reason, rec->fault_reason,
                sizeof(rec->fault_reason) - 1);
    }
    const bool power = rec->host_power && !rec->powerdown;
    if (!power && rec->state != PCIEPORTST_DOWN) {
        link_down(*rec, ev);
    } else if (power && rec->state == PCIEPORTST_DOWN) {
        link_up(*rec, ev);
    }
    // Tested after the power change, so a port brought up in this step is checked at once, and one
    // just taken down is skipped. A secondary bus of 0 matches the cleared secbus and gives no
    // event.
    if (rec->state == PCIEPORTST_UP) {
        bus_change(*rec, ev);
    }
    pcieport::regs_update(*rec);
    return ev.deliver();
}

// The table's header is written once, by whichever port is set up first. Only this port's record
// is wiped, including its counters, its config flag and what the host side had set.
void
set_up (pcieport_info_t &info, int port)
{
    if (info.magic != PCIEPORT_INFO_MAGIC) {
        info.magic = PCIEPORT_INFO_MAGIC;
        info.version = INFO_VERSION;
    }
    pcieport_t &rec = info.pcieport[port];
    memset(&rec, 0, sizeof(rec));
    rec.port = static_cast<uint32_t>(port);
    rec.init = 1;
}

}    // namespace

int
pcieport_register_event_handler (pcieport_event_handler_t handler, void *arg)
{
    return callrecord::serve("pcieport_register_event_handler", "", [&] {
        self.handler = handler;
        self.handler_arg = arg;
        return 0;
    });
}

int
pcieport_open (int port, uint32_t initmode)
{
    return callrecord::serve(
        "pcieport_open", port_arg(port) + " " + std::to_string(initmode), [&] {
            pcieport_info_t *info = valid_port(port) ? pcieport_info_get_or_map(1) : nullptr;
            if (info == nullptr) {
                return -1;
            }
            const bool exists = info->magic == PCIEPORT_INFO_MAGIC && info->pcieport[port].init;
            if (initmode == 1 && !exists) {
                return -1;
            }
            // Mode 2 keeps an existing record and sets up a missing one; mode 1 has already failed
            // if there was none. Any other value wipes the record, so the port then needs
            // pcieport_hostconfig before it can be polled.
            if (initmode != 1 && !(initmode == 2 && exists)) {
                set_up(*info, port);
            }
            self.open[port] = true;
            return 0;
        });
}

void
pcieport_close (int port)
{
    callrecord::serve("pcieport_close", port_arg(port), [&] {
        if (valid_port(port)) {
            self.open[port] = false;
        }
        return 0;
    });
}

int
pcieport_hostconfig (int port, const pciemgr_params_t *params)
{
    return callrecord::serve("pcieport_hostconfig", port_arg(port), [&] {
        pcieport_t *rec = valid_port(port) && self.open[port] ? record(port) : nullptr;
        if (rec == nullptr || params == nullptr) {
            return -1;
        }
        const int gen = params->cap_gen;
        const int width = params->cap_width;
        // has_single_bit refuses widths such as 12, which lie in range but are not a power of two.
        if (gen < 1 || gen > 4 || width < 1 || width > 32 ||
            !std::has_single_bit(static_cast<unsigned>(width))) {
            return -1;
        }
        rec->cap_gen = gen;
        rec->cap_width = width;
        rec->lanemask = lanes(width);
        rec->vendorid = params->vendorid;
        rec->clock_freq = params->clock_freq;
        rec->init_ph = CREDITS_PH;
        rec->init_pd = CREDITS_PD;
        rec->init_nph = CREDITS_NPH;
        rec->init_npd = CREDITS_NPD;
        rec->crs = 1;
        rec->powerdown = 0;
        // Setting DOWN here queues no event. If the host's power is already on, the next step sees
        // power with state DOWN and trains the link with the new values.
        rec->state = PCIEPORTST_DOWN;
        rec->config = 1;
        if (portcfg_hw_reset(port, rec->vendorid) < 0) {
            return -1;
        }
        pcieport::regs_update(*rec);
        return 0;
    });
}

int
pcieport_poll_init (int port)
{
    return serve_port("pcieport_poll_init", port, [](int p) { return configured(p) ? 0 : -1; });
}

int
pcieport_intr_init (int port)
{
    return serve_port("pcieport_intr_init", port, [](int p) { return configured(p) ? 0 : -1; });
}

int
pcieport_poll (int port)
{
    return serve_port("pcieport_poll", port, step);
}

int
pcieport_intr (int port)
{
    return serve_port("pcieport_intr", port, step);
}

int
pcieport_crs_off (int port)
{
    return serve_port("pcieport_crs_off", port, [](int p) {
        pcieport_t *rec = configured(p);
        if (rec == nullptr) {
            return -1;
        }
        rec->crs = 0;
        pcieport::regs_update(*rec);
        return 0;
    });
}

int
pcieport_powerdown (int port)
{
    return serve_port("pcieport_powerdown", port, [](int p) {
        pcieport_t *rec = configured(p);
        if (rec == nullptr) {
            return -1;
        }
        rec->powerdown = 1;
        // Takes the link down within this call, so the handler gets HOSTDN and LINKDN before it
        // returns. The event count is reduced to 0 to keep the result a plain success. The flag
        // then holds off link_up whatever the host's power does.
        return step(p) < 0 ? -1 : 0;
    });
}

int
pcieport_is_accessible (int port)
{
    const pcieport_t *rec = record(port);
    return rec && rec->config && rec->host_power && !rec->powerdown ? 1 : 0;
}

uint32_t
pcieport_get_recovery (int port)
{
    const pcieport_t *rec = record(port);
    return rec ? rec->recovery : 0;
}

uint32_t
pcieport_get_clock_freq (int port)
{
    const pcieport_t *rec = record(port);
    return rec ? rec->clock_freq : 0;
}

uint32_t
pcieport_get_mac_lanes_reversed (int port)
{
    const pcieport_t *rec = record(port);
    return rec ? rec->reversed : 0;
}

int
pcieport_get_pll (int port, uint32_t *status)
{
    const pcieport_t *rec = record(port);
    // The PLL runs from the card's own clock once the port is configured.
    const bool locked = rec && rec->config;
    if (status) {
        *status = locked ? 0x1 : 0;
    }
    return locked ? 1 : 0;
}

int
pcieport_get_lanes (int port, uint16_t *detected, uint16_t *active)
{
    // Detected follows the host's power and the offered width, active the trained link: x16
    // offered to an x8 host gives 0xFFFF and 0x00FF. After a powerdown with host power still on,
    // detected stays and active is 0.
    const pcieport_t *rec = record(port);
    if (rec == nullptr || detected == nullptr || active == nullptr) {
        return -1;
    }
    *detected = rec->host_power ? rec->lanemask : 0;
    *active = rec->state >= PCIEPORTST_LINKUP ? lanes(rec->cur_width) : 0;
    return 0;
}

int
pcieport_get_tx_fc_credits (int port, int *ph, int *pd, int *nph, int *npd)
{
    const pcieport_t *rec = record(port);
    if (rec == nullptr || !ph || !pd || !nph || !npd) {
        return -1;
    }
    *ph = static_cast<int>(rec->cur_ph);
    *pd = static_cast<int>(rec->cur_pd);
    *nph = static_cast<int>(rec->cur_nph);
    *npd = static_cast<int>(rec->cur_npd);
    return 0;
}

namespace pcieport::sim {

// The limits are read only when the link trains, so changing them on a port that is up has no
// effect until it has gone down and come up again. Leaving out the optional arguments resets the
// limits to 0.
int
host_power (int port, bool on, int gen, int width, bool reversed)
{
    pcieport_t *rec = record(port);
    if (rec == nullptr) {
        return -1;
    }
    rec->host_gen = gen;
    rec->host_width = width;
    rec->host_reversed = reversed;
    rec->host_power = on;
    return 0;
}

int
recovery (int port)
{
    pcieport_t *rec = record(port);
    if (rec == nullptr) {
        return -1;
    }
    rec->recovery++;
    rec->ltssm_st_cnt++;
    return 0;
}

int
aer_error (int port, bool correctable, int bit)
{
    pcieport_t *rec = record(port);
    if (rec == nullptr || bit < 0 || bit > 31) {
        return -1;
    }
    // The status is read back and ORed, so bits set earlier stay. The counter moves only after the
    // write succeeded, and counts again even if the bit was already set.
    const uint16_t sta = correctable ? pcieport::PORTCFG_AER_CESTA : pcieport::PORTCFG_AER_UESTA;
    if (portcfg_hw_writed(port, sta, portcfg_readd(port, sta) | (1u << bit)) < 0) {
        return -1;
    }
    (correctable ? rec->warn_correctable : rec->err_uncorrectable)++;
    return 0;
}

int
fault (int port, const char *reason)
{
    pcieport_t *rec = record(port);
    if (rec == nullptr || reason == nullptr) {
        return -1;
    }
    // Cuts the reason to 79 characters plus the NUL. There is room for one fault: a second one
    // before the next poll replaces the first, and a single event is reported.
    snprintf(rec->fault_reason, sizeof(rec->fault_reason), "%s", reason);
    rec->fault_pending = 1;
    return 0;
}

}    // namespace pcieport::sim
