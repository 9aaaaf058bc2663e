// The crypto device's two LIFs. The crypto LIF serves the driver: its
// identity, its admin, notify and submission queues, and the keys it loads
// into the engine's slots. The shared LIF owns the engine's response
// queues, one per ring slot. Both are table-driven machines (lif_fsm.hpp)
// over the same states and events, with a persistent record each.
#pragma once

#include <ev.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "rareva/crypt_dev.hpp"
#include "rareva/device.hpp"
#include "rareva/offload_pstate.hpp"
#include "common/lif_fsm.hpp"
#include "common/queue_cmd_check.hpp"

class AdminQ;
class NotifyQ;
struct adminq_pstate_v1_s;
struct vocry_q_init_cmd;

// Q_INIT's fields, copied out of the host's packed record: its 64-bit
// addresses lie off their natural alignment there.
struct crypt_q_init {
    queue_cmd_fields f;
    uint16_t pid;
    uint64_t ring_base, cq_ring_base, sg_ring_base;

    static crypt_q_init from(const vocry_q_init_cmd *cmd);
};

enum crypt_lif_state_t : uint32_t {
    CRYPT_LIF_ST_INITIAL,
    CRYPT_LIF_ST_WAIT_HAL,
    CRYPT_LIF_ST_PRE_INIT,
    CRYPT_LIF_ST_RUNNING,
    CRYPT_LIF_ST_MAX,
};
// In a table: the state does not change.
constexpr uint32_t CRYPT_LIF_ST_SAME = CRYPT_LIF_ST_MAX + 1;

enum crypt_lif_event_t : uint32_t {
    CRYPT_LIF_EV_NULL,
    CRYPT_LIF_EV_ANY,
    CRYPT_LIF_EV_CREATE,
    CRYPT_LIF_EV_HAL_UP,
    CRYPT_LIF_EV_IDENTIFY,
    CRYPT_LIF_EV_INIT,
    CRYPT_LIF_EV_RESTORE,
    CRYPT_LIF_EV_SETATTR,
    CRYPT_LIF_EV_GETATTR,
    CRYPT_LIF_EV_RESET,
    CRYPT_LIF_EV_QUEUE_IDENTIFY,
    CRYPT_LIF_EV_QUEUE_INIT,
    CRYPT_LIF_EV_QUEUE_CONTROL,
    CRYPT_LIF_EV_QUEUE_RESET,
    CRYPT_LIF_EV_SESSION_INIT,
    CRYPT_LIF_EV_SESSION_CONTROL,
    CRYPT_LIF_EV_MAX,
};

// The names both LIF classes' machines print.
extern const char *const crypt_lif_state_names[CRYPT_LIF_ST_MAX];
extern const char *const crypt_lif_event_names[CRYPT_LIF_EV_MAX];

// The page's opcodes that reach the crypto LIF, with their events.
const std::map<uint32_t, crypt_lif_event_t> &crypt_lif_opcode_events(void);

// Chip queue types of the crypto LIF.
constexpr uint32_t CRYPT_HW_QTYPE_SQ = 0;
constexpr uint32_t CRYPT_HW_QTYPE_ADMIN = 1;
constexpr uint32_t CRYPT_HW_QTYPE_NOTIFY = 2;
// Chip type 2: the notify queue (id 0) and the admin service's own queues.
constexpr uint32_t CRYPT_ADMIN_SVC_REQ_QID = 1;
constexpr uint32_t CRYPT_ADMIN_SVC_RESP_QID = 2;

struct crypt_lif_res_t {
    uint32_t index;
    uint32_t lif_id;
    uint32_t intr_base;
    uint32_t rsvd;
    uint32_t key_base;
    uint32_t num_keys;
};

struct __attribute__((packed)) cryptlif_pstate_v1_s {
    uint64_t version_magic;
    char name[16];
    char hal_name[16];
    uint32_t tx_sched_table_offset;
    uint32_t tx_sched_num_table_entries;
    uint32_t tx_sched_qgrp_offset;
    uint32_t tx_sched_qgrp_num_entries;
    uint64_t qstate_mem_address;
    uint32_t qstate_mem_size;
    uint8_t lif_init;
    uint8_t adminq_init;
    uint8_t notifyq_init;
    uint8_t hal_name_set;
    uint8_t rsvd0[8];
    uint8_t rsvd1[266];
    uint8_t adminq_pstate[14];    // adminq_pstate_v1_s, the admin service's own
    uint8_t rsvd2[498];

    static sdk::sdk_ret_t xform(const char *name, module_version_t curr, module_version_t prev,
                                sdk::lib::shmstore *to_store, sdk::lib::shmstore *from_store);
};
using cryptlif_pstate_v1_t = cryptlif_pstate_v1_s;
static_assert(sizeof(cryptlif_pstate_v1_s) == 858);
static_assert(offsetof(cryptlif_pstate_v1_s, lif_init) == 68);
static_assert(offsetof(cryptlif_pstate_v1_s, adminq_pstate) == 346);

