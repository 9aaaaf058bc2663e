// The card's PCIe ports 0-7 towards the server: open, configure, poll and
// the port events, with the state of every port in one table shared by
// all processes on the card (the file "/var/run/pcieport_data" below the
// card root). Results are int, negative on failure.
//
// A port's life: open, configured by pcieport_hostconfig (link training
// enabled, configuration retry on), then driven by the host's power
// (PERST#): power on brings the MAC up, trains the link to the lower of
// what the port offers and what the host takes, and the host up; power off
// or pcieport_powerdown takes it down again. pcieport_poll (or
// pcieport_intr, on the "pciemac" interrupt) notices the changes and hands
// each to the registered event handler, in order.
#pragma once

#include <cstddef>
#include <cstdint>

// The PCIe manager's parameters (libhostbus); the port reads cap_gen (byte 0),
// cap_width (1), vendorid (2) and clock_freq (8) of them.
struct pciemgr_params_t;

constexpr int PCIEPORT_NPORTS = 8;

enum pcieportst_t : int32_t {
    PCIEPORTST_OFF = 0,
    PCIEPORTST_DOWN = 1,     // configured, link in reset
    PCIEPORTST_MACUP = 2,
    PCIEPORTST_LINKUP = 3,
    PCIEPORTST_UP = 4,       // host up
};

// One port's record, 2048 bytes; the fields at fixed offsets are read by
// the health check and the PCIe utility.
struct pcieport_t {
    uint32_t port;              // 0
    uint32_t init;              // 4: record set up
    uint32_t config;            // 8: pcieport_hostconfig done
    int32_t cap_gen;            // 12: offered to the host
    int32_t cap_width;          // 16
    int32_t cur_gen;            // 20: negotiated
    int32_t cur_width;          // 24
    uint32_t reversed;          // 28: lanes reversed
    uint16_t lanemask;          // 32: the port's lanes
    uint16_t vendorid;          // 34
    uint32_t crs;               // 36: configuration retry on
    uint32_t powerdown;         // 40
    uint32_t clock_freq;        // 44
    int32_t state;              // 48: pcieportst_t
    uint32_t secbus;            // 52: the bus last reported
    uint32_t recovery;          // 56: core-initiated recoveries
    uint32_t ltssm;             // 60: LTSSM state (16: L0)
    // What the host side sets: PERST# deasserted, its root port's
    // generation and width (0: takes whatever is offered).
    uint32_t host_power;        // 64
    int32_t host_gen;           // 68
    int32_t host_width;         // 72
    uint32_t host_reversed;     // 76
    char fault_reason[80];      // 80
    uint32_t fault_pending;     // 160: not yet reported
    uint8_t rsvd0[84];          // 164
    uint64_t ltssm_st_cnt;      // 248: LTSSM-state interrupts
    uint64_t macup_events;      // 256
    uint64_t linkup_events;     // 264
    uint64_t linkdn_events;     // 272
    uint64_t hostup_events;     // 280
    uint64_t hostdn_events;     // 288
    uint64_t buschg_events;     // 296
    uint64_t fault_events;      // 304
    uint8_t rsvd1[80];          // 312
    uint64_t err_uncorrectable; // 392: error counter A
    uint8_t rsvd2[160];         // 400
    uint64_t warn_correctable;  // 560: warning counter A
    uint64_t err_surprise_down; // 568: error counter B
    uint64_t warn_replay_rollover; // 576: warning counter B
    uint64_t warn_replay_timeout;  // 584: warning counter C
    uint8_t rsvd3[136];         // 592
    uint32_t macup;             // 728: MAC-up count, the reset generation
    uint32_t init_ph;           // 732: initial transmit credits, posted
    uint32_t init_pd;           // 736
    uint32_t init_nph;          // 740: non-posted
    uint32_t init_npd;          // 744
    uint32_t cur_ph;            // 748: current transmit credits
    uint32_t cur_pd;            // 752
    uint32_t cur_nph;           // 756
    uint32_t cur_npd;           // 760
    uint8_t rsvd4[2048 - 764];
};
static_assert(sizeof(pcieport_t) == 2048);

