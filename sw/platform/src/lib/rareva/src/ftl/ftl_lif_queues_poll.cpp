// What the flow-aging queue controllers read back: emptiness, the quiesce
// and timers walks, the poller rings' entries, the metrics and the
// programs' progress.
#include <algorithm>
#include <cstring>

#include "common/queue_cmd_check.hpp"
#include "ftl_qstate.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/logger.hpp"

using namespace ftl_dev_if;

namespace {

// Reads the flow-aging queues' states from card memory and turns them into answers for the
// controller: empty or not, timer posted or not, ring entries, metrics, stalled programs. The two
// quiesce walks keep their position in the controller between calls, so a caller repeats them
// until they return true. Draining a poller ring also writes the consumer index back. The monitor
// is separate: a repeating libev timer that raises a state machine event for each kind set in its
// mask.
constexpr uint32_t P_NDX0 = offsetof(ftl_qstate_hdr_s, p_ndx0);
constexpr uint32_t C_NDX0 = offsetof(ftl_qstate_hdr_s, c_ndx0);
// The same place in scanner and timestamp queue states.
constexpr uint32_t P_NDX1 = offsetof(scanner_qstate_s, p_ndx1);
constexpr uint32_t C_NDX1 = offsetof(scanner_qstate_s, c_ndx1);
static_assert(P_NDX1 == offsetof(mpu_timestamp_qstate_s, p_ndx1));
static_assert(C_NDX1 == offsetof(mpu_timestamp_qstate_s, c_ndx1));
// The metric takes bits 23 to 40 of the raw timestamp: 5 << 23 reads back as 5, and the result
// wraps to 0 after 262143.
constexpr uint32_t TIMESTAMP_SHIFT = 23;
constexpr uint64_t TIMESTAMP_MASK = 0x3FFFF;

}    // namespace

// Queue types without a scanner or timestamp check here, and a state that is not open, count as
// empty, so a wait on them ends at once.
bool
ftl_lif_queues_ctl_t::queue_empty (uint32_t qid)
{
    if (!qstate_access_open() || qtype_ == FTL_QTYPE_SCANNER_CONNTRACK ||
        qtype_ > FTL_QTYPE_MPU_TIMESTAMP) {
        return true;
    }
    mem_access_t q(lif_.window_owner());
    qstate(qid, &q);
    // The ring indexes are compared modulo the depth: with a mask of 255, a producer at 261 and a
    // consumer at 5 are both at slot 5, which means empty.
    if (qtype_ == FTL_QTYPE_POLLER) {
        return (read16(q, P_NDX0) & qdepth_mask_) == (read16(q, C_NDX0) & qdepth_mask_);
    }
    // Scanner and timestamp indexes are compared whole: masked with their
    // zero index mask every queue would look empty and no wait would wait.
    return read16(q, P_NDX0) == read16(q, C_NDX0) && read16(q, P_NDX1) == read16(q, C_NDX1);
}

// Does not block. The first busy queue ends the call with false and stays in quiesce_qid_, so the
// next call resumes there; queues already passed are not read again. While QUIESCE_WALK stays set,
// the position is kept.
bool
ftl_lif_queues_ctl_t::quiesce (void)
{
    if (!(flags_ & QUIESCE_WALK)) {
        quiesce_qid_ = 0;
        flags_ |= QUIESCE_WALK;
    }
    if (qtype_ == FTL_QTYPE_POLLER || qtype_ > FTL_QTYPE_MPU_TIMESTAMP) {
        return true;
    }
    while (quiesce_qid_ < qcount_actual_) {
        if (!queue_empty(quiesce_qid_)) {
            return false;
        }
        quiesce_qid_++;
    }
    return true;
}

// The same resumable walk as quiesce(), but over posted timers and with its own flag and position,
// so the two can be under way independently.
bool
ftl_lif_queues_ctl_t::timers_quiesce (uint32_t qcount)
{
    if (!(flags_ & TIMERS_WALK)) {
        timers_qid_ = 0;
        flags_ |= TIMERS_WALK;
    }
    if (qtype_ != FTL_QTYPE_SCANNER_SESSION) {
        return true;
    }
    // Only queues that have a state to read.
    qcount = std::min(qcount, qstate_access_.elem_count());
    while (timers_qid_ < qcount) {
        if (timer_posted(timers_qid_)) {
            return false;
        }
        timers_qid_++;
    }
    return true;
}

bool
ftl_lif_queues_ctl_t::timer_posted (uint32_t qid)
{
    if (qtype_ != FTL_QTYPE_SCANNER_SESSION || !qstate_access_open()) {
        return false;
    }
    mem_access_t q(lif_.window_owner());
    qstate(qid, &q);
    uint8_t posted = 0;
    q.small_read(offsetof(scanner_qstate_s, timer_posted), &posted, 1);
    return posted != 0;
}