// A key being assembled from its segments.
struct crypt_key_accum_t {
    uint8_t key[VOCRY_KEY_MAX_LEN];
    uint32_t rsvd;
};
static_assert(sizeof(crypt_key_accum_t) == 36);

class CryptLif : public BaseLif, public lif_fsm_actions<CryptLif> {
public:
    using machine = lif_fsm<CryptLif>;
    static const machine &fsm(void);

    CryptLif(CryptDev &dev, crypt_lif_res_t *res, struct ev_loop *loop);
    ~CryptLif() override;
    CryptLif(const CryptLif &) = delete;
    CryptLif &operator=(const CryptLif &) = delete;

    void Init(void);
    void UpgradeRecoveryInit(void);
    void UpgradeStatefulInit(void);
    void SetHalClient(sdk::platform::devapi *api) { dev_api = api; }
    void HalEventHandler(bool up) override;
    sdk::sdk_ret_t LifReset(bool) override;

    uint8_t CmdHandler(void *req, void *req_data, void *resp, void *resp_data, bool quiet);
    // Returns admin queue qid's state to its reset values and rings its
    // doorbell, so that the programs drop what they cached of it.
    uint8_t AdminQueueReset(uint32_t qid);
    static void AdminCmdHandler(void *obj, void *req, void *req_data, void *resp,
                                void *resp_data);

    // For the machine.
    uint32_t fsm_prev_state(void) const { return prev_state; }
    void set_fsm_status(uint8_t s) { status = s; }
    crypt_lif_state_t State(void) const { return crypt_lif_state_t(state); }
    const cryptlif_pstate_v1_s *PState(void) const { return pstate; }
    const sdk::platform::lif_info_s &HalLifInfo(void) const { return hal_lif_info; }

    static const machine::entry_s lif_initial_ev_table[];
    static const machine::entry_s lif_wait_hal_ev_table[];
    static const machine::entry_s lif_pre_init_ev_table[];
    static const machine::entry_s lif_running_ev_table[];

private:
    void lif_state_machine(crypt_lif_event_t event);
    uint32_t lif_create_action(uint32_t event);
    uint32_t lif_hal_up_action(uint32_t event);
    uint32_t lif_identify_action(uint32_t event);
    uint32_t lif_queue_identify_action(uint32_t event);
    uint32_t lif_init_action(uint32_t event);
    uint32_t lif_restore_action(uint32_t event);
    uint32_t lif_reinit_action(uint32_t event);
    uint32_t lif_reset_action(uint32_t event);
    uint32_t lif_setattr_action(uint32_t event);
    uint32_t lif_getattr_action(uint32_t event);
    uint32_t lif_queue_init_action(uint32_t event);
    uint32_t lif_queue_control_action(uint32_t event);
    uint32_t lif_session_ctl_action(uint32_t event);
    int Reset(void);
    // Pipeline creation and initialisation as a restore does them.
    bool LifRecreate(void);
    void ClearPStateFlags(void);

    void InitPState(void);
    void LoadPState(void);

    uint8_t DevcmdAdminQueueInit(const crypt_q_init &c);
    uint8_t DevcmdNotifyQueueInit(const crypt_q_init &c);
    uint8_t DevcmdSubQueueInit(const crypt_q_init &c);
    uint8_t DevcmdQueueControl(const vocry_q_control_cmd *cmd);
    uint8_t DevcmdSessionControl(const vocry_sess_control_cmd *cmd, vocry_sess_control_comp *comp);
    uint8_t SubQueueEnable(uint32_t qid);
    uint8_t SubQueueDisable(uint32_t qid);
    uint8_t SubQueueReset(uint32_t qid);
    // The card address of one of the LIF's queue states; 0 when it has
    // none (card address 0 holds no queue state either).
    uint64_t QstateAddr(uint32_t hw_type, uint32_t qid) const;
    bool HostDev(void) const { return spec->type == CRYPT_DEV_TYPE_HOST; }

    crypt_key_accum_t *crypt_key_accum_find_add(uint32_t index);
    void crypt_key_accum_del(uint32_t index);
    void crypt_key_accum_reset(void);

    CryptDev *dev;
    crypt_lif_res_t *res;
    const crypt_devspec *spec;
    NotifyQ *notify_q = nullptr;
    AdminQ *admin_q = nullptr;
    uint64_t hw_qavail_addr = 0;
    uint32_t state = CRYPT_LIF_ST_INITIAL;
    uint32_t prev_state = CRYPT_LIF_ST_INITIAL;
    void *req = nullptr, *req_data = nullptr, *resp = nullptr, *resp_data = nullptr;
    uint8_t status = 0;
    std::map<uint32_t, crypt_key_accum_t> key_accums;
    cryptlif_pstate_v1_s *pstate = nullptr;
    struct ev_loop *loop;
};

