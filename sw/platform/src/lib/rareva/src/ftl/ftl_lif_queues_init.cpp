// The flow-aging queue controllers' set-up: queue-state and ring windows,
// the scanner, poller and timestamp queue states, the doorbells, and the
// activation markers that switch queues on and off.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "common/queue_cmd_check.hpp"
#include "ftl_log2.hpp"
#include "ftl_qstate.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/platform/utils/mpartition.hpp"

using namespace ftl_dev_if;

namespace {

constexpr uint8_t DB_UPD_START = 15;
constexpr uint8_t DB_UPD_STOP = 2;
// The longest reschedule time that init() gives to the fast timer, at one tick per microsecond.
constexpr uint32_t FAST_TIMER_MAX_US = 4095;
constexpr uint32_t SLOW_TIMER_TICK_US = 1000;
// Upper limit for slow ticks; at 1000 us each it caps the reschedule time at 4.095 seconds.
constexpr uint32_t RESCHED_TICKS_MAX = 4095;
constexpr uint8_t TWO_RINGS = 0x20;
constexpr uint8_t ONE_RING = 0x10;
constexpr const char *MPU_TIMESTAMP_REGION = "ftl_dev_g_mpu_ts";
constexpr const char *TXDMA_PROGRAM = "txdma_stage0.bin";



// A byte range of a queue state that the chip keeps moving.
using live_range_t = std::pair<uint32_t, uint32_t>;

// The image a queue-state init rewrites: the live state when mapped, else
// zeros but for the live ranges, read back from card memory first so that
// the write keeps them.
void
load_image (const mem_access_t &q, uint8_t *img, uint32_t size,
            std::initializer_list<live_range_t> live)
{
    // A mapped state is read whole, so fields that the init does not set afterwards keep their
    // live values.
    if (q.mapped() != nullptr) {
        q.small_read(0, img, size);
        return;
    }
    memset(img, 0, size);
    // Without this read-back, the later write of the image would put zeros over indexes and
    // counters that are still in use.
    for (const auto &[offset, len] : live) {
        q.small_read(offset, img + offset, len);
    }
}

}    // namespace

// Sets up the windows and doorbells unopened; qstate_access_init, wring_access_init and
// doorbells_open give them their addresses later. qcount_ is the configured count, while
// qcount_actual_ comes from the init commands.
ftl_lif_queues_ctl_t::ftl_lif_queues_ctl_t(FtlLif &lif, ftl_qtype qtype, uint32_t qcount) :
    lif_(lif),
    qtype_(qtype),
    qstate_access_(lif.window_owner()),
    wring_access_(lif.window_owner()),
    db_start_(lif.window_owner()),
    db_stop_(lif.window_owner()),
    qcount_(qcount)
{
}

bool
ftl_lif_queues_ctl_t::is_scanner (void) const
{
    return qtype_ == FTL_QTYPE_SCANNER_SESSION || qtype_ == FTL_QTYPE_SCANNER_CONNTRACK;
}

// Takes both the number and the address of the queue states from the persistent record, so the
// record must be filled before this runs. The count is a power of two: entries of 5 gives 1 << 5 =
// 32 elements.
void
ftl_lif_queues_ctl_t::qstate_access_init (uint32_t elem_sz)
{
    const ftllif_pstate_v1_s *rec = lif_.lif_pstate();
    queue_info qinfo;
    // Copied out because the record keeps this data as raw bytes; reading it through a cast
    // pointer would assume an alignment and type it need not have.
    memcpy(&qinfo, rec->queue_info + qtype_ * sizeof(queue_info), sizeof(qinfo));
    uint32_t elem_count = 1u << qinfo.entries;
    uint64_t base = rec->qstate_addr[qtype_];
    NIC_LOG_DEBUG("{}: qtype {} qstate_addr_base {:#x} elem_count {} elem_sz {}", lif_.name(),
                  uint32_t(qtype_), base, elem_count, elem_sz);
    qstate_access_.reset(base, elem_count, elem_sz);
}

void
ftl_lif_queues_ctl_t::wring_access_init (uint64_t base, uint32_t elem_count, uint32_t elem_sz)
{
    NIC_LOG_DEBUG("{}: qtype {} wring_addr_base {:#x} elem_count {} elem_sz {}", lif_.name(),
                  uint32_t(qtype_), base, elem_count, elem_sz);
    wring_access_.reset(base, elem_count, elem_sz);
}

