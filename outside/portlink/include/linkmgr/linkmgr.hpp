// The link manager of the card's ports: each port's arguments (speed, state,
// FEC, pause, MTU, ...), its transceiver and whether its peer gives it a
// signal. The link of a port is up when it is administratively up and has
// a signal. Tests create the ports and set transceiver and signal (the
// signal also from another process, linkmgr/port_signal.hpp); the device
// API reads and updates them, and the API core reads them back.
//
// port_get, port_update and num_uplinks_link_up are logged and can be
// failed through callrecord under their own names; port_args_set_by_xcvr_state
// is logged.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace sdk::linkmgr {

enum port_speed_t : uint32_t {
    PORT_SPEED_NONE = 0,
    PORT_SPEED_1G = 1,
    PORT_SPEED_10G = 2,
    PORT_SPEED_25G = 3,
    PORT_SPEED_40G = 4,
    PORT_SPEED_50G = 5,
    PORT_SPEED_100G = 6,
    PORT_SPEED_200G = 7,
};

enum port_admin_state_t : uint32_t {
    PORT_ADMIN_STATE_NONE = 0,
    PORT_ADMIN_STATE_DOWN = 1,
    PORT_ADMIN_STATE_UP = 2,
};

enum port_fec_type_t : uint32_t {
    PORT_FEC_TYPE_NONE = 0,
    PORT_FEC_TYPE_FC = 1,
    PORT_FEC_TYPE_RS = 2,
};

enum port_type_t : uint32_t {
    PORT_TYPE_NONE = 0,
    PORT_TYPE_ETH = 1,         // an uplink
    PORT_TYPE_ETH_MGMT = 2,    // the out-of-band management port
};

enum port_oper_status_t : uint32_t {
    PORT_OPER_STATUS_NONE = 0,
    PORT_OPER_STATUS_UP = 1,
    PORT_OPER_STATUS_DOWN = 2,
};

enum xcvr_state_t : uint32_t {
    XCVR_STATE_REMOVED = 0,
    XCVR_STATE_INSERTED = 1,
    XCVR_STATE_PENDING = 2,
    XCVR_STATE_SPROM_READ = 3,
    XCVR_STATE_SPROM_READ_ERR = 4,
};

enum cable_type_t : uint32_t {
    CABLE_TYPE_NONE = 0,
    CABLE_TYPE_CU = 1,       // copper: negotiates its link
    CABLE_TYPE_FIBER = 2,    // optics: fixed speed, no auto-negotiation
};

// A port's link status as the port event (29) carries it; the link
// manager broadcasts that event when a port's link goes up or down, and the
// transceiver event (21) when its transceiver changes.
constexpr uint32_t LINK_EVENT_UP = 2;
constexpr uint32_t LINK_EVENT_DOWN = 1;

constexpr uint32_t PORT_MTU_MIN = 64;
constexpr uint32_t PORT_MTU_MAX = 9216;
constexpr uint32_t PORT_MAX_LANES = 4;

// A port's arguments. The fields from port_speed to loopback_mode lie in
// the order in which the device API writes them.
struct __attribute__((packed)) port_args_s {
    uint32_t port_num;                   // 1-based, as the interfaces name it
    port_type_t port_type;
    port_speed_t port_speed;
    port_admin_state_t admin_state;
    port_admin_state_t user_admin_state;
    port_fec_type_t fec_type;
    uint32_t pause;                      // pause type
    uint8_t tx_pause_enable;
    uint8_t rx_pause_enable;
    uint8_t auto_neg_enable;
    uint8_t auto_neg_cfg;
    uint8_t toggle_stats_reset;
    uint32_t num_lanes;
    uint32_t mtu;
    uint32_t loopback_mode;
    port_oper_status_t oper_status;      // read only
    xcvr_state_t xcvr_state;             // read only
    uint32_t xcvr_pid;                   // read only
    cable_type_t cable_type;             // read only
};

struct xcvr_s {
    xcvr_state_t state;
    uint32_t pid;
    cable_type_t cable_type;
};

// The lanes a speed runs on without auto-negotiation; 0 for no speed.
uint32_t port_lanes_for_speed(port_speed_t speed);

// The port's current arguments into args. SDK_RET_ENTRY_NOT_FOUND for a
// handle that is not a port, SDK_RET_INVALID_ARG without a record.
sdk_ret_t port_get(void *port, port_args_s *args);
// Fits the arguments to the port's present transceiver: behind optics the
// port cannot negotiate, so auto-negotiation is turned off and the lanes
// follow the speed. Nothing changes without a transceiver, with copper, or
// for arguments that name no port.
void port_args_set_by_xcvr_state(port_args_s *args);
// Reconfigures the port from args (its identity and read-only fields are
// not taken). SDK_RET_INVALID_ARG and nothing changed for a speed, state,
// FEC type, lane count, MTU or pause flag that the port cannot take.
sdk_ret_t port_update(void *port, port_args_s *args);
// The uplinks (PORT_TYPE_ETH) whose link is up.
uint32_t num_uplinks_link_up(void);

// For tests and the API core.
// Makes a port from args (checked as port_update checks them; port_num must
// be new and not 0); null when refused. The port starts without signal and
// with no transceiver; a signal word already set is taken at the next read
// of the words.
void *port_create(const port_args_s &args);
// The port of that number, or null.
void *port_find(uint32_t port_num);
void port_xcvr_set(void *port, const xcvr_s &xcvr);
// Also writes the port's signal word (linkmgr/port_signal.hpp), which other
// processes set too.
void port_signal_set(void *port, bool signal);
// Forgets every port and clears their signal words.
void ports_clear(void);

}    // namespace sdk::linkmgr
