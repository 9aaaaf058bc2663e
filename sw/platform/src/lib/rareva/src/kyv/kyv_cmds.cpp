// The pass-through command set that a VF's driver sends through its PF's
// command page: identify, init, queue control, LIF attributes, rate limit.
#include <algorithm>
#include <cstring>

#include "common/cmd_fields.hpp"
#include "common/host_addr.hpp"
#include "kyv_vf_init.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/kyv_dev.hpp"
#include "rareva/kyv_lif.hpp"
#include "rareva/logger.hpp"

namespace {

// Runs the commands that a VF's driver passes through its PF. CmdHandler finds the record inside
// the request, picks a handler by opcode and returns its status code; larger answers go to
// req_data and a done byte to resp. VF_INIT takes a created or reset LIF, checks the command,
// initialises the LIF and restores its queues from a parameter block copied from the host.
// Attributes and rate limits are accepted only while the LIF is up or down. VF_INIT and Q_CONTROL
// finish by refreshing the VF's record in the persistent database.
constexpr uint32_t CMD_VF_INDEX = 2;    // of the 64-byte command
constexpr uint32_t STATS_POLL_LOG_EVERY = 1541;
constexpr uint32_t COMP_DONE_BYTE = 1;
// Tags an EdmaCopy source as a host address. It is ORed in after host_addr_fits() has accepted the
// address, so bit 63 is still clear and no address bit is lost.
constexpr uint64_t HOST_ADDR_FLAG = 1ull << 63;
constexpr uint32_t DEFAULT_RATE = 100000;

// The identify answer.
constexpr uint32_t ID_VERSION = 0, ID_LIF_COUNT = 4, ID_INTR_COUNT = 8, ID_MTU = 12;
constexpr uint32_t ID_FEATURES = 16, ID_TXQ_COUNT = 28, ID_RXQ_COUNT = 32;
constexpr uint32_t ID_DEFAULT_MTU = 1500;
constexpr uint64_t ID_FEATURE_WORD = 0x17;

// LIF_SET_ATTR and SET_RATE_LIMIT fields.
constexpr uint32_t ATTR_ID = 1, ATTR_VALUE = 8, ATTR_TABLE_SIZE = 16;
// An id without an enumerator, such as 4, reaches the default case of the attribute switch and is
// answered with ENOSUPP.
enum kyv_attr : uint8_t {
    KYV_ATTR_RSS_INDIR = 0,
    KYV_ATTR_RSS_HASH = 1,
    KYV_ATTR_MTU = 2,
    KYV_ATTR_MAC = 3,
    KYV_ATTR_FEATURES = 5,
};
constexpr uint32_t RATE_ENABLE = 1, RATE_VALUE = 4, RATE_POLICY = 8;
constexpr uint32_t QCTL_ENABLE = 1;

// Shared by every pass-through LIF: the statistics polls seen.
uint32_t stats_poll_count = 0;

// Gates the attribute and rate limit commands: a LIF still in the CREATED or RESET state that
// VF_INIT starts from is refused.
bool
lif_up_or_down (uint32_t state)
{
    return state == LIF_STATE_UP || state == LIF_STATE_DOWN;
}

}    // namespace