void
ftl_lif_queues_ctl_t::qstate (uint32_t qid, mem_access_t *out) const
{
    qstate_access_.get(qid, out);
}

// Returns null when the window is closed or qid is out of range, and passes on a null from
// mapped() when the state has no mapping. Callers must handle null in every case.
volatile uint8_t *
ftl_lif_queues_ctl_t::qstate_mapped (uint32_t qid)
{
    if (!qstate_access_open() || qid >= qstate_access_.elem_count()) {
        return nullptr;
    }
    mem_access_t q(lif_.window_owner());
    qstate(qid, &q);
    return q.mapped();
}

uint16_t
ftl_lif_queues_ctl_t::read16 (const mem_access_t &q, uint32_t offset) const
{
    uint16_t v = 0;
    q.small_read(offset, reinterpret_cast<uint8_t *>(&v), sizeof(v));
    return v;
}

void
ftl_lif_queues_ctl_t::write16 (const mem_access_t &q, uint32_t offset, uint16_t value) const
{
    q.small_write(offset, reinterpret_cast<const uint8_t *>(&value), sizeof(value));
}

uint8_t
ftl_lif_queues_ctl_t::pgm_pc_offset_get (const char *label, uint8_t *offset)
{
    int ret = sdk::asic::get_pc_offset(lif_.pd_client()->pinfo_, TXDMA_PROGRAM, label, offset);
    if (ret < 0) {
        NIC_LOG_ERR("{}: Failed to get PC offset of {} jump label: {}", lif_.name(), label, ret);
        return FTL_RC_ERROR;
    }
    return FTL_RC_SUCCESS;
}

void
ftl_lif_queues_ctl_t::doorbells_open (void)
{
    uint16_t lif_id = uint16_t(lif_.lif_id());
    // Each doorbell is opened at most once, so a repeated init command keeps using the existing
    // windows.
    if (!db_start_.is_open()) {
        db_start_.reset(lif_id, uint8_t(qtype_), DB_UPD_START);
    }
    if (!db_stop_.is_open()) {
        db_stop_.reset(lif_id, uint8_t(qtype_), DB_UPD_STOP);
    }
}

