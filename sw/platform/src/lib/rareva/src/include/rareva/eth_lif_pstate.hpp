// An Ethernet LIF's persistent record: what must outlive the device
// manager's process, kept in place in a segment of the backup state store
// named after the device and the hardware LIF id ("eth0_70").
#pragma once

#include <cstddef>
#include <cstdint>

#include "adminq/adminq.hpp"
#include "rareva/module_version.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::lib {
class shmstore;
}
class DeviceHost;

constexpr uint32_t ETHLIF_PSTATE_VERSION = 1;
constexpr uint32_t ETHLIF_PSTATE_NAME_LEN = 16;
constexpr uint32_t ETHLIF_RSS_KEY_LEN = 40;
constexpr uint32_t ETHLIF_RSS_INDIR_LEN = 128;

struct __attribute__((packed)) ethlif_pstate_v1_s {
    uint32_t version;
    uint8_t rsvd0[64];
    uint32_t rsvd1;
    char name[ETHLIF_PSTATE_NAME_LEN];    // at most 15 characters and a NUL
    uint32_t state;                       // eth_lif_state
    uint64_t host_lif_config_addr;
    uint64_t host_lif_status_addr;
    uint64_t host_lif_stats_addr;         // 0: no statistics copies
    uint32_t tx_sched_table_offset;       // 0xFFFFFFFF: none
    uint32_t tx_sched_num_table_entries;
    uint32_t tx_sched_qgrp_offset;        // 0xFFFFFFFF: none
    uint32_t tx_sched_qgrp_num_entries;
    uint64_t qstate_mem_address;
    uint32_t qstate_mem_size;
    uint16_t rss_type;
    uint8_t rss_key[ETHLIF_RSS_KEY_LEN];
    uint8_t rss_indir[ETHLIF_RSS_INDIR_LEN];
    uint32_t mtu;
    uint32_t active_q_cnt;                // enabled Ethernet queues
    uint32_t admin_state;
    uint32_t proxy_admin_state;           // set by the PF on a VF
    uint32_t provider_admin_state;        // reported by the pipeline
    uint8_t port_status;
    uint64_t eid;
    adminq_pstate_hitless_v1_s adminq_hitless;
    uint64_t features;
    uint64_t txq_flags;
    uint16_t rx_mode;
    adminq_pstate_v1_s adminq;
    uint8_t rsvd2[480];

    // Every field as a new record has it: version 1, no transmit
    // scheduler, every admin state DOWN, the rest 0.
    void set_creation_values(void);
    // One LIF's record carried from from_store into to_store: bytes 68 to
    // 640 when the layouts differ (the target keeps its version and
    // tail), the whole record into a different store when they do not; a
    // failure for a missing store or record.
    static sdk::sdk_ret_t xform(const char *name, sdk::types::module_version_s cur,
                                sdk::types::module_version_s prev, sdk::lib::shmstore *to_store,
                                sdk::lib::shmstore *from_store);
};

static_assert(offsetof(ethlif_pstate_v1_s, version) == 0);
static_assert(offsetof(ethlif_pstate_v1_s, name) == 72);
static_assert(offsetof(ethlif_pstate_v1_s, state) == 88);
static_assert(offsetof(ethlif_pstate_v1_s, host_lif_config_addr) == 92);
static_assert(offsetof(ethlif_pstate_v1_s, host_lif_stats_addr) == 108);
static_assert(offsetof(ethlif_pstate_v1_s, tx_sched_table_offset) == 116);
static_assert(offsetof(ethlif_pstate_v1_s, tx_sched_num_table_entries) == 120);
static_assert(offsetof(ethlif_pstate_v1_s, tx_sched_qgrp_offset) == 124);
static_assert(offsetof(ethlif_pstate_v1_s, tx_sched_qgrp_num_entries) == 128);
static_assert(offsetof(ethlif_pstate_v1_s, qstate_mem_address) == 132);
static_assert(offsetof(ethlif_pstate_v1_s, qstate_mem_size) == 140);
static_assert(offsetof(ethlif_pstate_v1_s, rss_type) == 144);
static_assert(offsetof(ethlif_pstate_v1_s, rss_key) == 146);
static_assert(offsetof(ethlif_pstate_v1_s, rss_indir) == 186);
static_assert(offsetof(ethlif_pstate_v1_s, mtu) == 314);
static_assert(offsetof(ethlif_pstate_v1_s, active_q_cnt) == 318);
static_assert(offsetof(ethlif_pstate_v1_s, admin_state) == 322);
static_assert(offsetof(ethlif_pstate_v1_s, proxy_admin_state) == 326);
static_assert(offsetof(ethlif_pstate_v1_s, provider_admin_state) == 330);
static_assert(offsetof(ethlif_pstate_v1_s, port_status) == 334);
static_assert(offsetof(ethlif_pstate_v1_s, eid) == 335);
static_assert(offsetof(ethlif_pstate_v1_s, adminq_hitless) == 343);
static_assert(offsetof(ethlif_pstate_v1_s, features) == 609);
static_assert(offsetof(ethlif_pstate_v1_s, rx_mode) == 625);
static_assert(offsetof(ethlif_pstate_v1_s, adminq) == 627);
static_assert(offsetof(ethlif_pstate_v1_s, rsvd2) == 641);
static_assert(sizeof(ethlif_pstate_v1_s) == 1121);

// The LIF's record carried from the last process's store into the backup
// store: the backup store, or null when it cannot be had.
sdk::lib::shmstore *ethlif_pstate_open(DeviceHost *host, const char *name);
// The same carried again, at the upgrade's sync step.
sdk::sdk_ret_t ethlif_pstate_sync(DeviceHost *host, const char *name);