// The VF index is read from the outer command and serves only the log line. The handlers get the
// record KYV_CMD_OFFSET bytes further on, so the ATTR_, RATE_ and QCTL_ offsets count from there.
status_code_t
KyvLif::CmdHandler (void *req, void *req_data, void *resp, void *)
{
    auto *rec = static_cast<uint8_t *>(req) + KYV_CMD_OFFSET;
    const uint8_t opcode = rec[0];
    const uint16_t vf_index = rec_get<uint16_t>(req, CMD_VF_INDEX);
    if (opcode == KYV_CMD_VF_GET_Q_STATS_AND_STATUS) {
        // Polled all the time: only every 1541st is logged.
        if (++stats_poll_count % STATS_POLL_LOG_EVERY != 0) {
            return KyvVFGetQueueStatsAndStatus();
        }
    }
    NIC_LOG_INFO("{}: vf({}): opcode: {}", Name(), vf_index, kyv_opcode_to_str(opcode));
    switch (opcode) {
    case KYV_CMD_VF_IDENTIFY:
        return KyvVfIdentify(rec, req_data, resp);
    case KYV_CMD_VF_INIT:
        return KyvVfInit(rec, req_data, resp);
    case KYV_CMD_VF_Q_CONTROL:
        return KyvVfQControl(rec, req_data, resp);
    case KYV_CMD_VF_LIF_SET_ATTR:
        return KyvVfLifSetAttr(rec, req_data, resp);
    case KYV_CMD_VF_SET_RATE_LIMIT:
        return KyvVFLifSetRateLimit(rec, req_data, resp);
    // Reached only by the polls whose count divides by 1541; the others have returned above.
    // Without this case those logged polls would be answered with EINVAL.
    case KYV_CMD_VF_GET_Q_STATS_AND_STATUS:
        return KyvVFGetQueueStatsAndStatus();
    case KYV_CMD_VF_GET_Q_STATE:
        return KyvVfGetQState(rec, req_data, resp, req_data);
    // Acknowledged without doing anything, so the driver sees success; opcodes with no case at all
    // get EINVAL.
    case 7: case 8: case 9: case 10: case 11: case 13:
        return VORTA_RC_SUCCESS;
    default:
        NIC_LOG_ERR("[{}:{}] Invalid KYV opcode", "CmdHandler", __LINE__);
        return VORTA_RC_EINVAL;
    }
}

// The answer is built from the device's spec and fixed values without a look at the LIF's state,
// so it can be asked for before VF_INIT.
status_code_t
KyvLif::KyvVfIdentify (void *, void *req_data, void *resp)
{
    EthDevInfo info{};
    dev->GetEthDevInfo(&info);
    const eth_devspec *s = info.eth_spec;
    rec_put<uint8_t>(req_data, ID_VERSION, 1);
    rec_put<uint32_t>(req_data, ID_LIF_COUNT, s->lif_count);
    rec_put<uint32_t>(req_data, ID_INTR_COUNT, s->intr_count);
    rec_put<uint32_t>(req_data, ID_MTU, ID_DEFAULT_MTU);
    rec_put<uint64_t>(req_data, ID_FEATURES, ID_FEATURE_WORD);
    rec_put<uint32_t>(req_data, ID_TXQ_COUNT, s->txq_count);
    rec_put<uint32_t>(req_data, ID_RXQ_COUNT, s->rxq_count);
    static_cast<uint8_t *>(resp)[COMP_DONE_BYTE] = 1;
    return VORTA_RC_SUCCESS;
}

