// The flow-aging LIF's queue commands: reset and scanner stop with their
// quiesce wait, the timers quiesce before scanners are (re)initialised or
// restarted, the queue inits, starts, flushes and dequeues, and the
// monitor's ticks.
#include <algorithm>

#include "common/device_fatal.hpp"
#include "ftl_qstate.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/logger.hpp"

using namespace ftl_dev_if;

namespace {

// In microseconds, so 50 ms. It is the limit for the scanners' wait after a reset or a scanner
// stop; the timers' wait takes its limit from timers_quiesce_time_us().
constexpr uint64_t SCANNERS_QUIESCE_WAIT_US = 50000;

}    // namespace

// The object has one start time and one timeout, shared by the scanners' and the timers' quiesce
// waits, so arming a wait replaces whichever was armed before.
void
FtlLif::wait_start (uint64_t timeout_us)
{
    wait_start_us_ = clock_us();
    wait_timeout_us_ = timeout_us;
}

bool
FtlLif::wait_expired (void) const
{
    // A zero timeout counts as expired at once. Otherwise the elapsed time must exceed the limit:
    // with a start of 1000 and a timeout of 50000, a clock of 51000 still waits and 51001 has
    // expired.
    return wait_timeout_us_ == 0 || clock_us() - wait_start_us_ > wait_timeout_us_;
}

// After stopping queues: at once, or through the scanners' quiesce wait.
uint32_t
FtlLif::wait_or_complete (ftl_lif_devcmd_ctx_t *ctx)
{
    // Without a quiesce check the caller's ctx->status stays as it was set, whereas the waiting
    // path below replaces it with FTL_RC_EAGAIN.
    if (reinterpret_cast<lif_wait_cmd *>(ctx->cmd)->quiesce_check == 0) {
        return FTL_LIF_EV_QUEUES_STOP_COMPLETE;
    }
    wait_start(SCANNERS_QUIESCE_WAIT_US);
    ctx->status = FTL_RC_EAGAIN;
    return FTL_LIF_EV_SCANNERS_QUIESCE;
}

// Marks the reset as pending, silences the monitor, stops the queues and then either completes or
// enters the scanners' quiesce wait. The results of the individual stops are not reported.
uint32_t
FtlLif::ftl_lif_reset_action (uint32_t event, ftl_lif_devcmd_ctx_t *ctx)
{
    flags_ |= RESET_PENDING;
    if (event == FTL_LIF_EV_RESET_DESTROY || event == FTL_LIF_EV_DESTROY) {
        flags_ |= RESET_DESTROY;
    } else {
        // Cleared explicitly so that a plain reset does not inherit the destroy request of an
        // earlier one.
        flags_ &= ~RESET_DESTROY;
    }
    // Must come before the stops: the monitor's ticks check queues against the active marker, and
    // the stops below overwrite that marker with the inactive one.
    monitor_.stop(FTL_MONITOR_MPU_TIMESTAMP | FTL_MONITOR_SCANNERS);
    // Before LIF_INIT there is no queue to stop.
    if (!session_qctl_.qstate_access_open() && !conntrack_qctl_.qstate_access_open() &&
        !mpu_timestamp_qctl_.qstate_access_open()) {
        return FTL_LIF_EV_QUEUES_STOP_COMPLETE;
    }
    session_qctl_.stop();
    conntrack_qctl_.stop();
    // The timestamp queue is left to the primary, and ftl_lif_scanners_quiesce_action waits for it
    // under the same condition. Change the two together.
    if (primary()) {
        mpu_timestamp_qctl_.stop();
    }
    pollers_qctl_.stop();
    return wait_or_complete(ctx);
}

// Both scanner types are stopped even when the first stop fails, and the session status wins over
// the conntrack one. If the command asks for a quiesce check, wait_or_complete then replaces that
// status with FTL_RC_EAGAIN.
uint32_t
FtlLif::ftl_lif_scanners_stop_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    flags_ |= SCANNERS_STOP_PENDING;
    monitor_.stop(FTL_MONITOR_SCANNERS);
    uint8_t session = session_qctl_.stop();
    uint8_t conntrack = conntrack_qctl_.stop();
    ctx->status = session != FTL_RC_SUCCESS ? session : conntrack;
    return wait_or_complete(ctx);
}

