// The flow-aging LIF's queue controllers, one per queue type: they write
// the queue states in card memory, ring the start doorbells, switch queues
// on and off with their activation markers, drain the poller rings and
// answer emptiness and quiesce questions. And the 10 s monitor that nudges
// scanner and timestamp queues whose program made no progress.
#pragma once

#include <ev.h>

#include <cstdint>
#include <vector>

#include "rareva/ftl_dev_if.hpp"
#include "rareva/mem_window.hpp"

// Drives the flow-aging LIF's queues through one controller per queue type, with a single periodic
// monitor beside them. The queue-state window has to be opened first, because queue states are
// reached through it; an init overload then takes the command, and start and stop act on the
// queues it set up. Stopping is followed by quiesce walks, whose position and running flag live in
// the controller so that they last from one call to the next. The monitor runs from a libev timer
// on the LIF's event loop and watches the kinds of queue it was started for.
class FtlLif;

struct ftl_lif_qprog_state_t {
    uint32_t p_ndx1;
    uint32_t c_ndx1;
};

// One scanner queue's set-up, as the scanners init works it out.
struct scanner_init_single_cmd_t {
    uint8_t cos;
    // Index i holds command byte i + 1: the queue type is at 0, the LIF index at 1 and 2, and the
    // pid at 3 and 4.
    uint8_t cmd_bytes[5];    // bytes 1-5 of the command: pid at 4
    uint32_t index;
    uint64_t poller_qstate_addr;
    uint64_t scan_addr_base;
    uint32_t scan_id_base;
    uint32_t scan_range_sz;
    uint32_t scan_burst_sz;
    uint32_t scan_resched_ticks;
    uint8_t poller_qdepth_shft;
    uint8_t cos_override;
    uint8_t resched_uses_slow_timer;
    uint8_t pc_offset;
    // Joins the two little-endian bytes without depending on the host's byte order or alignment.
    // Bytes 0x34 and 0x12 give 0x34 | 0x1200 = 0x1234.
    uint16_t pid(void) const { return uint16_t(cmd_bytes[3] | cmd_bytes[4] << 8); }
};

struct poller_init_single_cmd_t {
    uint8_t cmd_bytes[2];
    uint16_t pid;
    uint32_t index;
    uint64_t wring_base_addr;
    uint32_t wring_sz;
    uint8_t qdepth_shft;
};

class ftl_lif_queues_ctl_t {
public:
    ftl_lif_queues_ctl_t(FtlLif &lif, ftl_dev_if::ftl_qtype qtype, uint32_t qcount);
    // A copy would have its own walk positions and flags over the same card queues, and the two
    // would drift apart.
    ftl_lif_queues_ctl_t(const ftl_lif_queues_ctl_t &) = delete;
    ftl_lif_queues_ctl_t &operator=(const ftl_lif_queues_ctl_t &) = delete;

    void qstate_access_init(uint32_t elem_sz);
    void wring_access_init(uint64_t base, uint32_t elem_count, uint32_t elem_sz);
    bool qstate_access_open(void) const { return qstate_access_.total_sz() != 0; }

    uint8_t pgm_pc_offset_get(const char *label, uint8_t *offset);

    // The overload follows the static type of the command pointer, not qtype_, so the caller must
    // cast to the record that fits this controller.
    uint8_t init(const ftl_dev_if::scanners_init_cmd_t *cmd);
    uint8_t init(const ftl_dev_if::pollers_init_cmd_t *cmd);
    uint8_t init(const ftl_dev_if::mpu_timestamp_init_cmd *cmd);
    uint8_t scanner_init_single(const scanner_init_single_cmd_t *cmd);
    uint8_t poller_init_single(const poller_init_single_cmd_t *cmd);

    uint8_t start(void);
    uint8_t stop(void);
    uint8_t sched_start_single(uint32_t qid);
    uint8_t sched_stop_single(uint32_t qid);

    bool quiesce(void);
    // Ends only the scanner walk: flags_ of 3 becomes 3 & ~1 = 2, so a timers walk goes on.
    // quiesce_qid_ keeps its last value.
    void quiesce_idle(void) { flags_ &= ~QUIESCE_WALK; }
    bool timers_quiesce(uint32_t qcount);
    void timers_quiesce_idle(void) { flags_ &= ~TIMERS_WALK; }
    bool timer_posted(uint32_t qid);
    bool queue_empty(uint32_t qid);