// Divides the scan table into consecutive ranges, one per scanner queue, and pairs the queues with
// pollers in turn. Fields common to the queues are set once in single; the loop changes only the
// index, range and poller address before each scanner_init_single call.
uint8_t
ftl_lif_queues_ctl_t::init (const scanners_init_cmd_t *cmd)
{
    NIC_LOG_DEBUG("{}: qtype {} qcount {} cos_override {} cos {}", lif_.name(),
                  uint32_t(qtype_), +cmd->qcount, +cmd->cos_override, +cmd->cos);
    NIC_LOG_DEBUG("    scan_addr_base {:#x} scan_table_sz {} scan_id_base {}",
                  +cmd->scan_addr_base, +cmd->scan_table_sz, +cmd->scan_id_base);
    NIC_LOG_DEBUG("    poller_lif {} poller_qcount {} poller_qdepth {} poller_qtype {}",
                  +cmd->poller_lif, +cmd->poller_qcount, +cmd->poller_qdepth, +cmd->poller_qtype);
    // Limits first: a refused command touches no queue.
    if (cmd->qcount > qstate_access_.elem_count() || !ftl_pow2(cmd->poller_qdepth)) {
        NIC_LOG_ERR("{}: qtype {} qcount {} or poller_qdepth {} out of range", lif_.name(),
                    uint32_t(qtype_), +cmd->qcount, +cmd->poller_qdepth);
        return FTL_RC_EINVAL;
    }
    // Must be set before the loop, because scanner_init_single checks its index against this
    // count.
    qcount_actual_ = cmd->qcount;
    qprog_state_.resize(cmd->qcount);
    doorbells_open();
    // No scanners (no conntrack scanners configured): nothing to write.
    if (cmd->qcount == 0) {
        // Returning here also protects the division by qcount further down.
        return FTL_RC_SUCCESS;
    }

    scanner_init_single_cmd_t single = {};
    single.cos = cmd->cos;
    memcpy(single.cmd_bytes, reinterpret_cast<const uint8_t *>(cmd) + 1, sizeof(single.cmd_bytes));
    single.scan_addr_base = cmd->scan_addr_base;
    single.scan_burst_sz = cmd->scan_burst_sz;
    single.cos_override = cmd->cos_override;
    single.pc_offset = lif_.lif_pstate()->scanner_session_pc_offset;
    // Times up to 4095 us are used as they are. Longer ones become slow ticks, rounded up and
    // capped: 4096 us gives (4096 + 999) / 1000 = 5 ticks, and 10000000 us gives 10000, cut to
    // 4095.
    if (cmd->scan_resched_time <= FAST_TIMER_MAX_US) {
        single.scan_resched_ticks = cmd->scan_resched_time;
    } else {
        single.resched_uses_slow_timer = 1;
        single.scan_resched_ticks =
            std::min((cmd->scan_resched_time + SLOW_TIMER_TICK_US - 1) / SLOW_TIMER_TICK_US,
                     RESCHED_TICKS_MAX);
    }
    // Exact rather than rounded, since the depth was checked to be a power of two: 256 gives a
    // shift of 8.
    single.poller_qdepth_shft = uint8_t(ftl_log2_ceil(cmd->poller_qdepth));

    ftl_lif_queues_ctl_t &pollers = lif_.queues(FTL_QTYPE_POLLER);
    // An address named by the pollers' init command wins over the base of the pollers' own window.
    // That command therefore has to run before this one for its address to be used here.
    uint64_t poller_base = pollers.poller_qstate_addr() ? pollers.poller_qstate_addr()
                                                        : pollers.qstate_base_addr();
    // At least 1, so that a table smaller than the queue count still gives out non-empty ranges.
    uint32_t range_sz = std::max(cmd->scan_table_sz / cmd->qcount, 1u);
    uint32_t handed_out = 0;
    for (uint32_t i = 0; i < cmd->qcount && handed_out < cmd->scan_table_sz; i++) {
        uint32_t left = cmd->scan_table_sz - handed_out;
        single.index = i;
        // The last queue takes the remainder of the division: 10 entries over 4 queues give ranges
        // of 2, 2, 2 and 4, with scan ids starting at offsets 0, 2, 4 and 6.
        single.scan_range_sz = i == cmd->qcount - 1 ? left : std::min(range_sz, left);
        single.scan_id_base = cmd->scan_id_base + handed_out;
        // Scanners are spread round-robin: with 3 pollers, scanner 4 posts to poller 4 % 3 = 1. A
        // poller count of 0 selects poller 0 and avoids a modulo by zero.
        single.poller_qstate_addr =
            poller_base + POLLER_QSTATE_SIZE * (cmd->poller_qcount ? i % cmd->poller_qcount : 0);
        // Stops at the first failure. Queues written before it keep their new state.
        if (uint8_t status = scanner_init_single(&single); status != FTL_RC_SUCCESS) {
            return status;
        }
        handed_out += single.scan_range_sz;
    }
    NIC_LOG_DEBUG("{}: qtype {} qcount_actual {} single_scan_range_sz {} running_scan_sz {}",
                  lif_.name(), uint32_t(qtype_), qcount_actual_, range_sz, handed_out);
    NIC_LOG_DEBUG("    scan_burst_sz {} resched_time {} resched_ticks {} resched_uses_slow_timer {}",
                  +cmd->scan_burst_sz, +cmd->scan_resched_time, single.scan_resched_ticks,
                  single.resched_uses_slow_timer);
    return FTL_RC_SUCCESS;
}