// One polling step of the wait armed by wait_or_complete. It returns the null event while queues
// are still busy, and goes on to completion once they are quiet or the time is up, so a timeout is
// logged but does not fail the command.
uint32_t
FtlLif::ftl_lif_scanners_quiesce_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    ctx->status = FTL_RC_EAGAIN;
    // The short circuit means the timestamp queue is not polled until the session scanners report
    // quiet.
    bool quiet = session_qctl_.quiesce() && (!primary() || mpu_timestamp_qctl_.quiesce());
    if (!quiet) {
        if (!wait_expired()) {
            return FTL_LIF_EV_NULL;
        }
        NIC_LOG_DEBUG("{}: scanners quiesce timed out", name_);
        NIC_LOG_DEBUG("    last session qid quiesced: {} qcount_actual: {}",
                      session_qctl_.quiesce_qid(), session_qctl_.qcount_actual());
    }
    // Flushed after the scanners' wait because stop() sets a poller's consumer index to its
    // producer index; entries posted after that point would remain in the ring.
    pollers_qctl_.stop();
    session_qctl_.quiesce_idle();
    if (primary()) {
        mpu_timestamp_qctl_.quiesce_idle();
    }
    return FTL_LIF_EV_QUEUES_STOP_COMPLETE;
}

uint32_t
FtlLif::ftl_lif_scanners_stop_complete_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    flags_ &= ~SCANNERS_STOP_PENDING;
    // Replaces the FTL_RC_EAGAIN that the quiesce action leaves in place even when it finishes.
    ctx->status = FTL_RC_SUCCESS;
    return FTL_LIF_EV_NULL;
}

// Stores what the wait needs across repeated calls: its deadline, the event to raise afterwards
// and the queue count. A count of 0 makes the wait use each controller's own qcount_actual().
// quiesce_event is returned unchanged, so callers can return the result directly.
uint32_t
FtlLif::timers_quiesce_prep (uint32_t quiesce_event, uint32_t next_event, uint32_t qcount)
{
    wait_start(timers_quiesce_time_us());
    quiesce_complete_event_ = next_event;
    quiesce_qcount_ = qcount;
    flags_ |= TIMERS_QUIESCE_PENDING;
    return quiesce_event;
}

uint32_t
FtlLif::ftl_lif_scanners_init_prep_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    auto *cmd = reinterpret_cast<scanners_init_cmd_t *>(ctx->cmd);
    uint32_t quiesce_event;
    if (cmd->qtype == FTL_QTYPE_SCANNER_SESSION) {
        quiesce_event = FTL_LIF_EV_SESSION_TIMERS_QUIESCE;
    } else if (cmd->qtype == FTL_QTYPE_SCANNER_CONNTRACK) {
        quiesce_event = FTL_LIF_EV_CONNTRACK_TIMERS_QUIESCE;
    } else {
        NIC_LOG_ERR("{}: Unsupported qtype {}", name_, +cmd->qtype);
        ctx->status = FTL_RC_EQTYPE;
        quiesce_event = FTL_LIF_EV_NULL;
    }
    // The timers quiesce reads the queues the command names: a count
    // beyond the queue states is refused before any is read. The wait stays
    // armed, so that a repeated command completes it.
    if (quiesce_event != FTL_LIF_EV_NULL &&
        cmd->qcount > (1u << hal_lif_info.queue_info[cmd->qtype].entries)) {
        // With entries equal to 3 there are 1 << 3 = 8 queue states: a qcount of 8 passes and 9 is
        // refused here. The null-event test comes first in the condition, so queue_info is indexed
        // with a scanner qtype only.
        NIC_LOG_ERR("{}: qtype {} qcount {} exceeds its queues", name_, +cmd->qtype, +cmd->qcount);
        ctx->status = FTL_RC_EINVAL;
        quiesce_event = FTL_LIF_EV_NULL;
    }
    // Runs for refused commands too, with a count of 0, so the deadline and the
    // FTL_LIF_EV_SCANNERS_INIT follow-up are set even then. The result is ignored because it
    // equals quiesce_event.
    timers_quiesce_prep(quiesce_event, FTL_LIF_EV_SCANNERS_INIT,
                        quiesce_event != FTL_LIF_EV_NULL ? cmd->qcount : 0);
    return quiesce_event;
}