// On entry *count is the most entries wanted, on success the number copied. On an error it is
// unchanged and the consumer index does not move, so no entry is lost.
uint8_t
ftl_lif_queues_ctl_t::dequeue_burst (uint32_t qid, uint32_t *count, uint8_t *buf, uint32_t buf_sz)
{
    if (qdepth_ == 0 || slot_data_sz_ == 0) {
        return FTL_RC_EIO;
    }
    if (uint8_t s = queue_id_validate(lif_.name(), qid, qcount_actual_, FTL_RC_EQID,
                                      "{0}: qid {1} exceeds qcount {3}")) {
        return s;
    }
    mem_access_t q(lif_.window_owner());
    qstate(qid, &q);
    uint32_t p = read16(q, P_NDX0) & qdepth_mask_;
    uint32_t c = read16(q, C_NDX0) & qdepth_mask_;
    if (p == c) {
        *count = 0;
        return FTL_RC_SUCCESS;
    }
    // Equal indexes mean empty, so at most qdepth_ - 1 entries can be waiting. With depth 256, c =
    // 250 and p = 4, avail is 4 + 256 - 250 = 10.
    uint32_t avail = c < p ? p - c : p + qdepth_ - c;
    uint32_t n = std::min(*count, avail);
    // The size needed follows from what is there, not from what was asked. The 64-bit product
    // cannot wrap, and once it fits buf_sz the 32-bit copy sizes below fit too.
    uint64_t bytes = uint64_t(n) * slot_data_sz_;
    if (buf == nullptr || buf_sz < bytes) {
        NIC_LOG_ERR("{}: total_read_sz {} exceeds buf_sz {}", lif_.name(), bytes, buf_sz);
        return FTL_RC_EINVAL;
    }
    mem_access_t ring(lif_.window_owner());
    wring_access_.get(qid, &ring);
    // A burst across the ring's end takes two reads: with c = 250, n = 10 and depth 256, six
    // entries from slot 250, then four from slot 0. The consumer index becomes 260 & 255 = 4.
    uint32_t first = std::min(n, qdepth_ - c);
    ring.large_read(c * slot_data_sz_, buf, first * slot_data_sz_);
    if (n > first) {
        ring.large_read(0, buf + first * slot_data_sz_, (n - first) * slot_data_sz_);
    }
    // The entries are copied before the program may reuse their slots.
    write16(q, C_NDX0, uint16_t((c + n) & qdepth_mask_));
    q.cache_invalidate(0, 0);
    *count = n;
    return FTL_RC_SUCCESS;
}

uint8_t
ftl_lif_queues_ctl_t::metrics_get (lif_attr_metrics_t *metrics)
{
    // The helpers add to the words, so these must start at zero; types without a helper report all
    // zeroes with success.
    memset(metrics, 0, sizeof(*metrics));
    if (qcount_ == 0 || qcount_actual_ == 0 || !qstate_access_open()) {
        return FTL_RC_SUCCESS;
    }
    switch (qtype_) {
    case FTL_QTYPE_SCANNER_SESSION:
        scanner_metrics(metrics);
        break;
    case FTL_QTYPE_POLLER:
        poller_metrics(metrics);
        break;
    case FTL_QTYPE_MPU_TIMESTAMP:
        mpu_timestamp_metrics(metrics);
        break;
    default:
        break;
    }
    return FTL_RC_SUCCESS;
}

void
ftl_lif_queues_ctl_t::scanner_metrics (lif_attr_metrics_t *m)
{
    uint64_t min_ticks = ~0ull, max_ticks = 0, min_sum = 0, max_sum = 0, counted = 0;
    uint32_t prev_range = 0;
    for (uint32_t qid = 0; qid < qcount_actual_; qid++) {
        mem_access_t q(lif_.window_owner());
        qstate(qid, &q);
        scanner_qstate_s s;
        q.small_read(0, reinterpret_cast<uint8_t *>(&s), sizeof(s));
        m->words[0] += s.cb_cfg_discards;
        m->words[1] += s.scan_invocations;
        m->words[2] += s.expired_entries;
        // Ranges of another size take another time: only the equal ones
        // are compared.
        bool same_range = qid == 0 || s.scan_range_sz == prev_range;
        prev_range = s.scan_range_sz;
        // An all-ones minimum is no measurement, and adding it would wrap min_sum.
        if (!same_range || s.min_range_elapsed_ticks == ~0ull) {
            continue;
        }
        min_ticks = std::min(min_ticks, s.min_range_elapsed_ticks);
        max_ticks = std::max(max_ticks, s.max_range_elapsed_ticks);
        min_sum += s.min_range_elapsed_ticks;
        max_sum += s.max_range_elapsed_ticks;
        counted++;
    }
    // Guards the divisions below; words 3 to 6 then stay zero.
    if (counted == 0) {
        return;
    }
    auto ns = [](uint64_t ticks) { return uint64_t(double(ticks) * FtlLif::ns_per_tick); };
    m->words[3] = ns(min_ticks);
    m->words[4] = ns(min_sum / counted);
    m->words[5] = ns(max_ticks);
    m->words[6] = ns(max_sum / counted);
}

