// The LLDP records of the API: what an interface's LLDP daemon reports of
// the interface itself and of its neighbour, and the interface's LLDP
// counters. Texts are padded with NULs to their width; a text that fills
// the width has no terminator.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t QDX_LLDP_NAME_LEN = 64;
constexpr uint32_t QDX_LLDP_DESCR_LEN = 512;
constexpr uint32_t QDX_LLDP_MAX_CAPS = 8;
constexpr uint32_t QDX_LLDP_MAX_UNKNOWN_TLVS = 8;

// The numbers of the management API's LldpProtoMode.
enum qdx_lldp_mode_e : uint32_t {
    QDX_LLDP_MODE_NONE = 0,
    QDX_LLDP_MODE_LLDP = 1,
    QDX_LLDP_MODE_CDPV1 = 2,
    QDX_LLDP_MODE_CDPV2 = 3,
    QDX_LLDP_MODE_EDP = 4,
    QDX_LLDP_MODE_FDP = 5,
    QDX_LLDP_MODE_SONMP = 6,
};

// The numbers of LldpIdType, for chassis and port ids.
enum qdx_lldp_id_type_e : uint32_t {
    QDX_LLDP_ID_TYPE_NONE = 0,
    QDX_LLDP_ID_TYPE_IFNAME = 1,
    QDX_LLDP_ID_TYPE_IFALIAS = 2,
    QDX_LLDP_ID_TYPE_LOCAL = 3,
    QDX_LLDP_ID_TYPE_MAC = 4,
    QDX_LLDP_ID_TYPE_IP = 5,
    QDX_LLDP_ID_TYPE_PORT = 6,
    QDX_LLDP_ID_TYPE_CHASSIS = 7,
};

// The numbers of LldpCapType.
enum qdx_lldp_cap_type_e : uint32_t {
    QDX_LLDP_CAP_NONE = 0,
    QDX_LLDP_CAP_REPEATER = 1,
    QDX_LLDP_CAP_BRIDGE = 2,
    QDX_LLDP_CAP_ROUTER = 3,
    QDX_LLDP_CAP_WLAN = 4,
    QDX_LLDP_CAP_TELEPHONE = 5,
    QDX_LLDP_CAP_DOCSIS = 6,
    QDX_LLDP_CAP_STATION = 7,
};

struct qdx_lldp_cap_s {
    uint32_t cap_type;    // qdx_lldp_cap_type_e
    uint8_t cap_enabled;
};

struct qdx_lldp_unknown_tlv_s {
    char oui[QDX_LLDP_NAME_LEN];
    uint32_t subtype;
    uint32_t len;
    char value[QDX_LLDP_NAME_LEN];
};

// One side of an interface's LLDP status.
struct qdx_if_lldp_side_s {
    char if_name[QDX_LLDP_NAME_LEN];
    uint32_t router_id;       // the neighbour side's only
    uint32_t proto_mode;      // qdx_lldp_mode_e
    std::string age;
    char sys_name[QDX_LLDP_NAME_LEN];
    uint32_t chassis_id_type;    // qdx_lldp_id_type_e
    char chassis_id[QDX_LLDP_NAME_LEN];
    char sys_descr[QDX_LLDP_DESCR_LEN];
    uint32_t mgmt_ip;         // IPv4, host order
    qdx_lldp_cap_s caps[QDX_LLDP_MAX_CAPS];
    uint16_t num_caps;
    uint32_t port_id_type;    // qdx_lldp_id_type_e
    char port_id[QDX_LLDP_NAME_LEN];
    char port_descr[QDX_LLDP_DESCR_LEN];
    uint32_t ttl;
    qdx_lldp_unknown_tlv_s unknown_tlvs[QDX_LLDP_MAX_UNKNOWN_TLVS];
    uint16_t num_unknown_tlvs;
};

struct qdx_if_lldp_status_s {
    qdx_if_lldp_side_s local_if;
    qdx_if_lldp_side_s neighbor;
};

struct qdx_if_lldp_stats_s {
    uint32_t tx_count;
    uint32_t rx_count;
    uint32_t rx_discarded_count;
    uint32_t rx_unrecognized_count;
    uint32_t ageout_count;
    uint32_t insert_count;
    uint32_t delete_count;
};