// Builds the whole state in a local image and writes it back in one go. Fields not assigned here
// keep what load_image supplied: the live value if the state is mapped, otherwise zero outside the
// ranges read back.
uint8_t
ftl_lif_queues_ctl_t::scanner_init_single (const scanner_init_single_cmd_t *c)
{
    if (uint8_t s = queue_id_validate(lif_.name(), c->index, qcount_actual_, FTL_RC_EQID,
                                      "{0}: qid {1} exceeds max {3}")) {
        return s;
    }
    mem_access_t q(lif_.window_owner());
    qstate(c->index, &q);
    scanner_qstate_s s;
    auto *img = reinterpret_cast<uint8_t *>(&s);
    load_image(q, img, sizeof(s), {{offsetof(ftl_qstate_hdr_s, p_ndx0), 8}});
    uint8_t cos_b = c->cos_override ? c->cos : lif_.cos_b();
    s.hdr.pc_offset = c->pc_offset;
    // Two classes share the byte: the command's cos in the low nibble and cos_b in the high one.
    // With cos 3, no override and a LIF cos_b of 5, the result is 0x53.
    s.hdr.cos = uint8_t((c->cos & 0x0f) | (cos_b << 4));
    s.hdr.wrings = TWO_RINGS;
    s.hdr.pid = c->pid();
    s.normal_tmo_cb_addr = lif_.normal_age_tmo_addr();
    s.accel_tmo_cb_addr = lif_.accel_age_tmo_addr();
    s.poller_qstate_addr = c->poller_qstate_addr;
    s.poller_qstate_addr_copy = c->poller_qstate_addr;
    s.scan_resched_ticks = c->scan_resched_ticks;
    s.resched_uses_slow_timer = c->resched_uses_slow_timer;
    s.scan_range_sz = c->scan_range_sz;
    // A burst size of 0 leaves the loaded size and shift alone. Otherwise the shift rounds up, so
    // a burst of 100 gets a shift of 7.
    if (c->scan_burst_sz != 0) {
        s.scan_burst_sz = c->scan_burst_sz;
        s.scan_burst_sz_shft = uint16_t(ftl_log2_ceil(c->scan_burst_sz));
    }
    s.fsm_state = 0;
    s.scan_id_base = c->scan_id_base;
    // Together with the cleared fsm_state, this makes the scan begin again at the start of its
    // range.
    s.scan_id_next = c->scan_id_base;
    s.scan_addr_base = c->scan_addr_base;
    s.poller_qdepth_shft = c->poller_qdepth_shft;
    if (q.mapped() != nullptr) {
        // A minimum that starts at 0 could never go lower, so an unset one is raised to the
        // largest value.
        if (s.min_range_elapsed_ticks == 0) {
            s.min_range_elapsed_ticks = ~0ull;
        }
        q.small_write(0, img, sizeof(s));
    } else {
        // Unmapped, the write ends at SCANNER_INIT_WRITE_SIZE, and whatever lies beyond that size
        // in the queue state is left untouched.
        q.small_write(0, img, SCANNER_INIT_WRITE_SIZE);
    }
    // Must follow the write, so that a cached copy of the old state is not used in its place.
    q.cache_invalidate(0, 0);
    return FTL_RC_SUCCESS;
}

// Checks the limits, records the ring geometry, opens the ring window and writes each poller's
// state. Unlike the scanners' init, it refuses a queue count of 0.
uint8_t
ftl_lif_queues_ctl_t::init (const pollers_init_cmd_t *cmd)
{
    NIC_LOG_DEBUG("{}: qtype {} qcount {} qdepth {} wrings_base_addr {:#x} wrings_total_sz {} "
                  "poller_qstate_addr {:#x}",
                  lif_.name(), uint32_t(qtype_), +cmd->qcount, +cmd->qdepth, +cmd->wrings_base_addr,
                  +cmd->wrings_total_sz, +cmd->poller_qstate_addr);
    if (!ftl_pow2(cmd->qdepth) || cmd->qcount == 0 || cmd->qcount > qstate_access_.elem_count()) {
        NIC_LOG_ERR("{}: qtype {} qcount {} or qdepth {} out of range", lif_.name(),
                    uint32_t(qtype_), +cmd->qcount, +cmd->qdepth);
        return FTL_RC_EINVAL;
    }
    // In 64 bits: a deep ring times the count must not wrap past the check.
    uint64_t ring_sz = uint64_t(cmd->qdepth) * POLLER_SLOT_SIZE;
    if (ring_sz * cmd->qcount > cmd->wrings_total_sz) {
        NIC_LOG_ERR("{}: wrings_total_sz {} too small for qcount {}", lif_.name(),
                    +cmd->wrings_total_sz, +cmd->qcount);
        return FTL_RC_ENOSPC;
    }
    qcount_actual_ = cmd->qcount;
    // Zero and all ones both mean that the command names no address; a value kept from an earlier
    // init then stays in force.
    if (cmd->poller_qstate_addr != 0 && cmd->poller_qstate_addr != ~0ull) {
        poller_qstate_addr_ = cmd->poller_qstate_addr;
    }
    wrings_base_addr_ = cmd->wrings_base_addr;
    slot_data_sz_ = POLLER_SLOT_SIZE;
    qdepth_ = cmd->qdepth;
    // Works as a wrap mask because the depth is a power of two: with a depth of 256 the mask is
    // 255, and index 256 wraps to 0.
    qdepth_mask_ = cmd->qdepth - 1;
    wring_sz_ = uint32_t(ring_sz);
    // One window element is a whole ring, not a slot, so the element index is the poller's qid.
    wring_access_init(wrings_base_addr_, qcount_actual_, wring_sz_);

    poller_init_single_cmd_t single = {};
    memcpy(single.cmd_bytes, cmd, sizeof(single.cmd_bytes));
    single.pid = cmd->pid;
    single.wring_sz = wring_sz_;
    single.qdepth_shft = uint8_t(ftl_log2_ceil(cmd->qdepth));
    for (uint32_t qid = 0; qid < qcount_actual_; qid++) {
        single.index = qid;
        // Rings lie back to back. The qid is widened first so that the product is formed in 64
        // bits.
        single.wring_base_addr = wrings_base_addr_ + uint64_t(qid) * wring_sz_;
        // Returning here skips the release store below, so a partly written set of pollers is not
        // announced as ready.
        if (uint8_t status = poller_init_single(&single); status != FTL_RC_SUCCESS) {
            return status;
        }
    }
    // Published only once every poller queue state is written.
    __atomic_store_n(&lif_.lif_pstate()->pollers_init_done, 1, __ATOMIC_RELEASE);
    NIC_LOG_DEBUG("{}: qtype {} qcount_actual {}", lif_.name(), uint32_t(qtype_), qcount_actual_);
    return FTL_RC_SUCCESS;
}