uint32_t
FtlLif::ftl_lif_scanners_start_prep_action (uint32_t, ftl_lif_devcmd_ctx_t *)
{
    return timers_quiesce_prep(FTL_LIF_EV_ALL_TIMERS_QUIESCE, FTL_LIF_EV_SCANNERS_START, 0);
}

// Polls the timers of the scanner types the event names and yields the stored follow-up event when
// they are quiet or the wait has expired. Any other event skips the polling and goes straight to
// completion.
uint32_t
FtlLif::ftl_lif_timers_quiesce_action (uint32_t event, ftl_lif_devcmd_ctx_t *ctx)
{
    ctx->status = FTL_RC_EAGAIN;
    bool session = event == FTL_LIF_EV_SESSION_TIMERS_QUIESCE || event == FTL_LIF_EV_ALL_TIMERS_QUIESCE;
    bool conntrack =
        event == FTL_LIF_EV_CONNTRACK_TIMERS_QUIESCE || event == FTL_LIF_EV_ALL_TIMERS_QUIESCE;
    // The caller repeating its command while it waits ends the wait.
    if (session || conntrack) {
        // The command's count takes precedence: a stored 4 checks 4 queues, while 0 falls back to
        // the number the controller was initialised with.
        auto count = [&](const ftl_lif_queues_ctl_t &q) {
            return quiesce_qcount_ ? quiesce_qcount_ : q.qcount_actual();
        };
        // Evaluated as two separate statements so that the conntrack timers are polled in the same
        // pass even if the session timers are still busy.
        bool session_ok = !session || session_qctl_.timers_quiesce(count(session_qctl_));
        bool conntrack_ok = !conntrack || conntrack_qctl_.timers_quiesce(count(conntrack_qctl_));
        if (!session_ok || !conntrack_ok) {
            if (!wait_expired()) {
                return FTL_LIF_EV_NULL;
            }
            NIC_LOG_DEBUG("{}: timers_quiesce timed out", name_);
            if (!session_ok) {
                NIC_LOG_DEBUG("    last session qid quiesced: {} qcount: {}",
                              session_qctl_.timers_qid(), count(session_qctl_));
            } else {
                NIC_LOG_DEBUG("    last conntrack qid quiesced: {} qcount: {}",
                              conntrack_qctl_.timers_qid(), count(conntrack_qctl_));
            }
        }
    }
    // Both controllers are reset whichever was waited for, so the next wait does not start from
    // leftover progress.
    session_qctl_.timers_quiesce_idle();
    conntrack_qctl_.timers_quiesce_idle();
    flags_ &= ~TIMERS_QUIESCE_PENDING;
    // The init and start actions set this event to null when they consume it. Finding null here
    // means that the wait ran without timers_quiesce_prep arming it again.
    if (quiesce_complete_event_ == FTL_LIF_EV_NULL) {
        device_fatal("{}: timers quiesce completed with no valid next_event", name_);
    }
    return quiesce_complete_event_;
}