// QueueInit's record, filled by the device for each engine ring.
struct crypt_shared_lif_queue_init_t {
    uint32_t qtype;
    uint32_t qid;
    uint32_t ring_size;
    uint16_t pi;
    uint16_t ci;
    uint64_t rq_ring_base;
    uint64_t qstate_addr;    // written by the shared LIF
};
static_assert(sizeof(crypt_shared_lif_queue_init_t) == 32);

struct crypt_shared_lif_queue_control_t {
    uint32_t qtype;
    uint32_t qid;
    uint8_t enable_sense;
};

struct crypt_shared_lif_queue_reset_t {
    uint32_t qtype;
    uint32_t qid;
};

struct __attribute__((packed)) cryptshlif_pstate_v1_s {
    uint64_t version_magic;
    char name[16];
    uint32_t tx_sched_table_offset;
    uint32_t tx_sched_num_table_entries;
    uint32_t tx_sched_qgrp_offset;
    uint32_t tx_sched_qgrp_num_entries;
    uint64_t qstate_mem_address;
    uint64_t qstate_mem_size;
    uint8_t lif_init;
    uint8_t rsvd[512];

    static sdk::sdk_ret_t xform(const char *name, module_version_t curr, module_version_t prev,
                                sdk::lib::shmstore *to_store, sdk::lib::shmstore *from_store);
};
using cryptshlif_pstate_v1_t = cryptshlif_pstate_v1_s;
static_assert(sizeof(cryptshlif_pstate_v1_s) == 569);
static_assert(offsetof(cryptshlif_pstate_v1_s, lif_init) == 56);

constexpr const char *CRYPT_SHARED_LIF_NAME = "mcrypt_common";
constexpr uint32_t CRYPT_RQ_COUNT = CRYPT_RING_SLOTS;

// The chip type written into every response queue state.
extern const uint8_t crypt_asic_type;

class CryptSharedLif : public BaseLif, public lif_fsm_actions<CryptSharedLif> {
public:
    using machine = lif_fsm<CryptSharedLif>;
    static const machine &fsm(void);

    CryptSharedLif(CryptDev &dev, uint32_t lif_id);
    ~CryptSharedLif() override;
    CryptSharedLif(const CryptSharedLif &) = delete;
    CryptSharedLif &operator=(const CryptSharedLif &) = delete;

    void Init(void);
    void UpgradeRecoveryInit(void);
    void UpgradeStatefulInit(void);
    void SetHalClient(sdk::platform::devapi *api) { dev_api = api; }
    void HalEventHandler(bool up) override;
    sdk::sdk_ret_t LifReset(bool) override;

    uint8_t QueueInit(void *rec);
    uint8_t QueueControl(void *rec);
    uint8_t QueueReset(void *rec);

    uint32_t fsm_prev_state(void) const { return prev_state; }
    void set_fsm_status(uint8_t s) { status = s; }
    crypt_lif_state_t State(void) const { return crypt_lif_state_t(state); }
    uint32_t LifId(void) const { return uint32_t(hal_lif_info.lif_id); }
    const cryptshlif_pstate_v1_s *PState(void) const { return pstate; }

    static const machine::entry_s lif_initial_ev_table[];
    static const machine::entry_s lif_wait_hal_ev_table[];
    static const machine::entry_s lif_pre_init_ev_table[];
    static const machine::entry_s lif_running_ev_table[];

private:
    uint8_t raise(crypt_lif_event_t event, void *rec);
    uint32_t lif_create_action(uint32_t event);
    uint32_t lif_hal_up_action(uint32_t event);
    uint32_t lif_init_action(uint32_t event);
    uint32_t lif_restore_action(uint32_t event);
    uint32_t lif_reset_action(uint32_t event);
    uint32_t lif_queue_init_action(uint32_t event);
    uint32_t lif_queue_control_action(uint32_t event);
    uint32_t lif_queue_reset_action(uint32_t event);
    uint8_t resp_queue_init(crypt_shared_lif_queue_init_t *rec);
    uint8_t resp_queue_enable(uint32_t qid);
    uint8_t resp_queue_disable(uint32_t qid);
    uint8_t resp_queue_reset(uint32_t qid);
    uint64_t QstateAddr(uint32_t qid) const;

    void InitPState(void);
    void LoadPState(void);
    DeviceHost *host_ = nullptr;    // the device's manager

    uint32_t state = CRYPT_LIF_ST_INITIAL;
    uint32_t prev_state = CRYPT_LIF_ST_INITIAL;
    void *queue_req = nullptr;
    uint8_t status = 0;
    cryptshlif_pstate_v1_s *pstate = nullptr;
};
