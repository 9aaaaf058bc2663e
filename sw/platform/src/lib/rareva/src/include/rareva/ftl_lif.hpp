// The flow-aging LIF: the one LIF of the flow-aging device. It owns the
// session and conntrack scanner queues, the software poller queues, the
// MPU-timestamp queue and the two age-timeout records, and runs every LIF
// command through its table-driven state machine.
#pragma once

#include <ev.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "rareva/device.hpp"
#include "rareva/ftl_dev_if.hpp"
#include "rareva/ftl_lif_queues.hpp"
#include "rareva/mem_window.hpp"
#include "rareva/offload_pstate.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::lib {
class shmstore;
}
class FtlDev;
struct ftl_devspec;
struct ftl_lif_res_t;
template <typename Lif, typename... Ctx>
class lif_fsm;

// The LIF's persistent record in the device manager's state store
// (segment "ftl_lif"); bytes 68 to 512 survive a version conversion.
struct __attribute__((packed)) ftllif_pstate_v1_s {
    uint32_t version;
    uint8_t rsvd0[64];
    char name[16];
    uint8_t queue_info[320];
    uint64_t qstate_addr[8];
    uint64_t cmb_age_tmo_addr;
    uint64_t qstate_mem_address;
    uint32_t cmb_age_tmo_size;
    uint32_t qstate_mem_size;
    uint32_t tx_sched[4];
    uint8_t scanner_session_pc_offset;
    uint8_t mpu_timestamp_pc_offset;
    uint8_t init_done;           // release store, acquire load
    uint8_t pollers_init_done;   // release store, acquire load
    uint8_t name_set;
    uint8_t rsvd1[256];

    // A new record: version 1, the tx-scheduler words not yet assigned.
    void set_creation_values(void);
    static sdk::sdk_ret_t xform(const char *name, module_version_t curr, module_version_t prev,
                                sdk::lib::shmstore *to_store, sdk::lib::shmstore *from_store);
};
using ftllif_pstate_v1_t = ftllif_pstate_v1_s;
static_assert(sizeof(ftllif_pstate_v1_s) == 769);
static_assert(offsetof(ftllif_pstate_v1_s, pollers_init_done) == 511);

constexpr const char *FTL_LIF_PSTATE_NAME = "ftl_lif";
constexpr uint32_t FTL_LIF_PSTATE_VERSION = 1;
constexpr size_t FTL_LIF_PSTATE_KEPT_OFFSET = offsetof(ftllif_pstate_v1_s, name);
constexpr size_t FTL_LIF_PSTATE_KEPT_SIZE = 445;

enum ftl_lif_state_t : uint32_t {
    FTL_LIF_ST_INITIAL,
    FTL_LIF_ST_WAIT_HAL,
    FTL_LIF_ST_PRE_INIT,
    FTL_LIF_ST_POST_INIT,
    FTL_LIF_ST_QUEUES_RESET,
    FTL_LIF_ST_QUEUES_PRE_INIT,
    FTL_LIF_ST_QUEUES_INIT_TRANSITION,
    FTL_LIF_ST_QUEUES_STOPPING,
    FTL_LIF_ST_SCANNERS_QUIESCE,
    FTL_LIF_ST_TIMERS_QUIESCE,
    FTL_LIF_ST_QUEUES_STOPPED,
    FTL_LIF_ST_QUEUES_RESTART,
    FTL_LIF_ST_QUEUES_STARTED,
    FTL_LIF_ST_MAX,
    FTL_LIF_ST_SAME = FTL_LIF_ST_MAX + 1,    // in a table: the state stays
};

