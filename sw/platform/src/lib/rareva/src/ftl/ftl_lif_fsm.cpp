// The flow-aging LIF's state machine as data: one table per state, the
// common actions, and which actions log their step.
#include <algorithm>
#include <iterator>
#include <vector>

#include "common/lif_fsm.hpp"
#include "rareva/ftl_lif.hpp"

using L = FtlLif;

namespace {

// Defines, for every state of the LIF, which events it accepts, the action each one runs and the
// state that follows. The usual path runs from creation over HAL-up and LIF_INIT to a reset, which
// readies the queues; then pollers and scanners are set up and started, and may be stopped and
// restarted. fsm() gathers the tables into one machine shared by all LIFs. An action may return a
// further event instead of the null event, and fsm_action_logged decides which steps are logged.
constexpr uint32_t SAME = FTL_LIF_ST_SAME;

const char *const state_names[] = {
    "FTL_LIF_ST_INITIAL",         "FTL_LIF_ST_WAIT_HAL",
    "FTL_LIF_ST_PRE_INIT",        "FTL_LIF_ST_POST_INIT",
    "FTL_LIF_ST_QUEUES_RESET",    "FTL_LIF_ST_QUEUES_PRE_INIT",
    "FTL_LIF_ST_QUEUES_INIT_TRANSITION", "FTL_LIF_ST_QUEUES_STOPPING",
    "FTL_LIF_ST_SCANNERS_QUIESCE", "FTL_LIF_ST_TIMERS_QUIESCE",
    "FTL_LIF_ST_QUEUES_STOPPED",  "FTL_LIF_ST_QUEUES_RESTART",
    "FTL_LIF_ST_QUEUES_STARTED",
};
// Checks only the number of names; their order must follow the state enumerators, because names
// are looked up by state number.
static_assert(std::size(state_names) == FTL_LIF_ST_MAX);

const char *const event_names[] = {
    "FTL_LIF_EV_NULL",
    "FTL_LIF_EV_ANY",
    "FTL_LIF_EV_CREATE",
    "FTL_LIF_EV_DESTROY",
    "FTL_LIF_EV_HAL_UP",
    "FTL_LIF_EV_IDENTIFY",
    "FTL_LIF_EV_INIT",
    "FTL_LIF_EV_SETATTR",
    "FTL_LIF_EV_GETATTR",
    "FTL_LIF_EV_RESET",
    "FTL_LIF_EV_RESET_DESTROY",
    "FTL_LIF_EV_PRE_INIT",
    "FTL_LIF_EV_SCANNERS_QUIESCE",
    "FTL_LIF_EV_SESSION_TIMERS_QUIESCE",
    "FTL_LIF_EV_CONNTRACK_TIMERS_QUIESCE",
    "FTL_LIF_EV_ALL_TIMERS_QUIESCE",
    "FTL_LIF_EV_POLLERS_INIT",
    "FTL_LIF_EV_SCANNERS_INIT_PREP",
    "FTL_LIF_EV_SCANNERS_INIT",
    "FTL_LIF_EV_SCANNERS_START_PREP",
    "FTL_LIF_EV_SCANNERS_START",
    "FTL_LIF_EV_SCANNERS_START_SINGLE",
    "FTL_LIF_EV_SCANNERS_STOP",
    "FTL_LIF_EV_QUEUES_STOP_COMPLETE",
    "FTL_LIF_EV_POLLERS_FLUSH",
    "FTL_LIF_EV_POLLERS_DEQ_BURST",
    "FTL_LIF_EV_MPU_TIMESTAMP_INIT",
    "FTL_LIF_EV_MPU_TIMESTAMP_START",
    "FTL_LIF_EV_MPU_TIMESTAMP_STOP",
    "FTL_LIF_EV_ACCEL_AGING_CONTROL",
    "FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR",
    "FTL_LIF_EV_SCANNERS_QPROG_MONITOR",
};
// As with the states, a missing name is caught here but two swapped names are not.
static_assert(std::size(event_names) == FTL_LIF_EV_MAX);

}    // namespace

