// An uplink port's information as the API core reports it (the record the
// agent's port query also carries): the configured values first, then the
// operational status and the transceiver. Packed, at fixed byte positions.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace api {

struct __attribute__((packed)) port_if_info_s {
    uint8_t reserved0[25];
    uint32_t admin_state;    // 2 up
    uint8_t reserved1[4];
    uint32_t speed;          // speed code
    uint32_t fec_type;       // 1 FC, 2 RS
    uint8_t an_enable;
    uint8_t reserved2[4];
    uint32_t mtu;
    uint8_t pause_type;
    uint8_t reserved3[3];
    uint8_t tx_pause_enable;
    uint8_t rx_pause_enable;
    uint32_t loopback_mode;
    uint8_t reserved4[323];
    uint32_t ifindex;
    uint8_t reserved5[4];
    uint32_t oper_status;    // 1 up
    uint32_t oper_speed;     // speed code
    uint8_t reserved6[5];
    uint32_t oper_fec_type;
    uint8_t reserved7[4];
    uint32_t xcvr_state;
    uint32_t xcvr_pid;
    uint32_t xcvr_phy;
    uint8_t reserved8[12];
    uint8_t xcvr_sprom[256];
    uint8_t reserved9[782];
};
static_assert(sizeof(port_if_info_s) == 1474);
static_assert(__builtin_offsetof(port_if_info_s, admin_state) == 25);
static_assert(__builtin_offsetof(port_if_info_s, speed) == 33);
static_assert(__builtin_offsetof(port_if_info_s, fec_type) == 37);
static_assert(__builtin_offsetof(port_if_info_s, an_enable) == 41);
static_assert(__builtin_offsetof(port_if_info_s, mtu) == 46);
static_assert(__builtin_offsetof(port_if_info_s, pause_type) == 50);
static_assert(__builtin_offsetof(port_if_info_s, tx_pause_enable) == 54);
static_assert(__builtin_offsetof(port_if_info_s, loopback_mode) == 56);
static_assert(__builtin_offsetof(port_if_info_s, ifindex) == 383);
static_assert(__builtin_offsetof(port_if_info_s, oper_status) == 391);
static_assert(__builtin_offsetof(port_if_info_s, oper_speed) == 395);
static_assert(__builtin_offsetof(port_if_info_s, oper_fec_type) == 404);
static_assert(__builtin_offsetof(port_if_info_s, xcvr_state) == 412);
static_assert(__builtin_offsetof(port_if_info_s, xcvr_pid) == 416);
static_assert(__builtin_offsetof(port_if_info_s, xcvr_phy) == 420);
static_assert(__builtin_offsetof(port_if_info_s, xcvr_sprom) == 436);

// The port of an interface in the store, from the link manager: the port's
// arguments, and speed and FEC as running while its link is up (0 while it
// is down). The link manager keeps no PHY type or SPROM, which read as 0.
// ENTRY_NOT_FOUND for an index with no interface or no port; logged and
// failable as "port_get".
sdk::sdk_ret_t port_get(const uint32_t *ifindex, port_if_info_s *info);

}    // namespace api