// Every check on the command's own fields comes before the LIF changes, so
// a refused command leaves the VF as it was; a failure after the LIF's
// initialisation resets it, leaving it ready for another VF_INIT.
status_code_t
KyvLif::KyvVfInit (void *req, void *req_data, void *resp)
{
    // A second VF_INIT on a running LIF ends here with EBUSY, and so does one on a reset LIF that
    // still counts an active queue.
    if ((lif_pstate.state != LIF_STATE_CREATED && lif_pstate.state != LIF_STATE_RESET) ||
        lif_pstate.active_q_cnt != 0) {
        NIC_LOG_ERR("{} Lif not in clean state to be used for KYV, state:{}, active_q_ref_cnt: {} ",
                    Name(), lif_state_to_str(lif_pstate.state), uint32_t(lif_pstate.active_q_cnt));
        return VORTA_RC_EBUSY;
    }
    const kyv_vf_init_cmd c = kyv_vf_init_cmd::from(req);
    // Has to come before kyv_vf_cfg::from(), which reads the configuration out of req_data.
    if (c.cfg_size < KYV_VF_CFG_MIN_SIZE) {
        NIC_LOG_ERR("{}: InitVF invalid data size: {}", Name(), c.cfg_size);
        return VORTA_RC_EINVAL;
    }
    const kyv_vf_cfg cfg = kyv_vf_cfg::from(req_data);
    NIC_LOG_DEBUG("{}: InitVF vfId{}: num_tx_queues: {} num_rx_queues: {} num_intrs: {} mtu: {}",
                  Name(), dev->VfIndex(), cfg.num_txq, cfg.num_rxq, cfg.num_intrs, cfg.mtu);
    // Kept in 64 bits until both limits have passed, so that a huge size cannot be cut down to one
    // that fits. The block may fill the host's buffer exactly but must be smaller than the EDMA
    // buffer: were that 4096 bytes, 4095 would pass and 4096 be refused.
    const uint64_t params_size = kyv_vf_params_size(cfg);
    if (params_size >= KYV_EDMA_BUF_SIZE || params_size > c.dma_buf_size) {
        NIC_LOG_ERR("{}: InitVF parameter block of {} bytes exceeds the buffer: {}", Name(),
                    params_size, std::min<uint64_t>(c.dma_buf_size, KYV_EDMA_BUF_SIZE - 1));
        return VORTA_RC_EINVAL;
    }
    // Each of these becomes a tagged copy address: bits at 52 and above
    // would reach another function's memory.
    if (!host_addr_fits(c.params_addr) || !host_addr_fits(c.stats_addr) ||
        !host_addr_fits(c.status_addr)) {
        NIC_LOG_ERR("{}: unsupported host address, more than 52 bits", Name());
        return VORTA_RC_ENOSUPP;
    }
    NIC_LOG_DEBUG("{}: vf_params_addr {:#x} dma_buffer_size {}", Name(), c.params_addr,
                  c.dma_buf_size);

    status_code_t status = CmdInit();
    if (status != VORTA_RC_SUCCESS) {
        NIC_LOG_ERR("{}: Fail to initialize lif, status {}", Name(), status);
        return status;
    }
    const uint32_t size = uint32_t(params_size);
    // The null test must stay first, as the copy runs through the PF's LIF. The 16-bit cast keeps
    // the size whole only while KYV_EDMA_BUF_SIZE is at most 65536.
    if (pf_lif == nullptr ||
        pf_lif->EdmaCopy(c.params_addr | HOST_ADDR_FLAG, edma_buf_addr, uint16_t(size)) != 0) {
        NIC_LOG_ERR("{}: Fail to dma the cmd data from host side {}", Name(), c.params_addr);
        Reset();
        return VORTA_RC_EIO;
    }
    // The block copied to edma_buf_addr is read here through edma_buf. Queue state is restored
    // only from a block that passed validation; a failure of either step ends in the single
    // Reset() below and returns that step's status.
    status = ValidateVFState(req, req_data, edma_buf, size);
    if (status == VORTA_RC_SUCCESS) {
        status = RestoreQueueState(req, req_data, edma_buf, size);
        if (status != VORTA_RC_SUCCESS) {
            NIC_LOG_ERR("{}: Fail to restore lif state, status: {}", Name(), status);
        }
    }
    if (status != VORTA_RC_SUCCESS) {
        Reset();
        return status;
    }
    static_cast<uint8_t *>(resp)[COMP_DONE_BYTE] = 1;
    // Comes last so that the record describes the restored queues and buffers; the failure paths
    // above return without writing one from here.
    UpdateLifPersistentDB();
    return VORTA_RC_SUCCESS;
}

// Any nonzero enable byte activates the LIF, zero quiesces it. There is no state check here: a
// refusal comes from those two calls. The record carries the LIF state, so it is refreshed once
// the change has succeeded.
status_code_t
KyvLif::KyvVfQControl (void *req, void *, void *)
{
    const bool enable = rec_get<uint8_t>(req, QCTL_ENABLE) != 0;
    const status_code_t status = enable ? ActivateLif() : QuiesceLif();
    if (status != VORTA_RC_SUCCESS) {
        NIC_LOG_ERR("{}: Fail to {} the vf, status: {}", Name(), enable ? "activate" : "quiesce",
                    status);
        return status;
    }
    UpdateLifPersistentDB();
    return VORTA_RC_SUCCESS;
}