// Pastes the short name into the member's full name: ACT(reset) becomes the address of
// ftl_lif_reset_action.
#define ACT(name) &L::ftl_lif_##name##_action
// The null event closes a table; fsm() copies rows up to and including this one, so a table
// without it would be read past its end.
#define END {FTL_LIF_EV_NULL, nullptr, 0}

// In this and the following tables the ANY row is the fallback for events without a row of their
// own, although it stands first. Here only CREATE leads onward.
const L::ev_entry_s L::lif_initial_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(reject), SAME},
    {FTL_LIF_EV_CREATE, ACT(create), FTL_LIF_ST_WAIT_HAL},
    {FTL_LIF_EV_DESTROY, ACT(null), SAME},
    END,
};

// The fallback is "try again" and not a refusal, so commands sent before the HAL is up can simply
// be repeated.
const L::ev_entry_s L::lif_wait_hal_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(eagain), SAME},
    {FTL_LIF_EV_HAL_UP, ACT(hal_up), FTL_LIF_ST_PRE_INIT},
    {FTL_LIF_EV_DESTROY, ACT(null), SAME},
    END,
};

// Nothing has been initialised yet, so a reset succeeds without doing anything, and LIF_INIT is
// the only way forward.
const L::ev_entry_s L::lif_pre_init_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(reject), SAME},
    {FTL_LIF_EV_INIT, ACT(init), FTL_LIF_ST_POST_INIT},
    {FTL_LIF_EV_IDENTIFY, ACT(identify), SAME},
    {FTL_LIF_EV_RESET, ACT(null), SAME},
    {FTL_LIF_EV_RESET_DESTROY, ACT(null), SAME},
    {FTL_LIF_EV_SETATTR, ACT(setattr), SAME},
    {FTL_LIF_EV_GETATTR, ACT(getattr), SAME},
    {FTL_LIF_EV_DESTROY, ACT(null), SAME},
    END,
};

// LIF_INIT may be repeated here, but POLLERS_INIT is refused: a reset has to bring the LIF to
// QUEUES_PRE_INIT first. The two monitor events are swallowed quietly, so they raise no
// invalid-event errors.
const L::ev_entry_s L::lif_post_init_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(reject), SAME},
    {FTL_LIF_EV_INIT, ACT(init), SAME},
    {FTL_LIF_EV_IDENTIFY, ACT(identify), SAME},
    {FTL_LIF_EV_SETATTR, ACT(setattr), SAME},
    {FTL_LIF_EV_GETATTR, ACT(getattr), SAME},
    {FTL_LIF_EV_ACCEL_AGING_CONTROL, ACT(accel_aging_ctl), SAME},
    {FTL_LIF_EV_RESET, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_RESET_DESTROY, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_DESTROY, ACT(destroy), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR, ACT(null_no_log), SAME},
    {FTL_LIF_EV_SCANNERS_QPROG_MONITOR, ACT(null_no_log), SAME},
    END,
};

// A repeated reset command runs the quiesce step again instead of starting over, which is how a
// caller polls for completion. Stop-complete leads to QUEUES_PRE_INIT here, whereas after a plain
// stop it leads to QUEUES_STOPPED.
const L::ev_entry_s L::lif_queues_reset_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(reject), SAME},
    {FTL_LIF_EV_RESET, ACT(scanners_quiesce), SAME},
    {FTL_LIF_EV_RESET_DESTROY, ACT(scanners_quiesce), SAME},
    {FTL_LIF_EV_DESTROY, ACT(destroy), SAME},
    {FTL_LIF_EV_SETATTR, ACT(setattr), SAME},
    {FTL_LIF_EV_GETATTR, ACT(getattr), SAME},
    {FTL_LIF_EV_SCANNERS_QUIESCE, ACT(scanners_quiesce), FTL_LIF_ST_SCANNERS_QUIESCE},
    {FTL_LIF_EV_QUEUES_STOP_COMPLETE, ACT(scanners_stop_complete), FTL_LIF_ST_QUEUES_PRE_INIT},
    {FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR, ACT(null_no_log), SAME},
    {FTL_LIF_EV_SCANNERS_QPROG_MONITOR, ACT(null_no_log), SAME},
    END,
};

