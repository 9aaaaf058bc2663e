// The API's interface records: the record (spec) an interface is created or
// updated with, and what a read of it reports.
#pragma once

#include <cstdint>

#include "api/qdx_obj_key.hpp"

enum qdx_if_type_e : uint32_t {
    QDX_IF_TYPE_NONE = 0,
    QDX_IF_TYPE_ETH = 1,
    QDX_IF_TYPE_UPLINK = 4,
    QDX_IF_TYPE_L3 = 6,
    QDX_IF_TYPE_CONTROL = 9,
    QDX_IF_TYPE_HOST = 10,
};

enum qdx_if_state_e : uint32_t {
    QDX_IF_STATE_NONE = 0,
    QDX_IF_STATE_DOWN = 1,
    QDX_IF_STATE_UP = 2,
};

constexpr uint32_t QDX_IF_NAME_LEN = 16;
constexpr uint32_t QDX_MAC_LEN = 6;

// The key of an interface built from its index carries the index in bytes 0
// to 3 (little-endian): the core takes the entry's index from there.
struct qdx_if_spec_s {
    qdx_obj_key_s key;
    uint8_t key_byte;    // always 0
    uint32_t type;           // qdx_if_type_e
    uint32_t admin_state;    // qdx_if_state_e
    union {
        struct {
            qdx_obj_key_s port;    // the Ethernet port the uplink carries
        } uplink;
        struct {
            char name[QDX_IF_NAME_LEN];
            uint8_t mac[QDX_MAC_LEN];
        } host;
    };
};

// Of the LIFs behind a host interface, the status names one.
constexpr uint32_t QDX_HOST_IF_MAX_LIFS = 1;

struct qdx_if_status_s {
    uint32_t ifindex;
    union {
        struct {
            uint16_t lif_id;    // the uplink's LIF hardware id
        } uplink;
        struct {
            uint8_t num_lifs;
            qdx_obj_key_s lifs[QDX_HOST_IF_MAX_LIFS];
            char name[QDX_IF_NAME_LEN];
            uint8_t mac[QDX_MAC_LEN];
        } host;
    };
};

struct qdx_if_info_s {
    qdx_if_spec_s spec;
    qdx_if_status_s status;
};
