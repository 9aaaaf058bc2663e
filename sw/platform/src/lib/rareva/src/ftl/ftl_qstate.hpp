// The queue states of the flow-aging LIF's queues in card memory, as the
// scanner, poller and timestamp programs read and write them.
#pragma once

#include <cstddef>
#include <cstdint>

struct __attribute__((packed)) ftl_qstate_hdr_s {
    uint8_t pc_offset;
    uint8_t rsvd0;
    uint8_t cos;          // cosA in bits 0-3, cosB in bits 4-7
    uint8_t cos_sel;
    uint8_t eval_last;
    uint8_t wrings;       // host_wrings in bits 0-3, total_wrings in bits 4-7
    uint16_t pid;
    uint16_t p_ndx0;
    uint16_t c_ndx0;
};

// Session and conntrack scanners: four 64-byte lines, each ending in the
// activation marker.
struct __attribute__((packed)) scanner_qstate_s {
    ftl_qstate_hdr_s hdr;
    uint16_t p_ndx1;
    uint16_t c_ndx1;
    uint32_t scan_resched_ticks;
    uint64_t normal_tmo_cb_addr;
    uint64_t accel_tmo_cb_addr;
    uint8_t resched_uses_slow_timer;
    uint8_t timer_posted;
    uint64_t timer_start_count;
    uint64_t poller_qstate_addr;
    uint8_t rsvd0[8];
    uint16_t cb_activate0;
    uint8_t fsm_state;
    uint8_t rsvd1;
    uint16_t scan_burst_sz_shft;
    uint32_t scan_burst_sz;
    uint32_t scan_id_base;
    uint32_t scan_id_next;
    uint32_t scan_range_sz;
    uint32_t expiry_scan_id_base;
    uint32_t expiry_map_entries_scanned;
    uint32_t total_entries_scanned;
    uint32_t burst_entries_scanned;
    uint64_t scan_addr_base;
    uint64_t range_start_ts;
    uint16_t expiry_map_bit_pos;
    uint8_t rsvd2[8];
    uint16_t cb_activate1;
    uint8_t poller_qdepth_shft;
    uint8_t range_has_posted;
    uint8_t rsvd3[2];
    uint64_t poller_qstate_addr_copy;
    uint64_t expiry_map[4];
    uint8_t rsvd4[18];
    uint16_t cb_activate2;
    uint64_t cb_cfg_discards;
    uint64_t scan_invocations;
    uint64_t expired_entries;
    uint64_t min_range_elapsed_ticks;
    uint64_t max_range_elapsed_ticks;
    uint8_t rsvd5[24];
};
static_assert(sizeof(scanner_qstate_s) == 256);
static_assert(offsetof(scanner_qstate_s, timer_posted) == 37);
static_assert(offsetof(scanner_qstate_s, cb_activate0) == 62);
static_assert(offsetof(scanner_qstate_s, scan_addr_base) == 100);
static_assert(offsetof(scanner_qstate_s, cb_activate1) == 126);
static_assert(offsetof(scanner_qstate_s, poller_qstate_addr_copy) == 132);
static_assert(offsetof(scanner_qstate_s, cb_activate2) == 190);
static_assert(offsetof(scanner_qstate_s, min_range_elapsed_ticks) == 216);

struct __attribute__((packed)) poller_qstate_s {
    ftl_qstate_hdr_s hdr;
    uint16_t pi_0_shadow;
    uint8_t qdepth_shft;
    uint8_t rsvd0;
    uint64_t wring_base_addr;
    uint64_t num_qposts;
    uint64_t num_qfulls;
    uint64_t conntrack_a_b_dst_addr;
    uint8_t rsvd1[16];
};
static_assert(sizeof(poller_qstate_s) == 64);
static_assert(offsetof(poller_qstate_s, num_qposts) == 24);

struct __attribute__((packed)) mpu_timestamp_qstate_s {
    ftl_qstate_hdr_s hdr;
    uint16_t p_ndx1;
    uint16_t c_ndx1;
    uint64_t timestamp;
    uint64_t num_updates;
    uint64_t g_mpu_timestamp_addr;
    uint8_t rsvd0[22];
    uint16_t cb_activate;
};
static_assert(sizeof(mpu_timestamp_qstate_s) == 64);
static_assert(offsetof(mpu_timestamp_qstate_s, cb_activate) == 62);

// Activation markers.
constexpr uint16_t SCANNER_CB_ACTIVE = 0xCBA1;
constexpr uint16_t SCANNER_CB_INACTIVE = 0x345E;
constexpr uint16_t MPU_TIMESTAMP_CB_ACTIVE = 0x1EDA;
constexpr uint16_t MPU_TIMESTAMP_CB_INACTIVE = 0xE125;
// The scanner's markers, one per line but the last.
constexpr uint32_t SCANNER_MARKERS[] = {offsetof(scanner_qstate_s, cb_activate0),
                                        offsetof(scanner_qstate_s, cb_activate1),
                                        offsetof(scanner_qstate_s, cb_activate2)};
constexpr uint32_t MPU_TIMESTAMP_MARKER = offsetof(mpu_timestamp_qstate_s, cb_activate);

constexpr uint32_t SCANNER_QSTATE_SIZE = sizeof(scanner_qstate_s);
constexpr uint32_t POLLER_QSTATE_SIZE = sizeof(poller_qstate_s);
constexpr uint32_t MPU_TIMESTAMP_QSTATE_SIZE = sizeof(mpu_timestamp_qstate_s);
// A scanner init writes its first three lines; the counters after stay.
constexpr uint32_t SCANNER_INIT_WRITE_SIZE = 192;
// One poller ring entry.
constexpr uint32_t POLLER_SLOT_SIZE = 64;