// The only state that accepts POLLERS_INIT and MPU_TIMESTAMP_INIT, so setting up either again
// takes a reset first. POLLERS_INIT moves the LIF on; the timestamp commands leave it here.
const L::ev_entry_s L::lif_queues_pre_init_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(reject), SAME},
    {FTL_LIF_EV_RESET, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_RESET_DESTROY, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_DESTROY, ACT(destroy), FTL_LIF_ST_POST_INIT},
    {FTL_LIF_EV_IDENTIFY, ACT(identify), SAME},
    {FTL_LIF_EV_SETATTR, ACT(setattr), SAME},
    {FTL_LIF_EV_GETATTR, ACT(getattr), SAME},
    {FTL_LIF_EV_ACCEL_AGING_CONTROL, ACT(accel_aging_ctl), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_INIT, ACT(mpu_timestamp_init), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_START, ACT(mpu_timestamp_start), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_STOP, ACT(mpu_timestamp_stop), SAME},
    {FTL_LIF_EV_POLLERS_INIT, ACT(pollers_init), FTL_LIF_ST_QUEUES_INIT_TRANSITION},
    {FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR, ACT(mpu_timestamp_qprog_monitor), SAME},
    {FTL_LIF_EV_SCANNERS_QPROG_MONITOR, ACT(null_no_log), SAME},
    END,
};

// Pollers are set up and scanners are not yet running. SCANNERS_INIT_PREP makes a detour through
// TIMERS_QUIESCE, and SCANNERS_INIT comes back here; a start command then goes straight to
// QUEUES_STARTED, with no timer wait as after a stop. Stopping is a successful no-op because
// nothing has been started.
const L::ev_entry_s L::lif_queues_init_transition_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(reject), SAME},
    {FTL_LIF_EV_RESET, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_SETATTR, ACT(setattr), SAME},
    {FTL_LIF_EV_GETATTR, ACT(getattr), SAME},
    {FTL_LIF_EV_ACCEL_AGING_CONTROL, ACT(accel_aging_ctl), SAME},
    {FTL_LIF_EV_RESET_DESTROY, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_DESTROY, ACT(destroy), FTL_LIF_ST_POST_INIT},
    {FTL_LIF_EV_SCANNERS_INIT_PREP, ACT(scanners_init_prep), FTL_LIF_ST_TIMERS_QUIESCE},
    {FTL_LIF_EV_SCANNERS_START_PREP, ACT(scanners_start), FTL_LIF_ST_QUEUES_STARTED},
    {FTL_LIF_EV_SCANNERS_START, ACT(scanners_start), FTL_LIF_ST_QUEUES_STARTED},
    {FTL_LIF_EV_SCANNERS_START_SINGLE, ACT(null_no_log), SAME},
    {FTL_LIF_EV_SCANNERS_STOP, ACT(null), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_STOP, ACT(mpu_timestamp_stop), SAME},
    {FTL_LIF_EV_POLLERS_DEQ_BURST, ACT(pollers_deq_burst), SAME},
    {FTL_LIF_EV_POLLERS_FLUSH, ACT(pollers_flush), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR, ACT(mpu_timestamp_qprog_monitor), SAME},
    {FTL_LIF_EV_SCANNERS_QPROG_MONITOR, ACT(null_no_log), SAME},
    END,
};

