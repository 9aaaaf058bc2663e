// The LIF of a pass-through VF. The VF's rings lie in host memory and are
// served by the DMA pipelines' programs through the LIF's queue states; the
// LIF owns those states, a slot of the pass-through card-memory regions for
// the programs' working areas, the VF's interrupts, its RSS, rate limit and
// its record in the pass-through database. The host driver brings it up in
// two commands: VF_INIT hands over every queue's state (written stopped),
// Q_CONTROL starts them. Everything runs on the device manager's loop.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "rareva/eth.hpp"
#include "rareva/eth_lif_pstate.hpp"
#include "rareva/eth_lif_types.hpp"
#include "sdk/platform/devapi/lif_info.hpp"
#include "sdk/platform/devapi/port_info.hpp"

namespace sdk::lib {
class indexer;
class mem_allocator;
}    // namespace sdk::lib
namespace rareva {
class Port;
}
class KyvDev;
class EthLif;

// The queue types of a pass-through LIF.
enum kyv_hw_qtype : uint8_t {
    KYV_QTYPE_RX_PKT = 0,
    KYV_QTYPE_TX_PKT = 1,
    KYV_QTYPE_TX_PREF = 4,
    KYV_QTYPE_RX_PREF = 5,
    KYV_QTYPE_RX_RING1 = 6,
};

// The pass-through command set inside VORTA_CMD_KYV_MESSAGE.
enum kyv_cmd_opcode : uint8_t {
    KYV_CMD_VF_IDENTIFY = 1,
    KYV_CMD_VF_INIT = 2,
    KYV_CMD_VF_GET_Q_STATE = 3,
    KYV_CMD_VF_Q_CONTROL = 4,
    KYV_CMD_VF_LIF_SET_ATTR = 5,
    KYV_CMD_VF_GET_Q_STATS_AND_STATUS = 6,
    KYV_CMD_VF_SET_RATE_LIMIT = 12,
};
// The pass-through record starts at this byte of the 64-byte command.
constexpr uint32_t KYV_CMD_OFFSET = 8;

constexpr uint32_t KYV_LIF_TYPE = 14;
constexpr uint32_t KYV_MAX_QUEUES = 16;    // of each kind, and interrupts
constexpr uint32_t KYV_RES_SLOTS = 256;
constexpr uint32_t KYV_EDMA_BUF_SIZE = 4096;
constexpr uint32_t KYV_QSTATE_SIZE = 64;

// The LIF's slot r in "kyv_tx_region" and "kyv_rx_region".
constexpr uint64_t KYV_TX_SOP_OFFSET = 0, KYV_TX_SOP_SLOT = 0x40000;
constexpr uint64_t KYV_TX_PREF_OFFSET = 0x4000000, KYV_TX_PREF_SLOT = 0x40000;
constexpr uint64_t KYV_TX_TSO_OFFSET = 0x8000000, KYV_TX_TSO_SLOT = 0x4000;
constexpr uint64_t KYV_TX_CQ_OFFSET = 0x8400000, KYV_TX_CQ_SLOT = 0x400;
constexpr uint64_t KYV_TX_STATS_OFFSET = 0x8440000, KYV_TX_STATS_SLOT = 0x400;
constexpr uint64_t KYV_TX_SLOTS_END = 0x8480000;
constexpr uint64_t KYV_DB_OFFSET = 0x8480000;          // the database header
constexpr uint64_t KYV_RING_CAP_OFFSET = 0x84C0000;    // the four ring-cap bytes
constexpr uint64_t KYV_RX_SOP_OFFSET = 0, KYV_RX_SOP_SLOT = 0x10000;
constexpr uint64_t KYV_RX_PREF_OFFSET = 0x1000000, KYV_RX_PREF_SLOT = 0x40000;
constexpr uint64_t KYV_RX_STATS_OFFSET = 0x5000000, KYV_RX_STATS_SLOT = 0x400;
constexpr uint64_t KYV_RX_REGION_MIN = 0x5040000;
// Per queue within a slot.
constexpr uint64_t KYV_TX_SOP_Q = 16384, KYV_TX_PREF_Q = 16384, KYV_TX_TSO_Q = 1024;
constexpr uint64_t KYV_TX_CQ_Q = 64, KYV_RX_SOP_Q = 4096, KYV_RX_PREF_Q = 16384;
constexpr uint64_t KYV_RX_STATS_Q = 64;