// The shared table: 16392 bytes.
struct pcieport_info_t {
    uint32_t magic;             // PCIEPORT_INFO_MAGIC once set up
    uint32_t version;
    pcieport_t pcieport[PCIEPORT_NPORTS];
};
static_assert(sizeof(pcieport_info_t) == 16392);
constexpr uint32_t PCIEPORT_INFO_MAGIC = 0x70637069;

// The table, mapped on first call when `map` is set; null when it cannot
// be (no card root, or a file of another size there).
pcieport_info_t *pcieport_info_get_or_map(int map);

enum pcieport_event_type_t : uint32_t {
    PCIEPORT_EVENT_LINKUP = 0,
    PCIEPORT_EVENT_LINKDN = 1,
    PCIEPORT_EVENT_HOSTUP = 2,
    PCIEPORT_EVENT_HOSTDN = 3,
    PCIEPORT_EVENT_MACUP = 4,
    PCIEPORT_EVENT_BUSCHG = 5,
    PCIEPORT_EVENT_FAULT = 6,
};

struct pcieport_event_t {
    uint32_t type;    // 0
    uint32_t port;    // 4
    union {
        struct {
            uint32_t gen;         // 8
            uint32_t width;       // 12
            uint32_t reversed;    // 16
            uint32_t rsvd;
            uint16_t lnksta2;     // 24
            uint16_t rsvd2;
            uint32_t phylsta;     // 28
        } link;    // link up and host up
        struct {
            uint8_t pribus;    // 8
            uint8_t secbus;    // 9
            uint8_t subbus;    // 10
        } buschg;
        char reason[80];    // fault, NUL-terminated
    };
};
static_assert(sizeof(pcieport_event_t) == 88);

typedef void (*pcieport_event_handler_t)(pcieport_event_t *event, void *arg);
// One handler per process; a later call replaces it.
int pcieport_register_event_handler(pcieport_event_handler_t handler, void *arg);

// initmode: 1 takes over the table as it is (a port never set up is
// refused), 2 takes it over or sets the port up, 3 (and 0) sets it up anew.
int pcieport_open(int port, uint32_t initmode);
void pcieport_close(int port);
// Offers the host cap_gen (1-4) by cap_width (1-32, a power of two) from
// the parameters; loads the bridge's reset values and enables training.
int pcieport_hostconfig(int port, const pciemgr_params_t *params);
int pcieport_poll_init(int port);
int pcieport_intr_init(int port);
// Hand the port's changes to the event handler: the number of events.
int pcieport_poll(int port);
int pcieport_intr(int port);
// Ends configuration retry: the host's configuration accesses complete.
int pcieport_crs_off(int port);
// Takes the link down and keeps it down until the next pcieport_hostconfig.
int pcieport_powerdown(int port);
// 1 when the port's MAC is out of reset (configured, PERST# deasserted, not
// powered down), else 0.
int pcieport_is_accessible(int port);

// Getters: 0 for a port that is not set up.
uint32_t pcieport_get_recovery(int port);
uint32_t pcieport_get_clock_freq(int port);
uint32_t pcieport_get_mac_lanes_reversed(int port);
// Non-zero when the PLL is locked; its status word in *status.
int pcieport_get_pll(int port, uint32_t *status);
int pcieport_get_lanes(int port, uint16_t *detected, uint16_t *active);
int pcieport_get_tx_fc_credits(int port, int *ph, int *pd, int *nph, int *npd);

// On standard output.
void pcieport_showports(void);
void pcieport_showport(int port);
void pcieport_showportstats(int port, int all);
void pcieport_clearportstats(int port, int all);
// "show [port]", "stats [-a] [port]", "clear [port]".
int pcieport_dbg(int argc, char *argv[]);