// Entered from QUEUES_STARTED by a stop. A repeated SCANNERS_STOP or the internal quiesce event
// moves on to SCANNERS_QUIESCE, while stop-complete goes directly to QUEUES_STOPPED. Pollers may
// still be dequeued and flushed, so entries already queued can be taken out.
const L::ev_entry_s L::lif_queues_stopping_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(reject), SAME},
    {FTL_LIF_EV_RESET, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_SETATTR, ACT(setattr), SAME},
    {FTL_LIF_EV_GETATTR, ACT(getattr), SAME},
    {FTL_LIF_EV_ACCEL_AGING_CONTROL, ACT(accel_aging_ctl), SAME},
    {FTL_LIF_EV_RESET_DESTROY, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_DESTROY, ACT(destroy), FTL_LIF_ST_POST_INIT},
    {FTL_LIF_EV_SCANNERS_STOP, ACT(scanners_quiesce), FTL_LIF_ST_SCANNERS_QUIESCE},
    {FTL_LIF_EV_SCANNERS_QUIESCE, ACT(scanners_quiesce), FTL_LIF_ST_SCANNERS_QUIESCE},
    {FTL_LIF_EV_QUEUES_STOP_COMPLETE, ACT(scanners_stop_complete), FTL_LIF_ST_QUEUES_STOPPED},
    {FTL_LIF_EV_SCANNERS_START_SINGLE, ACT(null_no_log), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_START, ACT(mpu_timestamp_start), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_STOP, ACT(mpu_timestamp_stop), SAME},
    {FTL_LIF_EV_POLLERS_DEQ_BURST, ACT(pollers_deq_burst), SAME},
    {FTL_LIF_EV_POLLERS_FLUSH, ACT(pollers_flush), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR, ACT(mpu_timestamp_qprog_monitor), SAME},
    {FTL_LIF_EV_SCANNERS_QPROG_MONITOR, ACT(null_no_log), SAME},
    END,
};

// Each repeated SCANNERS_STOP checks again whether the scanners have gone quiet and stays here;
// only stop-complete leaves for QUEUES_STOPPED. Starting a single scanner reports success but does
// nothing.
const L::ev_entry_s L::lif_scanners_quiesce_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(reject), SAME},
    {FTL_LIF_EV_RESET, ACT(null), SAME},
    {FTL_LIF_EV_RESET_DESTROY, ACT(null), SAME},
    {FTL_LIF_EV_DESTROY, ACT(null), SAME},
    {FTL_LIF_EV_SETATTR, ACT(setattr), SAME},
    {FTL_LIF_EV_GETATTR, ACT(getattr), SAME},
    {FTL_LIF_EV_ACCEL_AGING_CONTROL, ACT(accel_aging_ctl), SAME},
    {FTL_LIF_EV_SCANNERS_STOP, ACT(scanners_quiesce), SAME},
    {FTL_LIF_EV_QUEUES_STOP_COMPLETE, ACT(scanners_stop_complete), FTL_LIF_ST_QUEUES_STOPPED},
    {FTL_LIF_EV_SCANNERS_START_SINGLE, ACT(null_no_log), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_START, ACT(mpu_timestamp_start), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_STOP, ACT(mpu_timestamp_stop), SAME},
    {FTL_LIF_EV_POLLERS_DEQ_BURST, ACT(pollers_deq_burst), SAME},
    {FTL_LIF_EV_POLLERS_FLUSH, ACT(pollers_flush), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR, ACT(mpu_timestamp_qprog_monitor), SAME},
    {FTL_LIF_EV_SCANNERS_QPROG_MONITOR, ACT(null_no_log), SAME},
    END,
};