void
ftl_lif_queues_ctl_t::poller_metrics (lif_attr_metrics_t *m)
{
    for (uint32_t qid = 0; qid < qcount_actual_; qid++) {
        mem_access_t q(lif_.window_owner());
        qstate(qid, &q);
        poller_qstate_s s;
        q.small_read(0, reinterpret_cast<uint8_t *>(&s), sizeof(s));
        m->words[0] += s.num_qposts;
        m->words[1] += s.num_qfulls;
    }
}

void
ftl_lif_queues_ctl_t::mpu_timestamp_metrics (lif_attr_metrics_t *m)
{
    for (uint32_t qid = 0; qid < qcount_actual_; qid++) {
        mem_access_t q(lif_.window_owner());
        qstate(qid, &q);
        mpu_timestamp_qstate_s s;
        q.small_read(0, reinterpret_cast<uint8_t *>(&s), sizeof(s));
        m->words[0] += s.num_updates;
    }
    // Without a mapping, words[1] stays zero.
    if (volatile uint8_t *live = lif_.mpu_timestamp_mapped()) {
        uint64_t ts;
        memcpy(&ts, const_cast<uint8_t *>(live) + offsetof(mpu_timestamp_qstate_s, timestamp),
               sizeof(ts));
        m->words[1] = (ts >> TIMESTAMP_SHIFT) & TIMESTAMP_MASK;
    }
}

void
ftl_lif_queues_ctl_t::qprog_state_check (uint32_t qid, uint32_t activate_marker)
{
    if (qid >= qprog_state_.size() || qtype_ == FTL_QTYPE_POLLER ||
        qtype_ > FTL_QTYPE_MPU_TIMESTAMP || qstate_mapped(qid) == nullptr) {
        return;
    }
    mem_access_t q(lif_.window_owner());
    qstate(qid, &q);
    // These offsets, and that of the first marker, are the same in scanner and timestamp states,
    // so one check serves both.
    uint32_t p = read16(q, P_NDX1), c = read16(q, C_NDX1);
    ftl_lif_qprog_state_t &last = qprog_state_[qid];
    // An active queue whose program has not moved since the last look is
    // rung again.
    if (read16(q, SCANNER_MARKERS[0]) == activate_marker && p == last.p_ndx1 &&
        c == last.c_ndx1) {
        sched_start_single(qid);
    } else {
        last = {p, c};
    }
}

ftl_lif_qprog_monitor_t::ftl_lif_qprog_monitor_t(FtlLif &lif, struct ev_loop *loop) :
    lif_(lif), loop_(loop)
{
    // This only sets the timer up; start() arms it. The callback finds the monitor through data,
    // so the object must stay at its address while the timer runs.
    ev_timer_init(&timer_, monitor, PERIOD_S, PERIOD_S);
    timer_.data = this;
}

void
ftl_lif_qprog_monitor_t::start (uint32_t kinds)
{
    // The kinds are recorded even when the timer cannot start, so a later call can still start it
    // for them.
    kinds_ |= kinds;
    if (kinds_ == 0 || running_ || loop_ == nullptr || !ftl_pipeline_has_timestamps(lif_.host())) {
        return;
    }
    NIC_LOG_DEBUG("{}: starting monitor flags {}", lif_.name(), kinds_);
    ev_timer_start(loop_, &timer_);
    running_ = true;
}

void
ftl_lif_qprog_monitor_t::stop (uint32_t kinds)
{
    // The timer is shared: it stops only when the last kind is cleared.
    kinds_ &= ~kinds;
    if (running_ && kinds_ == 0) {
        NIC_LOG_DEBUG("{}: stopping monitor flags {}", lif_.name(), kinds);
        ev_timer_stop(loop_, &timer_);
        running_ = false;
    }
}

void
ftl_lif_qprog_monitor_t::monitor (struct ev_loop *, ev_timer *w, int)
{
    auto *self = static_cast<ftl_lif_qprog_monitor_t *>(w->data);
    ftl_lif_devcmd_ctx_t ctx = {};
    if (self->kinds_ & FTL_MONITOR_MPU_TIMESTAMP) {
        self->lif_.ftl_lif_state_machine(FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR, ctx);
    }
    // kinds_ is read again here, so a change made during the first event already counts.
    if (self->kinds_ & FTL_MONITOR_SCANNERS) {
        self->lif_.ftl_lif_state_machine(FTL_LIF_EV_SCANNERS_QPROG_MONITOR, ctx);
    }
}
