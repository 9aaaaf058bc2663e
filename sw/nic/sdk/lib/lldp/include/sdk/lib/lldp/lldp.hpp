// What the LLDP daemon knows of an uplink interface: the interface's own
// announcement and its neighbour's (LLDP, CDP, EDP, FDP or SONMP), and the
// interface's LLDP counters, asked of the daemon's client in its json0
// output and kept in fixed-size records.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/sdk_ret.hpp"

namespace sdk::lib {

// Fixed texts hold one byte less than their size and are always
// terminated.
constexpr size_t LLDP_NAME_LEN = 64;
constexpr size_t LLDP_DESCR_LEN = 512;
constexpr size_t LLDP_MAX_CAPS = 8;
constexpr size_t LLDP_MAX_UNKNOWN_TLVS = 8;

enum lldp_proto_e : uint32_t {
    LLDP_PROTO_NONE = 0,
    LLDP_PROTO_LLDP = 1,
    LLDP_PROTO_CDPV1 = 2,
    LLDP_PROTO_CDPV2 = 3,
    LLDP_PROTO_EDP = 4,
    LLDP_PROTO_FDP = 5,
    LLDP_PROTO_SONMP = 6,
};

// Chassis and port identifier types.
enum lldp_id_type_e : uint32_t {
    LLDP_ID_TYPE_NONE = 0,
    LLDP_ID_TYPE_IFNAME = 1,
    LLDP_ID_TYPE_IFALIAS = 2,
    LLDP_ID_TYPE_LOCAL = 3,
    LLDP_ID_TYPE_MAC = 4,
    LLDP_ID_TYPE_IP = 5,
    LLDP_ID_TYPE_PORT = 6,
    LLDP_ID_TYPE_CHASSIS = 7,
};

enum lldp_cap_type_e : uint32_t {
    LLDP_CAP_NONE = 0,
    LLDP_CAP_REPEATER = 1,
    LLDP_CAP_BRIDGE = 2,
    LLDP_CAP_ROUTER = 3,
    LLDP_CAP_WLAN = 4,
    LLDP_CAP_TELEPHONE = 5,
    LLDP_CAP_DOCSIS = 6,
    LLDP_CAP_STATION = 7,
};

struct if_lldp_cap_s {
    uint32_t cap_type;    // lldp_cap_type_e
    uint8_t cap_enabled;
};

struct if_lldp_unknown_tlv_s {
    char oui[LLDP_NAME_LEN];
    uint32_t subtype;
    uint32_t len;
    char value[LLDP_NAME_LEN];
};

struct if_lldp_info_s {
    char ifname[LLDP_NAME_LEN];
    uint32_t rid;                 // the neighbour's only
    uint32_t proto;               // lldp_proto_e
    std::string age;
    char sysname[LLDP_NAME_LEN];
    uint32_t chassis_id_type;     // lldp_id_type_e
    char chassis_id[LLDP_NAME_LEN];
    char sysdescr[LLDP_DESCR_LEN];
    uint32_t mgmt_ip;             // IPv4, host order; 0 when none
    if_lldp_cap_s caps[LLDP_MAX_CAPS];
    uint16_t num_caps;
    uint32_t port_id_type;        // lldp_id_type_e
    char port_id[LLDP_NAME_LEN];
    char port_descr[LLDP_DESCR_LEN];
    uint32_t ttl;
    if_lldp_unknown_tlv_s unknown_tlvs[LLDP_MAX_UNKNOWN_TLVS];
    uint16_t num_unknown_tlvs;
};

struct if_lldp_status_s {
    if_lldp_info_s local_if_status;
    if_lldp_info_s neighbor_status;
};

struct if_lldp_stats_s {
    uint32_t tx;
    uint32_t rx;
    uint32_t rx_discarded_cnt;
    uint32_t rx_unrecognized_cnt;
    uint32_t ageout_cnt;
    uint32_t insert_cnt;
    uint32_t delete_cnt;
};

// The LLDP daemon's client, run directly (never through a shell).
extern std::string lldpcli_path;
constexpr const char *LLDPCLI_DEFAULT_PATH = "/usr/sbin/lldpcli";

// Runs the command text through the system shell and returns what it
// writes on standard output; empty when it cannot be started. The text is
// run as given: callers never put outside input in it.
std::string cmd_exec(const std::string &cmd);

// Clears the record, then fills the neighbour's side, then the
// interface's own. SDK_RET_ERR when the client cannot be run, exits with a
// failure, or its output is not JSON or not what the readers expect;
// fields read before a failure stay.
sdk_ret_t if_lldp_status_get(const std::string &ifname, if_lldp_status_s *status);
// Counters the client does not report keep their values.
sdk_ret_t if_lldp_stats_get(const std::string &ifname, if_lldp_stats_s *stats);

}    // namespace sdk::lib