class KyvLif {
public:
    KyvLif(KyvDev *dev, sdk::platform::devapi *dev_api, const void *spec, PdClient *pd,
           eth_lif_res_t *res, rareva::Port *port);
    // Gives back the slot and the EDMA buffer; the queue states stay.
    ~KyvLif();
    KyvLif(const KyvLif &) = delete;
    KyvLif &operator=(const KyvLif &) = delete;

    // Set-up by the device.
    void Init(void);
    void Create(void);
    void LifAcquireResource(void);
    void LifReleaseResource(void);
    void QinfoInit(void);
    void LifStatsInit(bool clear);
    void LifStatsClear(void);
    void SetHalClient(sdk::platform::devapi *api) { dev_api = api; }
    void HalEventHandler(bool status);

    // The pass-through commands (the record at req + KYV_CMD_OFFSET).
    status_code_t CmdHandler(void *req, void *req_data, void *resp, void *resp_data);
    status_code_t KyvVfIdentify(void *req, void *req_data, void *resp);
    status_code_t KyvVfInit(void *req, void *req_data, void *resp);
    status_code_t KyvVfQControl(void *req, void *req_data, void *resp);
    status_code_t KyvVfLifSetAttr(void *req, void *req_data, void *resp);
    status_code_t KyvVFLifSetRateLimit(void *req, void *req_data, void *resp);
    // The queues' statistics into the host's statistics buffer, and the
    // stopped queues' codes into its status buffer when any stopped.
    status_code_t KyvVFGetQueueStatsAndStatus(void);
    void GetTxQStats(uint8_t qid, void *rec);
    void GetRxQStats(uint8_t qid, void *rec);
    void GetTxQStatus(uint8_t qid, void *status);
    void GetRxQStatus(uint8_t qid, void *status);
    // A quiesced VF's queue and interrupt state into the host's buffer, then
    // the LIF's reset.
    status_code_t KyvVfGetQState(void *cmd, void *data, void *comp, void *comp_data);
    status_code_t SaveQueueState(const void *cmd, const void *data, uint8_t *out, uint32_t *len);
    void SaveTxQState(uint8_t qid, void *rec);
    void SaveRxQState(uint8_t qid, void *rec);
    void SaveIntrState(uint8_t count, void *recs);

    // Operations; results are VORTA_RC_ codes.
    status_code_t CmdInit(void);
    status_code_t ActivateLif(void);
    // Stops the running queues: 0, 14 when the LIF is not up with active
    // queues, 12 when a queue did not report its stop in time.
    status_code_t QuiesceLif(void);
    bool IsLifQuiesced(void) const;
    status_code_t Reset(void);
    void StartTxQ(uint8_t qid);
    void StartRxQ(uint8_t qid);
    status_code_t ResetQueues(uint8_t qtype);
    void ResetIntrState(void);
    void ResetRSS(void);
    status_code_t SetRxRSSHashType(uint32_t types);
    status_code_t SetRxRSSIndirTable(const uint8_t *table, uint32_t size);
    status_code_t SetMtu(uint32_t mtu);
    status_code_t SetFeatures(uint64_t features);
    status_code_t SetMAC(const uint8_t *mac);
    status_code_t SetMaxTxRate(uint32_t rate);
    status_code_t UpdateHalLifAdminStatus(sdk::types::lif_state_e state);
    // The adaptive coalescing step, with each interrupt's packet count.
    void KyvUpdateIntrCoalParams(const uint64_t *pkt_counts);
    void LifEventHandler(sdk::platform::port_status_s *st);
    void LinkEventHandler(sdk::platform::port_status_s *st);
    void UpdateLifPersistentDB(void);

    // VF_INIT's checks and the restore of the queues it describes.
    status_code_t ValidateVFState(const void *cmd, const void *cfg, const uint8_t *params,
                                  uint32_t params_size);
    status_code_t RestoreQueueState(const void *cmd, const void *cfg, uint8_t *params,
                                    uint32_t params_size);
    status_code_t RestoreTxQState(uint8_t qid, const void *txq, bool flag);
    status_code_t RestoreRxQState(uint8_t qid, const void *rxq, bool flag);
    status_code_t RestoreIntrState(bool automask, uint8_t count, const void *intrs);

    bool IsLifInitialized(void) const { return lif_pstate.state > LIF_STATE_INITING; }
    const char *Name(void) const { return lif_pstate.name; }
    uint32_t HwLifId(void) const { return uint32_t(hal_lif_info.lif_id); }
    // The LIF's queue state of a type, 0 when it has none.
    uint64_t QstateAddr(uint8_t qtype, uint8_t qid) const;