// Unmapped, 6 bytes from p_ndx0 and 16 from num_qposts are read back first, because the whole
// structure is written afterwards and would otherwise clear them.
uint8_t
ftl_lif_queues_ctl_t::poller_init_single (const poller_init_single_cmd_t *c)
{
    if (uint8_t s = queue_id_validate(lif_.name(), c->index, qcount_actual_, FTL_RC_EQID,
                                      "{0}: qid {1} exceeds max {3}")) {
        return s;
    }
    mem_access_t q(lif_.window_owner());
    qstate(c->index, &q);
    poller_qstate_s s;
    auto *img = reinterpret_cast<uint8_t *>(&s);
    load_image(q, img, sizeof(s),
               {{offsetof(ftl_qstate_hdr_s, p_ndx0), 6}, {offsetof(poller_qstate_s, num_qposts), 16}});
    s.hdr.wrings = ONE_RING;
    s.hdr.pid = c->pid;
    s.qdepth_shft = c->qdepth_shft;
    s.wring_base_addr = c->wring_base_addr;
    q.small_write(0, img, sizeof(s));
    q.cache_invalidate(0, 0);
    return FTL_RC_SUCCESS;
}

// Prepares the single timestamp queue. Both roles open the doorbells and record the mapped state,
// but the secondary returns before any write and leaves the queue's contents alone.
uint8_t
ftl_lif_queues_ctl_t::init (const mpu_timestamp_init_cmd *cmd)
{
    NIC_LOG_DEBUG("{}: qtype {} cos_override {} cos {}", lif_.name(), uint32_t(qtype_),
                  +cmd->cos_override, +cmd->cos);
    qcount_actual_ = 1;
    qprog_state_.resize(1);
    doorbells_open();
    mem_access_t q(lif_.window_owner());
    qstate(0, &q);
    if (ftl_secondary_role()) {
        lif_.mpu_timestamp_mapped_set(q.mapped());
        return FTL_RC_SUCCESS;
    }
    mpu_timestamp_qstate_s s;
    auto *img = reinterpret_cast<uint8_t *>(&s);
    load_image(q, img, sizeof(s),
               {{offsetof(ftl_qstate_hdr_s, p_ndx0), 8},
                {offsetof(mpu_timestamp_qstate_s, num_updates), 8}});
    uint8_t cos_b = cmd->cos_override ? cmd->cos : lif_.cos_b();
    s.hdr.pc_offset = lif_.lif_pstate()->mpu_timestamp_pc_offset;
    // Keeps the low nibble from the loaded image, where the scanners take it from the command. A
    // loaded 0x21 with a cos_b of 4 becomes 0x41.
    s.hdr.cos = uint8_t((s.hdr.cos & 0x0f) | (cos_b << 4));
    s.hdr.wrings = TWO_RINGS;
    s.hdr.pid = cmd->pid;
    s.g_mpu_timestamp_addr = lif_.pd_client()->mp_->start_addr(MPU_TIMESTAMP_REGION);
    q.small_write(0, img, sizeof(s));
    q.cache_invalidate(0, 0);
    lif_.mpu_timestamp_mapped_set(q.mapped());
    return FTL_RC_SUCCESS;
}

