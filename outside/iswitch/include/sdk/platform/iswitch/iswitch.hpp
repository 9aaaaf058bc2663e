// The internal-switch interface's records: what a switch driver reports of
// its ports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdk::iswitch {

// The switch's settings; the management switch reads none of them.
struct iswitch_cfg_s_ {
    uint32_t flags;
};

struct iswitch_port_status_s_ {
    uint8_t link_up;
    uint8_t flag;        // the port's status word reads 0
    uint16_t reserved;
    uint32_t mode;
};
static_assert(sizeof(iswitch_port_status_s_) == 8);

// Port counters: the octet counts, then 32-bit counters, each at its byte
// offset in the record (the word at byte 16 + 4 i is counters[i]).
struct iswitch_port_stats_s_ {
    uint64_t rx_octets;
    uint64_t tx_octets;
    uint32_t counters[28];
};
static_assert(sizeof(iswitch_port_stats_s_) == 128);
static_assert(offsetof(iswitch_port_stats_s_, counters) == 16);

// A port's MAC: receive and transmit each on or off.
enum iswitch_port_mac_state_e_ : uint32_t {
    ISWITCH_PORT_MAC_STATE_DISABLE = 0,
    ISWITCH_PORT_MAC_STATE_RX_ONLY = 1,
    ISWITCH_PORT_MAC_STATE_TX_ONLY = 2,
    ISWITCH_PORT_MAC_STATE_ENABLE = 3,
};

}    // namespace sdk::iswitch