enum ftl_lif_event_t : uint32_t {
    FTL_LIF_EV_NULL,
    FTL_LIF_EV_ANY,
    FTL_LIF_EV_CREATE,
    FTL_LIF_EV_DESTROY,
    FTL_LIF_EV_HAL_UP,
    FTL_LIF_EV_IDENTIFY,
    FTL_LIF_EV_INIT,
    FTL_LIF_EV_SETATTR,
    FTL_LIF_EV_GETATTR,
    FTL_LIF_EV_RESET,
    FTL_LIF_EV_RESET_DESTROY,
    FTL_LIF_EV_PRE_INIT,
    FTL_LIF_EV_SCANNERS_QUIESCE,
    FTL_LIF_EV_SESSION_TIMERS_QUIESCE,
    FTL_LIF_EV_CONNTRACK_TIMERS_QUIESCE,
    FTL_LIF_EV_ALL_TIMERS_QUIESCE,
    FTL_LIF_EV_POLLERS_INIT,
    FTL_LIF_EV_SCANNERS_INIT_PREP,
    FTL_LIF_EV_SCANNERS_INIT,
    FTL_LIF_EV_SCANNERS_START_PREP,
    FTL_LIF_EV_SCANNERS_START,
    FTL_LIF_EV_SCANNERS_START_SINGLE,
    FTL_LIF_EV_SCANNERS_STOP,
    FTL_LIF_EV_QUEUES_STOP_COMPLETE,
    FTL_LIF_EV_POLLERS_FLUSH,
    FTL_LIF_EV_POLLERS_DEQ_BURST,
    FTL_LIF_EV_MPU_TIMESTAMP_INIT,
    FTL_LIF_EV_MPU_TIMESTAMP_START,
    FTL_LIF_EV_MPU_TIMESTAMP_STOP,
    FTL_LIF_EV_ACCEL_AGING_CONTROL,
    FTL_LIF_EV_MPU_TIMESTAMP_QPROG_MONITOR,
    FTL_LIF_EV_SCANNERS_QPROG_MONITOR,
    FTL_LIF_EV_MAX,
};

// What every action of one command sees.
struct ftl_lif_devcmd_ctx_t {
    ftl_dev_if::ftl_devcmd *cmd;
    void *req_data;
    ftl_dev_if::ftl_devcmd_cpl *cpl;
    void *resp_data;
    uint8_t status;
};

// The age-timeout records: normal at the region's start, accelerated 64
// bytes further.
constexpr const char *FTL_AGE_TMO_REGION = "ftl_dev_age_tmo";
constexpr uint32_t FTL_AGE_TMO_RECORD_SIZE = 64;

class FtlLif : public BaseLif {
public:
    using machine_t = lif_fsm<FtlLif, ftl_lif_devcmd_ctx_t>;
    using action_t = uint32_t (FtlLif::*)(uint32_t, ftl_lif_devcmd_ctx_t *);
    struct ev_entry_s {
        uint32_t event;
        action_t action;
        uint32_t next_state;
    };

    FtlLif(FtlDev &dev, ftl_lif_res_t &res, struct ev_loop *loop);
    ~FtlLif() override;

    void Init(void);
    void UpgradeRecoveryInit(void);
    void UpgradeStatefulInit(void);
    uint8_t CmdHandler(ftl_dev_if::ftl_devcmd *cmd, void *req_data,
                       ftl_dev_if::ftl_devcmd_cpl *cpl, void *resp_data);
    void HalEventHandler(bool up) override;
    sdk::sdk_ret_t LifReset(bool destroy) override;
    void SetHalClient(sdk::platform::devapi *api) { dev_api = api; }
    void ftl_lif_state_machine(uint32_t event, ftl_lif_devcmd_ctx_t &ctx);
    bool queue_empty(ftl_dev_if::ftl_qtype qtype, uint32_t qid);
    uint32_t timers_quiesce_time_us(void) const;
    // The manager of the LIF's device; null without one.
    DeviceHost *host(void) const;

    // Age timeouts.
    void normal_age_tmo_cb_get(ftl_dev_if::qdx_ftl_flow_age_timeout_s *out);
    void normal_age_tmo_cb_set(const ftl_dev_if::qdx_ftl_flow_age_timeout_s *tmo);
    void accel_age_tmo_cb_get(ftl_dev_if::qdx_ftl_flow_age_accel_timeouts_s *out);
    void accel_age_tmo_cb_set(const ftl_dev_if::qdx_ftl_flow_age_accel_timeouts_s *tmo);
    uint8_t normal_age_tmo_cb_select(void);
    uint8_t accel_age_tmo_cb_select(void);
    void accel_age_tmo_cb_sync(void);
    void age_tmo_init(void);
    void age_tmo_load(void);
    void force_session_expired_ts_set(uint8_t ts);
    uint8_t force_session_expired_ts_get(void) const;