// Marks queues active and rings their doorbell, skipping those already marked, so repeating the
// command does not schedule a running queue twice. For pollers the loop changes nothing and the
// result is success.
uint8_t
ftl_lif_queues_ctl_t::start (void)
{
    for (uint32_t qid = 0; qid < qcount_actual_; qid++) {
        mem_access_t q(lif_.window_owner());
        if (is_scanner()) {
            qstate(qid, &q);
            // Every marker has to be set for a queue to count as running. One with some markers
            // missing is marked again in full and rescheduled.
            bool active = std::all_of(std::begin(SCANNER_MARKERS), std::end(SCANNER_MARKERS),
                                      [&](uint32_t at) { return read16(q, at) == SCANNER_CB_ACTIVE; });
            if (active) {
                continue;
            }
            // Unmapped, the first line goes last: the program starts only
            // once every line is marked.
            if (q.mapped() != nullptr) {
                for (uint32_t at : SCANNER_MARKERS) {
                    write16(q, at, SCANNER_CB_ACTIVE);
                }
            } else {
                for (auto at = std::rbegin(SCANNER_MARKERS); at != std::rend(SCANNER_MARKERS); ++at) {
                    write16(q, *at, SCANNER_CB_ACTIVE);
                }
            }
            // Comes between the markers and the doorbell, so that the program does not start from
            // a cached state that still looks inactive.
            q.cache_invalidate(0, 0);
            sched_start_single(qid);
        } else if (qtype_ == FTL_QTYPE_MPU_TIMESTAMP) {
            qstate(qid, &q);
            if (read16(q, MPU_TIMESTAMP_MARKER) == MPU_TIMESTAMP_CB_ACTIVE) {
                continue;
            }
            write16(q, MPU_TIMESTAMP_MARKER, MPU_TIMESTAMP_CB_ACTIVE);
            q.cache_invalidate(0, 0);
            sched_start_single(qid);
        }
    }
    return FTL_RC_SUCCESS;
}

// Deactivates through the queue state alone and rings no stop doorbell. A configured count of 0
// returns at once, and before any init command qcount_actual_ bounds the loop.
uint8_t
ftl_lif_queues_ctl_t::stop (void)
{
    if (qcount_ == 0) {
        return FTL_RC_SUCCESS;
    }
    for (uint32_t qid = 0; qid < qcount_actual_; qid++) {
        mem_access_t q(lif_.window_owner());
        qstate(qid, &q);
        if (is_scanner()) {
            // Runs in forward order, the opposite of the unmapped start: the first line, which
            // lets the program run, is switched off first.
            for (uint32_t at : SCANNER_MARKERS) {
                write16(q, at, SCANNER_CB_INACTIVE);
            }
        } else if (qtype_ == FTL_QTYPE_MPU_TIMESTAMP) {
            write16(q, MPU_TIMESTAMP_MARKER, MPU_TIMESTAMP_CB_INACTIVE);
        } else {
            // A flushed ring: everything posted counts as consumed.
            write16(q, offsetof(ftl_qstate_hdr_s, c_ndx0),
                    read16(q, offsetof(ftl_qstate_hdr_s, p_ndx0)));
        }
        q.cache_invalidate(0, 0);
    }
    return FTL_RC_SUCCESS;
}

// Accepts pollers but rings nothing for them, so callers need not treat them separately.
uint8_t
ftl_lif_queues_ctl_t::sched_start_single (uint32_t qid)
{
    if (uint8_t s = queue_id_validate(lif_.name(), qid, qcount_actual_, FTL_RC_EQID,
                                      "{0}:qid {1} exceeds qcount {3}")) {
        return s;
    }
    if (qtype_ != FTL_QTYPE_POLLER) {
        // The queue id goes in the upper half of the doorbell word, with the low 16 bits zero: qid
        // 3 is written as 0x30000.
        db_start_.write32(qid << 16);
    }
    return FTL_RC_SUCCESS;
}

// Stop counterpart of sched_start_single, with the same range check, poller exception and word
// layout. stop() does not call it, so changing the markers and ringing this doorbell are separate
// steps.
uint8_t
ftl_lif_queues_ctl_t::sched_stop_single (uint32_t qid)
{
    if (uint8_t s = queue_id_validate(lif_.name(), qid, qcount_actual_, FTL_RC_EQID,
                                      "{0}:qid {1} exceeds qcount {3}")) {
        return s;
    }
    if (qtype_ != FTL_QTYPE_POLLER) {
        db_stop_.write32(qid << 16);
    }
    return FTL_RC_SUCCESS;
}
