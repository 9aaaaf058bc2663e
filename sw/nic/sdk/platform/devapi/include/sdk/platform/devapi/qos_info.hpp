// A QoS class (group 0 to 6) as the device manager hands it to the device
// API: the match on PCP or DSCP, scheduling, pause and marking.
#pragma once

#include <cstdint>

namespace sdk::platform {

constexpr uint8_t QOS_CLASS_MAX = 7;
constexpr uint32_t QOS_MAX_DSCP_VALS = 64;

enum qos_class_type_e : uint8_t {
    QOS_CLASS_TYPE_NONE = 0,
    QOS_CLASS_TYPE_PCP = 1,
    QOS_CLASS_TYPE_DSCP = 2,
};

enum qos_sched_type_e : uint8_t {
    QOS_SCHED_TYPE_STRICT = 0,
    QOS_SCHED_TYPE_DWRR = 1,
};

struct qos_marking_s {
    bool valid;
    uint8_t value;
};

struct qos_class_info_s {
    uint8_t group;
    uint32_t mtu;
    uint8_t class_type;     // qos_class_type_e
    uint8_t dot1q_pcp;      // class type PCP
    uint32_t ndscp;         // class type DSCP: values in ip_dscp
    uint8_t ip_dscp[QOS_MAX_DSCP_VALS];
    uint8_t pause_type;     // 0 none, 1 link, 2 PFC
    uint8_t pfc_cos;
    bool no_drop;
    uint8_t sched_type;     // qos_sched_type_e
    uint64_t strict_rate_limit;
    uint8_t dwrr_weight;
    qos_marking_s marking[2];    // the class's first and second marking attribute
};

}    // namespace sdk::platform
