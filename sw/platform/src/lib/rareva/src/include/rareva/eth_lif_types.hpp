// The values an Ethernet LIF is in: its lifecycle state, the admin states
// that the driver, the PF and the pipeline set, and the uplink's status.
#pragma once

#include <cstdint>

enum eth_lif_state : uint32_t {
    LIF_STATE_CREATING = 1,     // built, no hardware LIF yet
    LIF_STATE_CREATED = 2,      // hardware LIF created through the device API
    LIF_STATE_RESETTING = 3,
    LIF_STATE_RESET = 4,
    LIF_STATE_INITING = 5,
    LIF_STATE_INIT = 6,         // initialised by the host driver
    LIF_STATE_UP = 7,           // initialised, link up
    LIF_STATE_DOWN = 8,         // initialised, link down
};

enum lif_admin_state : uint8_t {
    LIF_ADMIN_STATE_NONE = 0,
    LIF_ADMIN_STATE_DOWN = 1,
    LIF_ADMIN_STATE_UP = 2,
    LIF_ADMIN_STATE_AUTO = 3,
};

enum port_oper_status : uint8_t {
    VORTA_PORT_OPER_STATUS_NONE = 0,
    VORTA_PORT_OPER_STATUS_UP = 1,
    VORTA_PORT_OPER_STATUS_DOWN = 2,
};

// The VF link-state values the PF sets (VF_SETATTR).
enum vf_link_state : uint8_t {
    VF_LINK_STATUS_AUTO = 0,
    VF_LINK_STATUS_UP = 1,
    VF_LINK_STATUS_DOWN = 2,
};

// The VLAN offload bits of a LIF's accepted features.
constexpr uint64_t ETHLIF_HW_VLAN_TX_TAG = 0x1;
constexpr uint64_t ETHLIF_HW_VLAN_RX_STRIP = 0x2;