    static const char *kyv_opcode_to_str(uint8_t opcode);
    static const char *lif_state_to_str(uint32_t state);
    static const char *admin_state_to_str(uint32_t state);
    static const char *port_status_to_str(uint8_t status);
    static sdk::types::lif_state_e ConvertKyvLifStateToLifState(uint32_t state);
    // The flags of rss_type from the host's two-byte value.
    static uint8_t RssTypeFromHost(uint32_t types);
    // The coalescing value of a packet count's growth in one evaluation.
    static uint32_t CoalFromPacketDelta(uint64_t delta);

    static sdk::lib::indexer *kyv_res_allocator;
    // The clock of the coalescing evaluation; tests set their own.
    using clock_fn_t = void (*)(struct timeval *now);
    static clock_fn_t coal_clock;
    // The gap between the quiesce's polls; tests count them instead.
    using sleep_fn_t = void (*)(void);
    static sleep_fn_t quiesce_sleep;

    KyvDev *dev = nullptr;
    EthLif *pf_lif = nullptr;
    uint64_t kyv_tx_sop_queue_base = 0;
    uint64_t kyv_tx_pref_queue_base = 0;
    uint64_t kyv_tx_tso_hdr_buf_base = 0;
    uint64_t kyv_tx_cq_state_base = 0;
    uint64_t kyv_tx_stats_base = 0;
    uint64_t kyv_rx_sop_queue_base = 0;
    uint64_t kyv_rx_pref_queue_base = 0;
    uint64_t kyv_rx_stats_base = 0;
    uint16_t kyv_resource_id = KYV_RES_SLOTS;
    uint64_t lif_stats_addr = 0;
    bool init_done = false;
    PdClient *pd = nullptr;
    sdk::platform::devapi *dev_api = nullptr;
    sdk::platform::lif_info_s hal_lif_info{};
    eth_lif_res_t *res = nullptr;
    uint8_t cosA = 0, cosB = 0;
    const eth_devspec *spec = nullptr;
    queue_info qinfo[sdk::platform::LIF_NUM_QTYPES]{};
    rareva::Port *port = nullptr;
    sdk::lib::mem_allocator *rareva_mem = nullptr;
    uint64_t features = 0;
    uint32_t mtu = 0;
    uint8_t tx_ring_cap_lo = 0, tx_ring_cap_hi = 0, rx_ring_cap_lo = 0, rx_ring_cap_hi = 0;
    uint64_t edma_buf_addr = 0;
    uint8_t *edma_buf = nullptr;
    uint8_t num_active_txq = 0, num_active_rxq = 0, num_intrs = 0;
    uint16_t stats_buf_size = 0, status_buf_size = 0;
    uint64_t dma_stats_iova = 0, dma_status_iova = 0;
    uint32_t intr_unmask_bitmap = 0;
    bool queues_stopped = true;
    bool intr_state_reset = true;
    uint8_t txq_intr[KYV_MAX_QUEUES]{};
    uint8_t rxq_intr[KYV_MAX_QUEUES]{};
    uint8_t intr_coal[KYV_MAX_QUEUES]{};
    uint64_t intr_pkt_count[KYV_MAX_QUEUES]{};
    struct timeval coal_eval_time{};
    ethlif_pstate_v1_s lif_pstate{};

private:
    bool qstate_mapped = false;
    uint8_t qstate_byte(uint8_t qtype, uint8_t qid, uint32_t offset) const;
    // The first size bytes of the EDMA buffer to the host address.
    bool CopyToHost(uint64_t host_addr, uint32_t size);
    uint64_t QstateByteAddr(uint8_t qtype, uint8_t qid, uint32_t offset) const;
    // False, changing nothing, when the enable is clear already.
    bool ClearStageEnable(uint8_t qtype, uint8_t qid, uint8_t byte, uint8_t bit);
    // A queue's status byte as the programs left it (bit 0: stopped).
    uint8_t StopStatus(uint8_t qtype, uint8_t qid, uint8_t byte);
    bool PollStops(uint32_t *tx_map, uint32_t *rx_map);
    bool AllQueuesStopped(void);
    void ReadQstate(uint8_t qtype, uint8_t qid, uint8_t *out) const;
    status_code_t CmdInitFirst(void);
    void ReadRingCaps(void);
    void ClearActiveCounts(void);
    // One byte of a queue state set, the state's P4+ cache invalidated.
    void QstateBytes(uint8_t qtype, uint8_t qid, const std::pair<uint8_t, uint8_t> *bytes,
                     size_t count, uint32_t action);
};

// The card address of the pass-through database header (0 until the first
// LIF acquires its slot).
extern uint64_t kyv_persistent_header_addr;
