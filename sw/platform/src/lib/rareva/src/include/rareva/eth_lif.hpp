// One logical interface (LIF) of an emulated Ethernet function: the object
// the host driver addresses by lif_index on the command page and on the
// LIF's own admin queue. It owns its persistent record, its card-memory
// blocks (statistics, configuration, status, an EDMA buffer) and its service
// queues (notify, admin, two EDMA queues), creates its hardware LIF through
// the device API and dispatches the LIF-level commands. Everything runs on
// the device manager's loop; the LIF takes no locks.
#pragma once

#include <ev.h>
#include <time.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/signals2/connection.hpp>

#include "rareva/eth.hpp"
#include "rareva/eth_lif_pstate.hpp"
#include "rareva/eth_lif_types.hpp"
#include "sdk/platform/devapi/lif_info.hpp"
#include "sdk/platform/devapi/port_info.hpp"

namespace sdk::lib {
class indexer;
class mem_allocator;
class shmstore;
}    // namespace sdk::lib
namespace rareva {
class Port;
}
class AdminQ;
class NotifyQ;
class edma_q;
struct eth_queue_kind;
struct vorta_q_init_comp;
namespace ethq {
struct q_init_req;
}

// Sizes of the card-memory blocks a LIF owns.
constexpr uint32_t ETHLIF_STATS_SIZE = 1024;
constexpr uint32_t ETHLIF_CONFIG_SIZE = 256;
constexpr uint32_t ETHLIF_STATUS_SIZE = 64;
constexpr uint32_t ETHLIF_HWSTAMP_SIZE = 64;
constexpr uint32_t ETHLIF_EDMA_BUF_SIZE = 4096;
// The station MAC (most significant byte first) and a VF's VLAN in the
// configuration block.
constexpr uint32_t ETHLIF_CONFIG_MAC_OFFSET = 24;
constexpr uint32_t ETHLIF_CONFIG_VLAN_OFFSET = 30;
// The service queues of queue type 7.
constexpr uint8_t ETHLIF_SVC_QTYPE = 7;
constexpr uint32_t ETHLIF_NOTIFYQ_QID = 0;
constexpr uint32_t ETHLIF_EDMAQ_QID = 1;
constexpr uint32_t ETHLIF_ADMINQ_REQ_QID = 2;
constexpr uint32_t ETHLIF_ADMINQ_RESP_QID = 3;
constexpr uint32_t ETHLIF_EDMAQ_ASYNC_QID = 4;
// The class of service of the LIF's own service queues.
constexpr uint8_t ETHLIF_SVC_COS = 1;
// A VF's rate in Mb/s as the scheduler counts it.
constexpr uint32_t ETHLIF_TX_RATE_SHIFT = 17;
// Receive-filter ids shared by every Ethernet LIF of the process.
constexpr uint32_t ETHLIF_MAX_FILTERS = 4096;
// The device manager's event type of LIF events.
constexpr uint32_t ETHLIF_LIF_EVENTS = 4;
// An admin command taking more whole seconds than this is logged as slow.
constexpr int64_t ETHLIF_ADMIN_CMD_SLOW_SECS = 4;

class EthLif {
public:
    EthLif(Eth *dev, sdk::platform::devapi *dev_api, const void *spec, PdClient *pd,
           eth_lif_res_t *res, rareva::Port *port, struct ev_loop *loop);
    ~EthLif();
    EthLif(const EthLif &) = delete;
    EthLif &operator=(const EthLif &) = delete;

    // The normal start of a new LIF: record, blocks, queues, hardware LIF.
    void Init(void);
    // The starts after an upgrade: graceful with a fresh record over the
    // card state the last process left; hitless with the last process's
    // record, the pipeline programmed again by UpgradeSyncHandler. A
    // hitless start throws when the record cannot be had.
    void UpgradeGracefulInit(void);
    void UpgradeHitlessInit(void);
    sdk::sdk_ret_t UpgradeSyncHandler(void);
    sdk::sdk_ret_t ServiceControl(bool start);
    void AdminqHitlessSave(void);
    int GenerateQstateInfoJson(boost::property_tree::ptree &out);
    void QinfoInit(void);
    void LifStatsInit(bool clear);
    void LifStatsClear(void);
    void LifHwstampInit(void);
    void LifHwstampClear(void);
    void AddLifMetrics(void) {}
    void LifConfigStatusMem(bool clear);
    void LifConfigInit(void);
    status_code_t LifQInit(bool clear);

    void SetHalClient(sdk::platform::devapi *api) { dev_api = api; }
    void HalEventHandler(bool up);
    void Create(void);

