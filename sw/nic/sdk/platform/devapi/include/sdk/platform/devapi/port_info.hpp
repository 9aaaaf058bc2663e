// An uplink port's configuration and status as the device manager keeps
// them and the device API reads and sets them. Packed: the device hands
// them to the host byte for byte.
#pragma once

#include <cstdint>

namespace sdk::platform {

enum port_admin_state_e : uint8_t {
    PORT_ADMIN_STATE_NONE = 0,
    PORT_ADMIN_STATE_DOWN = 1,
    PORT_ADMIN_STATE_UP = 2,
};

enum port_oper_status_e : uint8_t {
    PORT_OPER_STATUS_NONE = 0,
    PORT_OPER_STATUS_UP = 1,
    PORT_OPER_STATUS_DOWN = 2,
};

enum port_fec_type_e : uint8_t {
    PORT_FEC_TYPE_NONE = 0,
    PORT_FEC_TYPE_FC = 1,
    PORT_FEC_TYPE_RS = 2,
};

// pause_type: bits 0-3 the pause type, then the two enables.
constexpr uint8_t PORT_PAUSE_TYPE_MASK = 0x0F;
constexpr uint8_t PORT_PAUSE_TX_EN = 1u << 4;
constexpr uint8_t PORT_PAUSE_RX_EN = 1u << 5;

struct __attribute__((packed)) port_config_s {
    uint32_t speed;    // Mbit/s; 0 unknown
    uint32_t mtu;
    uint8_t state;     // port_admin_state_e
    uint8_t an_enable;
    uint8_t fec_type;  // port_fec_type_e
    uint8_t pause_type;
    uint8_t loopback_mode;
    uint8_t stats_reset;    // non-zero: reset the port's MAC statistics
};
static_assert(sizeof(port_config_s) == 14);

constexpr uint32_t XCVR_SPROM_SIZE = 256;

struct __attribute__((packed)) port_xcvr_status_s {
    uint8_t state;
    uint8_t phy;
    uint16_t pid;
    uint8_t sprom[XCVR_SPROM_SIZE];
};

struct __attribute__((packed)) port_status_s {
    uint32_t id;       // the port's interface index
    uint32_t speed;    // Mbit/s
    uint8_t status;    // port_oper_status_e
    uint8_t fec_type;
    uint8_t reserved[50];
    port_xcvr_status_s xcvr;
};
static_assert(sizeof(port_status_s) == 320);
static_assert(__builtin_offsetof(port_status_s, xcvr) == 60);
static_assert(__builtin_offsetof(port_status_s, xcvr.sprom) == 64);

}    // namespace sdk::platform