    uint8_t dequeue_burst(uint32_t qid, uint32_t *count, uint8_t *buf, uint32_t buf_sz);
    uint8_t metrics_get(ftl_dev_if::lif_attr_metrics_t *metrics);
    void qprog_state_check(uint32_t qid, uint32_t activate_marker);

    uint32_t qcount(void) const { return qcount_; }
    uint32_t qcount_actual(void) const { return qcount_actual_; }
    uint32_t qdepth(void) const { return qdepth_; }
    uint32_t quiesce_qid(void) const { return quiesce_qid_; }
    uint32_t timers_qid(void) const { return timers_qid_; }
    uint64_t poller_qstate_addr(void) const { return poller_qstate_addr_; }
    uint64_t wrings_base_addr(void) const { return wrings_base_addr_; }
    uint64_t qstate_base_addr(void) const { return qstate_access_.base().addr(); }
    volatile uint8_t *qstate_mapped(uint32_t qid);
    size_t qprog_count(void) const { return qprog_state_.size(); }

private:
    static constexpr uint32_t QUIESCE_WALK = 1;
    static constexpr uint32_t TIMERS_WALK = 2;

    bool is_scanner(void) const;
    void qstate(uint32_t qid, mem_access_t *out) const;
    void doorbells_open(void);
    uint16_t read16(const mem_access_t &q, uint32_t offset) const;
    void write16(const mem_access_t &q, uint32_t offset, uint16_t value) const;
    void scanner_metrics(ftl_dev_if::lif_attr_metrics_t *metrics);
    void poller_metrics(ftl_dev_if::lif_attr_metrics_t *metrics);
    void mpu_timestamp_metrics(ftl_dev_if::lif_attr_metrics_t *metrics);

    // A reference, so the LIF must outlive the controller; it does, since the controllers are
    // members of the LIF.
    FtlLif &lif_;
    ftl_dev_if::ftl_qtype qtype_;
    mem_access_vec_t qstate_access_;
    mem_access_vec_t wring_access_;
    db_access_t db_start_;
    db_access_t db_stop_;
    // Kept between the monitor's checks, because progress shows only against an earlier reading.
    std::vector<ftl_lif_qprog_state_t> qprog_state_;
    uint64_t poller_qstate_addr_ = 0;
    uint64_t wrings_base_addr_ = 0;
    uint32_t wring_sz_ = 0;
    uint32_t slot_data_sz_ = 0;
    uint32_t qcount_;
    uint32_t qdepth_ = 0;
    uint32_t qdepth_mask_ = 0;
    uint32_t qcount_actual_ = 0;
    uint32_t quiesce_qid_ = 0;
    uint32_t timers_qid_ = 0;
    uint32_t flags_ = 0;
};

// Which kinds of queue the monitor watches.
constexpr uint32_t FTL_MONITOR_MPU_TIMESTAMP = 1;
constexpr uint32_t FTL_MONITOR_SCANNERS = 2;

class ftl_lif_qprog_monitor_t {
public:
    static constexpr double PERIOD_S = 10.0;

    ftl_lif_qprog_monitor_t(FtlLif &lif, struct ev_loop *loop);
    // libev keeps a pointer to an active watcher, and timer_ lies inside this object. Both kinds,
    // 1 | 2 = 3, are stopped so that the loop is not left pointing at freed memory.
    ~ftl_lif_qprog_monitor_t() { stop(FTL_MONITOR_MPU_TIMESTAMP | FTL_MONITOR_SCANNERS); }
    ftl_lif_qprog_monitor_t(const ftl_lif_qprog_monitor_t &) = delete;
    ftl_lif_qprog_monitor_t &operator=(const ftl_lif_qprog_monitor_t &) = delete;

    void start(uint32_t kinds);
    void stop(uint32_t kinds);
    bool running(void) const { return running_; }
    // Static because libev calls a plain function pointer; the monitor object has to be recovered
    // from the arguments.
    static void monitor(struct ev_loop *loop, ev_timer *w, int revents);

private:
    FtlLif &lif_;
    struct ev_loop *loop_;
    // Zeroed, so libev counts it as inactive until it is started, and the destructor can run on a
    // monitor that never was.
    ev_timer timer_{};
    bool running_ = false;
    uint32_t kinds_ = 0;
};