    // Operations; results are VORTA_RC_ codes.
    status_code_t Reset(void);
    status_code_t SetAdminState(uint8_t state);
    status_code_t SetProxyAdminState(uint8_t state);
    status_code_t UpdateHalLifAdminStatus(sdk::types::lif_state_e state);
    void GetStationMac(uint8_t *mac);
    status_code_t SetStationMac(uint8_t *mac);
    status_code_t SetMaxTxRate(uint32_t rate);
    status_code_t LifToggleTxRxState(bool enable);
    status_code_t SetLifLinkState(void);
    // The driver's queues of one type stopped, and the accepted offload
    // features applied to the LIF's queues.
    status_code_t ResetQueues(uint32_t qtype);
    status_code_t UpdateQFeatures(void);
    int EdmaCopy(uint64_t src, uint64_t dst, uint16_t size);
    int EdmaCopyAsync(uint64_t src, uint64_t dst, uint16_t size, void (*cb)(void *), void *arg);

    bool IsLifInitialized(void) const { return lif_pstate->state > LIF_STATE_INITING; }
    bool IsLifStateUp(void) const { return lif_pstate->state == LIF_STATE_UP; }
    bool IsTrustedLif(void) const;
    bool IsHwstampCapable(void) const;
    bool IsLifTypeCpu(void) const;
    bool IsLifTypeMnic(void) const;
    const char *Name(void) const { return hal_lif_info.name; }

