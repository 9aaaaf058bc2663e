// The LIF description that the device manager hands to the device API, and
// the small records beside it. Packed: the device manager keeps the record
// across a restart and each field follows the previous one directly.
#pragma once

#include <cstdint>

// One queue type of a LIF; a LIF has one record per queue type.
struct queue_info {
    uint32_t type;
    uint32_t size;       // each queue state is 32 << size bytes; 0: type not used
    uint32_t entries;    // log2 of the queue count
    uint32_t purpose;
    uint8_t reserved[24];
};
static_assert(sizeof(queue_info) == 40);

namespace sdk::types {

enum lif_state_e : uint32_t {
    LIF_STATE_NONE = 0,
    LIF_STATE_UP = 1,
    LIF_STATE_DOWN = 2,
};

}    // namespace sdk::types

namespace sdk::platform {

constexpr uint32_t LIF_NAME_MAX = 256;
constexpr uint32_t LIF_NUM_QTYPES = 8;
constexpr uint32_t LIF_TX_SCHED_NONE = 0xFFFFFFFF;

struct __attribute__((packed)) lif_bcast_filter_s {
    uint8_t arp, dhcp_client, dhcp_server, netbios;
};

struct __attribute__((packed)) lif_mcast_filter_s {
    uint8_t ipv6_neigh_adv, ipv6_router_adv, dhcpv6_relay, dhcpv6_mcast, ipv6_mld,
        ipv6_neigh_sol;
};

struct __attribute__((packed)) lif_info_s {
    uint64_t lif_id;
    uint64_t peer_lif_id;
    char name[LIF_NAME_MAX];
    uint32_t type;
    uint32_t domain;
    uint32_t pinned_uplink_port_num;
    uint8_t is_management;
    uint8_t is_vf;
    uint8_t vlan_strip_en;
    uint8_t vlan_insert_en;
    uint8_t receive_broadcast;
    uint8_t receive_all_multicast;
    uint8_t receive_promiscuous;
    uint8_t enable_rdma;
    uint8_t rdma_sniff;
    uint8_t rx_en;
    uint8_t vlan_trunk;
    uint64_t rx_limit, rx_burst, tx_limit, tx_burst;
    uint32_t max_vlan_filters, max_mac_filters, max_mac_vlan_filters;
    uint32_t tx_sched_table_offset;
    uint32_t tx_sched_num_table_entries;
    uint32_t tx_sched_qgrp_offset;
    uint32_t tx_sched_qgrp_num_entries;
    uint64_t tx_sched_bulk_eval_start_addr;
    uint8_t tx_sched_num_coses;
    ::queue_info queue_info[LIF_NUM_QTYPES];
    uint64_t qstate_addr[LIF_NUM_QTYPES];
    uint64_t qstate_mem_address;
    uint64_t qstate_mem_size;
    uint32_t lif_state;
    uint8_t mac[6];
    lif_bcast_filter_s bcast_filter;
    lif_mcast_filter_s mcast_filter;
};
static_assert(sizeof(lif_info_s) == 784);
static_assert(__builtin_offsetof(lif_info_s, mac) == 768);
static_assert(sizeof(lif_bcast_filter_s) == 4);
static_assert(sizeof(lif_mcast_filter_s) == 6);
using lif_info_t = lif_info_s;

}    // namespace sdk::platform