uint32_t
FtlLif::ftl_lif_scanners_init_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    auto *cmd = reinterpret_cast<scanners_init_cmd_t *>(ctx->cmd);
    // Consumes the follow-up event. Another timers wait must go through timers_quiesce_prep before
    // it can complete.
    quiesce_complete_event_ = FTL_LIF_EV_NULL;
    if (cmd->qtype == FTL_QTYPE_SCANNER_SESSION || cmd->qtype == FTL_QTYPE_SCANNER_CONNTRACK) {
        ctx->status = queues(ftl_qtype_e(cmd->qtype)).init(cmd);
    } else {
        NIC_LOG_ERR("{}: Unsupported qtype {}", name_, +cmd->qtype);
        ctx->status = FTL_RC_EQTYPE;
    }
    // Set on the refused path as well, so the completion names the qtype that the status refers
    // to.
    ctx->cpl->byte1 = cmd->qtype;
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_scanners_start_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    uint8_t session = session_qctl_.start();
    uint8_t conntrack = conntrack_qctl_.start();
    // Started after both controllers have written their active markers, the reverse of the stop
    // actions, so that a monitor tick does not look for markers not yet written.
    monitor_.start(FTL_MONITOR_SCANNERS);
    ctx->status = session != FTL_RC_SUCCESS ? session : conntrack;
    quiesce_complete_event_ = FTL_LIF_EV_NULL;
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_scanners_start_single_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    auto *cmd = reinterpret_cast<scanners_start_single_cmd *>(ctx->cmd);
    // Keeps values above the poller type away from queues(). A poller passes this test, but
    // sched_start_single returns success for it without ringing a doorbell.
    if (cmd->qtype > FTL_QTYPE_POLLER) {
        NIC_LOG_ERR("{}: Unsupported qtype {}", name_, +cmd->qtype);
        ctx->status = FTL_RC_EQTYPE;
    } else {
        ctx->status = queues(ftl_qtype_e(cmd->qtype)).sched_start_single(cmd->index);
    }
    ctx->cpl->byte1 = cmd->qtype;
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_mpu_timestamp_init_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    auto *cmd = reinterpret_cast<mpu_timestamp_init_cmd *>(ctx->cmd);
    ctx->status = mpu_timestamp_qctl_.init(cmd);
    ctx->cpl->byte1 = cmd->qtype;
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_mpu_timestamp_start_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    ctx->status = mpu_timestamp_qctl_.start();
    monitor_.start(FTL_MONITOR_MPU_TIMESTAMP);
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_mpu_timestamp_stop_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    // Same order as in the reset: the monitor goes quiet before the marker it checks for is
    // changed.
    monitor_.stop(FTL_MONITOR_MPU_TIMESTAMP);
    ctx->status = mpu_timestamp_qctl_.stop();
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_pollers_init_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    auto *cmd = reinterpret_cast<pollers_init_cmd_t *>(ctx->cmd);
    ctx->status = pollers_qctl_.init(cmd);
    ctx->cpl->byte1 = cmd->qtype;
    return FTL_LIF_EV_NULL;
}

// A flush is simply the poller form of stop(), which moves the consumer index up to the producer
// index and discards what was posted.
uint32_t
FtlLif::ftl_lif_pollers_flush_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    ctx->status = pollers_qctl_.stop();
    ctx->cpl->byte1 = ctx->cmd->byte1;
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_pollers_deq_burst_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    auto *cmd = reinterpret_cast<pollers_deq_burst_cmd *>(ctx->cmd);
    // A local copy passed by address: it carries the requested burst in, and its value after the
    // call becomes num_entries.
    uint32_t count = cmd->burst_count;
    ctx->status = pollers_qctl_.dequeue_burst(cmd->index, &count,
                                              static_cast<uint8_t *>(ctx->resp_data), cmd->buf_sz);
    ctx->cpl->byte1 = cmd->qtype;
    // Forced to 0 on failure, since count may still hold the requested burst and the caller would
    // take that as the number of valid entries.
    ctx->cpl->num_entries = ctx->status == FTL_RC_SUCCESS ? count : 0;
    return FTL_LIF_EV_NULL;
}

// Answers a dequeue with success and no entries, without touching any poller queue.
uint32_t
FtlLif::ftl_lif_pollers_deq_empty_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    ctx->status = FTL_RC_SUCCESS;
    ctx->cpl->byte1 = ctx->cmd->byte1;
    ctx->cpl->num_entries = 0;
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_mpu_timestamp_qprog_monitor_action (uint32_t, ftl_lif_devcmd_ctx_t *)
{
    // Queue 0 is the whole set, as the timestamp init fixes qcount_actual_ at 1.
    mpu_timestamp_qctl_.qprog_state_check(0, MPU_TIMESTAMP_CB_ACTIVE);
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_scanners_qprog_monitor_action (uint32_t, ftl_lif_devcmd_ctx_t *)
{
    size_t n = std::max(session_qctl_.qprog_count(), conntrack_qctl_.qprog_count());
    for (uint32_t qid = 0; qid < n; qid++) {
        if (qid < session_qctl_.qprog_count()) {
            session_qctl_.qprog_state_check(qid, SCANNER_CB_ACTIVE);
        } else if (qid < conntrack_qctl_.qprog_count()) {
            conntrack_qctl_.qprog_state_check(qid, SCANNER_CB_ACTIVE);
        }
    }
    return FTL_LIF_EV_NULL;
}