status_code_t
KyvLif::KyvVfLifSetAttr (void *req, void *, void *)
{
    if (!lif_up_or_down(lif_pstate.state)) {
        NIC_LOG_ERR("{}: Not ready for setting lif attribute.", Name());
        return VORTA_RC_EINVAL;
    }
    const uint8_t attr = rec_get<uint8_t>(req, ATTR_ID);
    // Stands for every id without a case, which is why the default case only breaks.
    status_code_t status = VORTA_RC_ENOSUPP;
    switch (attr) {
    case KYV_ATTR_RSS_INDIR: {
        const uint64_t addr = rec_get<uint64_t>(req, ATTR_VALUE);
        // The size must divide ETHLIF_RSS_INDIR_LEN evenly: if that were 128, 64 would pass and 48
        // would fail, leaving a remainder of 32. Zero is tested first because the remainder would
        // otherwise divide by it.
        const uint32_t size = rec_get<uint32_t>(req, ATTR_TABLE_SIZE);
        // Checked before the copy, which must stay within the EDMA buffer.
        if (size == 0 || size > ETHLIF_RSS_INDIR_LEN || ETHLIF_RSS_INDIR_LEN % size != 0) {
            NIC_LOG_ERR("{}: Invalid indirection table size: {}", Name(), size);
            status = VORTA_RC_EINVAL;
        } else if (!host_addr_fits(addr)) {
            NIC_LOG_ERR("{}: unsupported host address, more than 52 bits", Name());
            status = VORTA_RC_ENOSUPP;
        } else if (pf_lif == nullptr ||
                   pf_lif->EdmaCopy(addr | HOST_ADDR_FLAG, edma_buf_addr, uint16_t(size)) != 0) {
            NIC_LOG_ERR("{}: Failed to DMA indir table from host", Name());
            // A failed copy, or a LIF without a PF, is ENOENT here, while VF_INIT reports the same
            // two cases as EIO.
            status = VORTA_RC_ENOENT;
        } else {
            status = SetRxRSSIndirTable(edma_buf, size);
        }
        break;
    }
    case KYV_ATTR_RSS_HASH:
        status = SetRxRSSHashType(rec_get<uint32_t>(req, ATTR_VALUE));
        break;
    case KYV_ATTR_MTU:
        status = SetMtu(rec_get<uint32_t>(req, ATTR_VALUE));
        break;
    case KYV_ATTR_MAC:
        // Passes a pointer into the command itself, where the address starts at byte 8 of the
        // record.
        status = SetMAC(static_cast<const uint8_t *>(req) + ATTR_VALUE);
        break;
    case KYV_ATTR_FEATURES:
        status = SetFeatures(rec_get<uint64_t>(req, ATTR_VALUE));
        break;
    default:
        break;
    }
    if (status != VORTA_RC_SUCCESS) {
        NIC_LOG_ERR("{}: Fail to set KYV vf attribute: {}, status: {}", Name(), attr, status);
    }
    return status;
}

status_code_t
KyvLif::KyvVFLifSetRateLimit (void *req, void *, void *)
{
    if (!lif_up_or_down(lif_pstate.state)) {
        NIC_LOG_ERR("{}: Not ready for setting rate limit", Name());
        return VORTA_RC_EINVAL;
    }
    const uint32_t policy = rec_get<uint32_t>(req, RATE_POLICY);
    if (policy != 0) {
        NIC_LOG_ERR("Not supported rate limit policy: {}", policy);
        return VORTA_RC_EINVAL;
    }
    // Switching the limit off still programs a rate, the default one. Enable 1 with value 5000
    // sets 5000; enable 0 with the same value sets 100000.
    const uint32_t rate =
        rec_get<uint8_t>(req, RATE_ENABLE) ? rec_get<uint32_t>(req, RATE_VALUE) : DEFAULT_RATE;
    const status_code_t status = SetMaxTxRate(rate);
    if (status != VORTA_RC_SUCCESS) {
        NIC_LOG_ERR("{}: Fail to set rate limit,  status: {}", Name(), status);
    }
    return status;
}