// Waits between preparing and initialising the scanners. A repeated SCANNERS_INIT_PREP and the
// three timer events all run the same wait step without leaving; SCANNERS_INIT ends the wait and
// returns to QUEUES_INIT_TRANSITION.
const L::ev_entry_s L::lif_timers_quiesce_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(reject), SAME},
    {FTL_LIF_EV_RESET, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_RESET_DESTROY, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_DESTROY, ACT(destroy), FTL_LIF_ST_POST_INIT},
    {FTL_LIF_EV_SETATTR, ACT(setattr), SAME},
    {FTL_LIF_EV_GETATTR, ACT(getattr), SAME},
    {FTL_LIF_EV_ACCEL_AGING_CONTROL, ACT(accel_aging_ctl), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_START, ACT(mpu_timestamp_start), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_STOP, ACT(mpu_timestamp_stop), SAME},
    {FTL_LIF_EV_SCANNERS_INIT_PREP, ACT(timers_quiesce), SAME},
    {FTL_LIF_EV_SESSION_TIMERS_QUIESCE, ACT(timers_quiesce), SAME},
    {FTL_LIF_EV_CONNTRACK_TIMERS_QUIESCE, ACT(timers_quiesce), SAME},
    {FTL_LIF_EV_ALL_TIMERS_QUIESCE, ACT(timers_quiesce), SAME},
    {FTL_LIF_EV_SCANNERS_INIT, ACT(scanners_init), FTL_LIF_ST_QUEUES_INIT_TRANSITION},
    {FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR, ACT(mpu_timestamp_qprog_monitor), SAME},
    {FTL_LIF_EV_SCANNERS_QPROG_MONITOR, ACT(null_no_log), SAME},
    END,
};

// A dequeue is answered by pollers_deq_empty here, not by the pollers_deq_burst action that
// running and stopping states use. A start command leads to QUEUES_RESTART and not straight to
// QUEUES_STARTED, so the timers are waited for first.
const L::ev_entry_s L::lif_queues_stopped_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(reject), SAME},
    {FTL_LIF_EV_RESET, ACT(null), SAME},
    {FTL_LIF_EV_RESET_DESTROY, ACT(null), SAME},
    {FTL_LIF_EV_DESTROY, ACT(destroy), SAME},
    {FTL_LIF_EV_SETATTR, ACT(setattr), SAME},
    {FTL_LIF_EV_GETATTR, ACT(getattr), SAME},
    {FTL_LIF_EV_ACCEL_AGING_CONTROL, ACT(accel_aging_ctl), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_START, ACT(mpu_timestamp_start), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_STOP, ACT(mpu_timestamp_stop), SAME},
    {FTL_LIF_EV_SCANNERS_START_PREP, ACT(scanners_start_prep), FTL_LIF_ST_QUEUES_RESTART},
    {FTL_LIF_EV_SCANNERS_START_SINGLE, ACT(null_no_log), SAME},
    {FTL_LIF_EV_SCANNERS_STOP, ACT(null), SAME},
    {FTL_LIF_EV_POLLERS_DEQ_BURST, ACT(pollers_deq_empty), SAME},
    {FTL_LIF_EV_POLLERS_FLUSH, ACT(pollers_flush), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR, ACT(mpu_timestamp_qprog_monitor), SAME},
    {FTL_LIF_EV_SCANNERS_QPROG_MONITOR, ACT(null_no_log), SAME},
    END,
};

// The counterpart of TIMERS_QUIESCE for a restart: repeating the start command runs the wait step
// again, and the internal SCANNERS_START event completes the move to QUEUES_STARTED. Scanners are
// not running yet, so a stop succeeds without doing anything.
const L::ev_entry_s L::lif_queues_restart_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(reject), SAME},
    {FTL_LIF_EV_RESET, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_RESET_DESTROY, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_DESTROY, ACT(destroy), FTL_LIF_ST_POST_INIT},
    {FTL_LIF_EV_SETATTR, ACT(setattr), SAME},
    {FTL_LIF_EV_GETATTR, ACT(getattr), SAME},
    {FTL_LIF_EV_ACCEL_AGING_CONTROL, ACT(accel_aging_ctl), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_START, ACT(mpu_timestamp_start), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_STOP, ACT(mpu_timestamp_stop), SAME},
    {FTL_LIF_EV_SCANNERS_START_SINGLE, ACT(null_no_log), SAME},
    {FTL_LIF_EV_SCANNERS_STOP, ACT(null), SAME},
    {FTL_LIF_EV_POLLERS_DEQ_BURST, ACT(pollers_deq_burst), SAME},
    {FTL_LIF_EV_POLLERS_FLUSH, ACT(pollers_flush), SAME},
    {FTL_LIF_EV_SCANNERS_START_PREP, ACT(timers_quiesce), SAME},
    {FTL_LIF_EV_SCANNERS_START, ACT(scanners_start), FTL_LIF_ST_QUEUES_STARTED},
    {FTL_LIF_EV_SESSION_TIMERS_QUIESCE, ACT(timers_quiesce), SAME},
    {FTL_LIF_EV_CONNTRACK_TIMERS_QUIESCE, ACT(timers_quiesce), SAME},
    {FTL_LIF_EV_ALL_TIMERS_QUIESCE, ACT(timers_quiesce), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR, ACT(mpu_timestamp_qprog_monitor), SAME},
    {FTL_LIF_EV_SCANNERS_QPROG_MONITOR, ACT(null_no_log), SAME},
    END,
};