    // Persistent record.
    void lif_pstate_init(void);
    void lif_pstate_load(void);
    void hal_lif_info_to_lif_pstate(void);
    void lif_pstate_to_hal_lif_info(void);
    // A restored record whose queue states are not the LIF's: forgotten,
    // and the LIF waits for its LIF_INIT as a new one does.
    void restore_refused(void);

    // What the flow-aging information request reads; virtual so that the
    // request can be tried on a LIF of no device.
    // Null until the LIF has its record.
    virtual ftllif_pstate_v1_s *lif_pstate(void) { return pstate_; }
    virtual uint32_t lif_id(void) { return uint32_t(hal_lif_info.lif_id); }
    // Of each queue type: its first queue state and its first work ring.
    virtual uint64_t qstate_addr_base(ftl_qtype_e qtype);
    virtual uint64_t wring_addr_base(ftl_qtype_e qtype);
    // The poller queue state the pollers' initialisation was given; 0 when
    // it gave none.
    virtual uint64_t poller_qstate_addr(void);
    // Card address of the normal age-timeout record.
    virtual uint64_t normal_age_tmo_addr(void) { return normal_age_access_.addr(); }
    // The pollers' initialisation: how many queues, each how deep.
    virtual uint32_t poller_count(void);
    virtual uint32_t poller_depth(void);

    // For the queue controllers, the monitor and the tests.
    ftl_lif_state_t state(void) const { return ftl_lif_state_t(state_); }
    uint32_t fsm_prev_state(void) const { return enter_state_; }
    void set_fsm_status(uint8_t status, ftl_lif_devcmd_ctx_t *ctx) { ctx->status = status; }
    bool fsm_action_logged(action_t action) const;
    static const machine_t &fsm(void);
    const mem_window_owner_s &window_owner(void) const { return owner_; }
    const ftl_devspec &spec(void) const { return *spec_; }
    PdClient *pd_client(void) const { return pd; }
    uint8_t cos_b(void) const { return cosB; }
    uint64_t accel_age_tmo_addr(void) const { return accel_age_access_.addr(); }
    ftl_lif_queues_ctl_t &queues(ftl_qtype_e qtype);
    void mpu_timestamp_mapped_set(volatile uint8_t *addr) { mpu_timestamp_mapped_ = addr; }
    volatile uint8_t *mpu_timestamp_mapped(void) const { return mpu_timestamp_mapped_; }
    const ftl_lif_qprog_monitor_t &monitor(void) const { return monitor_; }
    const uint8_t *normal_age_tmo_image(void) const { return normal_age_tmo_; }
    const uint8_t *accel_age_tmo_image(void) const { return accel_age_tmo_; }

    // The wall clock in microseconds the waits measure; tests step their own.
    using clock_us_t = uint64_t (*)(void);
    static clock_us_t clock_us;
    // Nanoseconds per core clock cycle, set at HAL-up for the metrics.
    static double ns_per_tick;

    // The state tables, in state order.
    static const ev_entry_s lif_initial_ev_table[];
    static const ev_entry_s lif_wait_hal_ev_table[];
    static const ev_entry_s lif_pre_init_ev_table[];
    static const ev_entry_s lif_post_init_ev_table[];
    static const ev_entry_s lif_queues_reset_ev_table[];
    static const ev_entry_s lif_queues_pre_init_ev_table[];
    static const ev_entry_s lif_queues_init_transition_ev_table[];
    static const ev_entry_s lif_queues_stopping_ev_table[];
    static const ev_entry_s lif_scanners_quiesce_ev_table[];
    static const ev_entry_s lif_timers_quiesce_ev_table[];
    static const ev_entry_s lif_queues_stopped_ev_table[];
    static const ev_entry_s lif_queues_restart_ev_table[];
    static const ev_entry_s lif_queues_started_ev_table[];

protected:
    // A LIF of no device, with no queues, that never leaves INITIAL.
    explicit FtlLif(std::string name);

private:
    // Flag bits of the running steps; the retried commands do not log
    // while one of FLAGS_QUIET is set.
    static constexpr uint8_t LIF_INIT_PENDING = 0x01;
    static constexpr uint8_t RESET_PENDING = 0x02;
    static constexpr uint8_t RESET_DESTROY = 0x04;
    static constexpr uint8_t SCANNERS_STOP_PENDING = 0x08;
    static constexpr uint8_t TIMERS_QUIESCE_PENDING = 0x10;
    static constexpr uint8_t FLAGS_QUIET = 0x1b;