    // Command dispatch.
    status_code_t CmdHandler(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t CmdProxyHandler(void *cmd, void *req_data, void *comp, void *resp_data);
    static void AdminCmdHandler(void *ctx, void *cmd, void *req_data, void *comp,
                                void *resp_data);
    status_code_t _CmdAccessCheck(uint16_t opcode);
    static bool _PrintAdminCmdLog(uint16_t opcode);
    status_code_t CmdInit(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdSetAttr(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdGetAttr(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t SetFeatures(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdSetPHC(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdFwDownload(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdFwControl(void *cmd, void *req_data, void *comp, void *resp_data);

    // Queues: identify, init and control, and what the device and the
    // LIF's own commands do to all of them at once.
    status_code_t _CmdQIdentify(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdQInit(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdQControl(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t AdminQInit(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t NotifyQInit(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t EQInit(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t RxQInit(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t TxQInit(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t AdminQControl(uint32_t qid, bool enable);
    status_code_t NotifyQControl(uint32_t qid, bool enable);
    status_code_t EdmaQControl(uint32_t eq_id, bool enable);
    status_code_t LifQuiesce(void);
    bool IsLifQuiesced(void);
    sdk::sdk_ret_t QueueConfigUpdate(void);
    sdk::sdk_ret_t UpdateQStatus(bool enable);

    // Receive filters, receive modes and RSS.
    status_code_t _CmdRxFilterAdd(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdRxFilterDel(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdRxSetMode(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t RssConfig(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _AddFilter(int type, uint64_t mac, uint16_t vlan, uint32_t *filter_id,
                             bool flag);
    status_code_t RestoreFilters(int type, uint64_t mac, uint16_t vlan, uint32_t *filter_id,
                                 bool flag);
    status_code_t AddVFVlanFilter(uint16_t vlan);
    void _DeferFilter(int type, uint64_t mac, uint16_t vlan);
    void _AddDeferredFilters(void);
    void _AddLldpCdpFilters(void);
    void FreeUpMacFilters(void);
    void FreeUpVlanFilters(void);
    void FreeUpMacVlanFilters(void);
    status_code_t _CheckRxModePerm(int rx_mode);
    status_code_t _CheckRxMacFilterPerm(uint64_t mac);

    // Link state, the status block and the notify events.
    void NotifyLifLinkState(void);
    status_code_t SendDeviceReset(void);
    void XcvrEventHandler(sdk::platform::port_status_s *st);
    void LinkEventHandler(sdk::platform::port_status_s *st);
    void LifEventHandler(sdk::platform::port_status_s *st, uint16_t lif_id);
    void SubscribeEvents(uint32_t type);
    void UnsubscribeEvents(uint32_t type);

    // RDMA queue commands.
    status_code_t _CmdRDMAResetLIF(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdRDMACreateEQ(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdRDMACreateCQ(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdRDMACreateAdminQ(void *cmd, void *req_data, void *comp, void *resp_data);

    // Timers.
    static void StatsUpdate(struct ev_loop *loop, ev_timer *w, int revents);
    static void SchedBulkEvalHandler(struct ev_loop *loop, ev_timer *w, int revents);

    // Names and conversions.
    static const char *opcode_to_str(uint16_t opcode);
    static const char *lif_state_to_str(uint32_t state);
    static const char *admin_state_to_str(uint8_t state);
    static const char *port_status_to_str(uint8_t status);
    static uint8_t vf_linkstate_to_admin_state(uint8_t link_state);
    static uint32_t domain_str_to_value(const std::string &domain);
    static sdk::types::lif_state_e ConvertEthLifStateToLifState(uint32_t state);

    // The monotonic clock admin commands are timed with; tests step their own.
    using clock_fn_t = void (*)(struct timespec *now);
    static clock_fn_t admin_cmd_clock;
    static sdk::lib::indexer *fltr_allocator;

    // Receive filters by id; MACs as 48-bit values, first byte in bits 40-47.
    std::map<uint64_t, uint64_t> mac_filters;
    std::map<uint64_t, uint16_t> vlan_filters;
    std::map<uint64_t, std::pair<uint64_t, uint16_t>> mac_vlan_filters;
    std::deque<std::tuple<int, uint64_t, uint16_t>> deferred_filters;

    boost::signals2::connection lif_event_conn;

    struct ev_loop *loop = nullptr;
    Eth *dev = nullptr;
    // The manager of the LIF's device; null without one.
    DeviceHost *Host(void) const { return dev != nullptr ? dev->Host() : nullptr; }
    bool lif_hw_initialized = false;
    // As the device's: a hitless start's record, until the LIF serves.
    bool pstate_follows_restore = false;
    PdClient *pd = nullptr;
    sdk::platform::devapi *dev_api = nullptr;
    sdk::platform::lif_info_s hal_lif_info{};
    eth_lif_res_t *res = nullptr;
    const eth_devspec *spec = nullptr;
    uint8_t cosA = 0, cosB = 0, admin_cosA = 0, admin_cosB = 0;
    queue_info qinfo[sdk::platform::LIF_NUM_QTYPES]{};
    uint8_t *lif_config = nullptr;
    uint64_t lif_config_addr = 0;
    uint8_t *lif_status = nullptr;
    uint64_t lif_status_addr = 0;
    uint64_t lif_stats_addr = 0;
    uint64_t lif_hwstamp_addr = 0;
    rareva::Port *port = nullptr;
    NotifyQ *notify_q = nullptr;
    bool notify_enabled = false;
    uint64_t edma_buf_addr = 0;
    uint8_t *edma_buf = nullptr;
    ev_timer stats_timer{};
    ev_timer sched_eval_timer{};
    ethlif_pstate_v1_s *lif_pstate = nullptr;
    sdk::lib::shmstore *pstate_store = nullptr;
    AdminQ *adminq = nullptr;
    edma_q *edmaq = nullptr;
    edma_q *edmaq_async = nullptr;
    sdk::lib::mem_allocator *devcmd_region = nullptr;
    sdk::lib::mem_allocator *rareva_region = nullptr;
    sdk::lib::mem_allocator *eth_dcache_region = nullptr;

private:
    status_code_t EthQInit(const eth_queue_kind &kind, const ethq::q_init_req *c,
                           vorta_q_init_comp *cpl);
    status_code_t EthQInitCheck(const eth_queue_kind &kind, const ethq::q_init_req *c);
    // The first checks of an admin or notify queue's Q_INIT: the LIF
    // initialised, version 0, an index below qid_count, its interrupt, its
    // ring size (ring_error the line of a bad one).
    status_code_t ServiceQInitCheck(const ethq::q_init_req *c, uint32_t qid_count,
                                    const char *ring_error);
    uint8_t QueueCosB(bool rx, uint8_t cos);
    uint64_t RxCompBuf(uint64_t qstate, uint32_t qid);
    uint64_t HostRingAddr(uint64_t addr) const;
    int GetStage0PcOffset(const char *program, const char *label, uint8_t *offset);
    status_code_t EthQControl(uint8_t hw_qtype, uint32_t qid, uint8_t oper);
    status_code_t _AddMacFilter(uint64_t mac, uint32_t *filter_id, bool flag);
    status_code_t _AddVlanFilter(uint16_t vlan, uint32_t *filter_id, bool flag);
    status_code_t _AddMacVlanFilter(uint64_t mac, uint16_t vlan, uint32_t *filter_id, bool flag);
    status_code_t FilterAddStatus(sdk::sdk_ret_t ret, bool vlan);
    bool TakeFilterId(uint32_t *filter_id, bool flag);
    template <typename Map>
    void FreeUpFilters(Map &filters);
    uint64_t NextEid(void);
    void PublishLifStatus(void);
    uint32_t NextLinkState(void) const;
    uint32_t RdmaLifId(void) const;
    bool RdmaAddrValid(uint64_t dma_addr) const;
    uint64_t RdmaHostAddr(uint64_t dma_addr) const;
    void StartWithNewRecord(bool upgrade);
    void CreatePstate(bool upgrade);
    void LogCreated(void);
    std::string PstateName(void) const;
    sdk::sdk_ret_t SyncPipeline(void);
    sdk::sdk_ret_t ResumeServices(void);
    status_code_t HwInit(void);
    status_code_t ServiceQueuesInit(void);
    void HalLifInfoInit(void);
    edma_q *EdmaQueueInit(uint32_t qid);
    status_code_t ToggleQueues(uint32_t qtype, uint32_t count, bool enable);
    status_code_t DevapiStatus(sdk::sdk_ret_t ret) const;
    status_code_t Dispatch(uint8_t opcode, void *cmd, void *req_data, void *comp,
                           void *resp_data);
};

// The host clock's multiplier for a shift of 31 (LIF_SETPHC).
uint64_t phc_normalized_mult(uint32_t mult, uint32_t shift);

// Whole seconds and nanoseconds from start to end: 0 when end is earlier.
struct timespec admin_cmd_elapsed(const struct timespec &start, const struct timespec &end);