// The only state in which SCANNERS_START_SINGLE really starts a scanner and the scanner monitor
// event does any work; elsewhere these are ignored or refused. Starting again is a successful
// no-op, so a caller may repeat a start whose answer it missed.
const L::ev_entry_s L::lif_queues_started_ev_table[] = {
    {FTL_LIF_EV_ANY, ACT(reject), SAME},
    {FTL_LIF_EV_RESET, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_SETATTR, ACT(setattr), SAME},
    {FTL_LIF_EV_GETATTR, ACT(getattr), SAME},
    {FTL_LIF_EV_ACCEL_AGING_CONTROL, ACT(accel_aging_ctl), SAME},
    {FTL_LIF_EV_RESET_DESTROY, ACT(reset), FTL_LIF_ST_QUEUES_RESET},
    {FTL_LIF_EV_DESTROY, ACT(destroy), FTL_LIF_ST_POST_INIT},
    {FTL_LIF_EV_SCANNERS_START_PREP, ACT(null), SAME},
    {FTL_LIF_EV_SCANNERS_START, ACT(null), SAME},
    {FTL_LIF_EV_SCANNERS_STOP, ACT(scanners_stop), FTL_LIF_ST_QUEUES_STOPPING},
    {FTL_LIF_EV_SCANNERS_START_SINGLE, ACT(scanners_start_single), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_START, ACT(mpu_timestamp_start), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_STOP, ACT(mpu_timestamp_stop), SAME},
    {FTL_LIF_EV_POLLERS_FLUSH, ACT(pollers_flush), SAME},
    {FTL_LIF_EV_POLLERS_DEQ_BURST, ACT(pollers_deq_burst), SAME},
    {FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR, ACT(mpu_timestamp_qprog_monitor), SAME},
    {FTL_LIF_EV_SCANNERS_QPROG_MONITOR, ACT(scanners_qprog_monitor), SAME},
    END,
};

#undef END