    // Actions.
    uint32_t ftl_lif_null_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_null_no_log_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_eagain_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_reject_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_create_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_destroy_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_hal_up_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_init_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_identify_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_getattr_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_setattr_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_reset_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_accel_aging_ctl_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_pollers_init_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_pollers_flush_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_pollers_deq_burst_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_pollers_deq_empty_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_scanners_init_prep_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_scanners_init_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_scanners_start_prep_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_scanners_start_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_scanners_start_single_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_scanners_stop_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_scanners_quiesce_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_scanners_stop_complete_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_timers_quiesce_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_mpu_timestamp_init_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_mpu_timestamp_start_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_mpu_timestamp_stop_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_mpu_timestamp_qprog_monitor_action(uint32_t event,
                                                        ftl_lif_devcmd_ctx_t *ctx);
    uint32_t ftl_lif_scanners_qprog_monitor_action(uint32_t event, ftl_lif_devcmd_ctx_t *ctx);

    // The steps the actions share.
    void wait_start(uint64_t timeout_us);
    bool wait_expired(void) const;
    uint32_t wait_or_complete(ftl_lif_devcmd_ctx_t *ctx);
    uint32_t timers_quiesce_prep(uint32_t quiesce_event, uint32_t next_event, uint32_t qcount);
    void qstate_access_init_all(void);
    bool age_tmo_clock(uint64_t *hz);
    void age_tmo_write(mem_access_t &access, uint8_t *image, uint32_t offset, uint32_t len);
    void age_tmo_rewrite(mem_access_t &access, uint8_t *image);
    void age_tmo_select(mem_access_t &chosen_access, uint8_t *chosen, mem_access_t &other_access,
                        uint8_t *other);
    void age_tmo_log(const char *which, const uint8_t *image);
    void metrics_get(ftl_lif_devcmd_ctx_t *ctx, uint8_t qtype);
    bool primary(void) const;

    FtlDev *dev_;
    const ftl_devspec *spec_;
    mem_window_owner_s owner_;
    queue_info qinfo_[sdk::platform::LIF_NUM_QTYPES] = {};
    ftl_lif_queues_ctl_t session_qctl_;
    ftl_lif_queues_ctl_t conntrack_qctl_;
    ftl_lif_queues_ctl_t pollers_qctl_;
    ftl_lif_queues_ctl_t mpu_timestamp_qctl_;
    volatile uint8_t *mpu_timestamp_mapped_ = nullptr;
    ftl_lif_qprog_monitor_t monitor_;
    ftllif_pstate_v1_s *pstate_ = nullptr;

    uint32_t state_ = FTL_LIF_ST_INITIAL;
    uint32_t enter_state_ = FTL_LIF_ST_INITIAL;
    uint32_t quiesce_complete_event_ = FTL_LIF_EV_NULL;
    uint64_t wait_start_us_ = 0;
    uint64_t wait_timeout_us_ = 0;
    uint32_t quiesce_qcount_ = 0;
    uint8_t flags_ = 0;

    uint8_t normal_age_tmo_[FTL_AGE_TMO_RECORD_SIZE] = {};
    uint8_t accel_age_tmo_[FTL_AGE_TMO_RECORD_SIZE] = {};
    mem_access_t normal_age_access_;
    mem_access_t accel_age_access_;
    struct ev_loop *loop_;
};