// Builds the machine on the first call and returns the same one afterwards; initialisation of a
// function-local static is safe against concurrent first calls.
const FtlLif::machine_t &
FtlLif::fsm (void)
{
    // The tables in state order, copied into the machine's own entries.
    static const ev_entry_s *const tables[] = {
        lif_initial_ev_table,
        lif_wait_hal_ev_table,
        lif_pre_init_ev_table,
        lif_post_init_ev_table,
        lif_queues_reset_ev_table,
        lif_queues_pre_init_ev_table,
        lif_queues_init_transition_ev_table,
        lif_queues_stopping_ev_table,
        lif_scanners_quiesce_ev_table,
        lif_timers_quiesce_ev_table,
        lif_queues_stopped_ev_table,
        lif_queues_restart_ev_table,
        lif_queues_started_ev_table,
    };
    // Guards the count only. The state number indexes this array, so a new table must go in at its
    // enumerator's position.
    static_assert(std::size(tables) == FTL_LIF_ST_MAX);
    static const machine_t machine = [] {
        // Static because the machine keeps being used after this lambda returns and its rows point
        // into these vectors.
        static std::vector<machine_t::entry_s> entries[FTL_LIF_ST_MAX];
        static const machine_t::entry_s *rows[FTL_LIF_ST_MAX];
        for (uint32_t s = 0; s < FTL_LIF_ST_MAX; s++) {
            const ev_entry_s *e = tables[s];
            do {
                // The loop tests the row it has just copied, so the closing null row is copied
                // too: the WAIT_HAL table yields four entries, three events and the terminator.
                entries[s].push_back({e->event, e->action, e->next_state});
            } while ((e++)->event != FTL_LIF_EV_NULL);
            // Taken only once the vector is complete, because push_back may move its storage and
            // leave an earlier pointer dangling.
            rows[s] = entries[s].data();
        }
        // The lambda lets the shared machine ask the particular LIF whether to log, since the
        // answer can depend on that LIF's flags.
        return machine_t({state_names, FTL_LIF_ST_MAX, event_names, FTL_LIF_EV_MAX}, rows,
                         [](const FtlLif &lif, action_t action) {
                             return lif.fsm_action_logged(action);
                         });
    }();
    return machine;
}

bool
FtlLif::fsm_action_logged (action_t action) const
{
    // Steps that are polled, repeated or issued at a high rate would flood the log. The reject
    // action is listed because it writes its own error line.
    static const action_t quiet[] = {
        ACT(null_no_log),       ACT(pollers_deq_burst),
        ACT(pollers_deq_empty), ACT(accel_aging_ctl),
        ACT(scanners_init_prep), ACT(scanners_start_single),
        ACT(timers_quiesce),    ACT(scanners_quiesce),
        ACT(mpu_timestamp_qprog_monitor), ACT(scanners_qprog_monitor),
        ACT(reject),
    };
    // With the pending flag set, this run repeats an unfinished LIF_INIT, so only the first try is
    // logged.
    if (action == &L::ftl_lif_init_action) {
        return !(flags_ & LIF_INIT_PENDING);
    }
    // Actions not in the list are logged by default, so a new action that runs often has to be
    // added above.
    return std::find(std::begin(quiet), std::end(quiet), action) == std::end(quiet);
}

#undef ACT

// Accepts an event that needs no work in the current state; the caller sees success.
uint32_t
FtlLif::ftl_lif_null_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    ctx->status = ftl_dev_if::FTL_RC_SUCCESS;
    return FTL_LIF_EV_NULL;
}

// Does the same as the null action but is listed as quiet. The two must stay separate functions,
// since logging is decided by comparing the action's address.
uint32_t
FtlLif::ftl_lif_null_no_log_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    ctx->status = ftl_dev_if::FTL_RC_SUCCESS;
    return FTL_LIF_EV_NULL;
}

// Used by WAIT_HAL as its fallback; the status tells the caller to repeat the command, not that it
// failed.
uint32_t
FtlLif::ftl_lif_eagain_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    ctx->status = ftl_dev_if::FTL_RC_EAGAIN;
    return FTL_LIF_EV_NULL;
}

// Serves as the fallback row of nearly every table, and ftl_lif_state_machine also passes it to
// the machine directly. It runs no further event and leaves the refusal in the status.
uint32_t
FtlLif::ftl_lif_reject_action (uint32_t event, ftl_lif_devcmd_ctx_t *ctx)
{
    NIC_LOG_ERR("{}: FSM state {} invalid event {}: ", name_, fsm().state_name(enter_state_),
                fsm().event_name(event));
    ctx->status = ftl_dev_if::FTL_RC_EPERM;
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_destroy_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    ctx->status = ftl_dev_if::FTL_RC_SUCCESS;
    // Does no teardown itself: it returns RESET_DESTROY as the follow-up event, so destroying
    // takes the same route through the tables as a reset.
    return FTL_LIF_EV_RESET_DESTROY;
}
