// KYV_CMD_VF_GET_Q_STATE: a quiesced VF's producer, consumer and generation
// state of every queue and the mask and pending state of every interrupt,
// read out of the queue states into a blob for the host, which can hand it
// back in a VF_INIT; then the final statistics and the LIF's reset.
#include <cstring>

#include "common/cmd_fields.hpp"
#include "common/host_addr.hpp"
#include "irq/intr.hpp"
#include "rareva/kyv_lif.hpp"
#include "rareva/logger.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

// Turns a stopped VF's queue states into a compact blob and sends it to the host. KyvVfGetQState
// checks the request and the queues, SaveQueueState packs Tx, Rx and interrupt records back to
// back into edma_buf, and CopyToHost sends them. The statistics, the completion's offsets and the
// LIF's reset follow, in that order. The field positions are those that kyv_restore.cpp writes.
constexpr uint32_t SAVED_TXQ = 8, SAVED_RXQ = 14, SAVED_INTR = 8;
constexpr uint32_t TX_SOP_ENTRY = 16, RX_SOP_ENTRY = 4;
constexpr uint8_t TX_STOPPED_BYTE = 14, RX_STOPPED_BYTE = 13;
constexpr uint32_t COMP_TXQ_OFFSET = 2, COMP_RXQ_OFFSET = 4, COMP_INTR_OFFSET = 6;

// The counts stay 32 bits wide as the host sent them, so that they are compared before anything
// narrows them.
struct get_q_state_cmd {
    uint32_t buf_len;
    uint64_t buf_addr;
    uint32_t num_txq, num_rxq, num_intrs;

    static get_q_state_cmd from(const void *r)
    {
        return {rec_get<uint32_t>(r, 4), rec_get<uint64_t>(r, 8), rec_get<uint32_t>(r, 16),
                rec_get<uint32_t>(r, 20), rec_get<uint32_t>(r, 24)};
    }
};

uint16_t
le16 (const uint8_t *b, size_t at)
{
    return rec_get<uint16_t>(b, at);
}

uint16_t
be16 (const uint8_t *b, size_t at)
{
    return uint16_t(b[at] << 8 | b[at + 1]);
}

// Undoes the restore's addr64: the stored 32 bits count units of 64 bytes.
uint64_t
addr64_at (const uint8_t *b, size_t at)
{
    return uint64_t(rec_get<uint32_t>(b, at)) << 6;
}

uint8_t
bit7 (uint8_t v)
{
    return v >> 7;
}

}    // namespace

void
KyvLif::ReadQstate (uint8_t qtype, uint8_t qid, uint8_t *out) const
{
    sdk::lib::pal_mem_rd(QstateByteAddr(qtype, qid, 0), out, KYV_QSTATE_SIZE, 0);
}

// Writes 8 bytes: producer, consumer and completion index, then the ring's and the completion
// ring's generation. The queue must have stopped, as the states are read one after another.
void
KyvLif::SaveTxQState (uint8_t qid, void *rec)
{
    uint8_t pref[KYV_QSTATE_SIZE], pkt[KYV_QSTATE_SIZE];
    ReadQstate(KYV_QTYPE_TX_PREF, qid, pref);
    ReadQstate(KYV_QTYPE_TX_PKT, qid, pkt);
    const uint16_t prod = le16(pref, 8);
    uint16_t cons = le16(pref, 14);
    // Equal indexes mean that the packet stage has used up the SOP queue, and the prefetch state's
    // own consumer is right. Otherwise descriptors were fetched but not processed, and the first
    // of them is where the host's ring has to resume.
    if (be16(pref, 20) != le16(pkt, 10)) {
        // The consumer the packet stage has reached, from its SOP entry.
        uint8_t entry[TX_SOP_ENTRY];
        sdk::lib::pal_mem_rd(addr64_at(pref, 45) + uint64_t(le16(pkt, 10)) * TX_SOP_ENTRY, entry,
                             sizeof(entry), 0);
        // A 12-bit index across two bytes: 0x12 and 0x34 give 0x123.
        cons = uint16_t(entry[0] << 4 | entry[1] >> 4);
    }
    // The stored generation belongs to the fetch index at 10. If that is below the consumer,
    // fetching has wrapped since, and the bit is flipped back: fetch 5, consumer 500 and
    // generation 1 save 0.
    const uint8_t gen = uint8_t(bit7(pref[25]) ^ (le16(pref, 10) < cons ? 1 : 0));
    uint8_t cq[4];
    sdk::lib::pal_mem_rd(addr64_at(pkt, 35), cq, sizeof(cq), 0);
    auto *r = static_cast<uint8_t *>(rec);
    rec_put<uint16_t>(r, 0, prod);
    rec_put<uint16_t>(r, 2, cons);
    rec_put<uint16_t>(r, 4, be16(cq, 0));
    r[6] = gen;
    r[7] = bit7(cq[2]);
}

// Fills 13 of the record's 14 bytes. Ring 1 comes from the prefetch state, ring 2 and the
// completion ring from the ring1 state.
void
KyvLif::SaveRxQState (uint8_t qid, void *rec)
{
    uint8_t pref[KYV_QSTATE_SIZE], pkt[KYV_QSTATE_SIZE], ring1[KYV_QSTATE_SIZE];
    ReadQstate(KYV_QTYPE_RX_PREF, qid, pref);
    ReadQstate(KYV_QTYPE_RX_PKT, qid, pkt);
    ReadQstate(KYV_QTYPE_RX_RING1, qid, ring1);
    uint16_t cons;
    if (be16(pref, 20) == le16(pkt, 10)) {
        // Even with the SOP queue used up, a descriptor may be held in the prefetch state. Its
        // 12-bit index, the low nibble of byte 28 and then byte 29, is taken in place of the one
        // at 14: 0x5A and 0x10 give 0xA10.
        const bool pending_desc = rec_get<uint32_t>(pref, 26) != 0;
        cons = pending_desc ? uint16_t((pref[28] & 0x0F) << 8 | pref[29]) : le16(pref, 14);
    } else {
        uint8_t entry[RX_SOP_ENTRY];
        sdk::lib::pal_mem_rd(addr64_at(pref, 43) + uint64_t(le16(pkt, 10)) * RX_SOP_ENTRY, entry,
                             sizeof(entry), 0);
        cons = uint16_t((entry[2] & 0x0F) << 8 | entry[3]);
    }
    auto *r = static_cast<uint8_t *>(rec);
    rec_put<uint16_t>(r, 0, le16(pref, 8));
    rec_put<uint16_t>(r, 2, cons);
    rec_put<uint16_t>(r, 4, le16(ring1, 8));
    rec_put<uint16_t>(r, 6, le16(ring1, 10));
    rec_put<uint16_t>(r, 8, be16(ring1, 12));
    r[10] = uint8_t(bit7(pref[24]) ^ (le16(pref, 10) < cons ? 1 : 0));
    r[11] = bit7(ring1[39]);
    r[12] = bit7(ring1[14]);
}

// Reads the masks and pending bits before ResetIntrState at the end, which must stay last. Bit i
// of the single 64-bit read is the LIF's interrupt i.
void
KyvLif::SaveIntrState (uint8_t count, void *recs)
{
    const uint64_t pending = sdk::lib::pal_reg_rd64(intr_pba_addr(HwLifId()));
    auto *r = static_cast<uint8_t *>(recs);
    for (uint8_t i = 0; i < count; i++) {
        intr_state_t st{};
        intr_state_get(uint32_t(res->intr_base + i), &st);
        rec_put<uint32_t>(r, SAVED_INTR * i, (st.flags & INTR_STATE_MASKED) ? 1 : 0);
        // Pending is saved as 2 and not pending as 1, never as 0.
        rec_put<uint32_t>(r, SAVED_INTR * i + 4, uint32_t(1 + ((pending >> i) & 1)));
    }
    ResetIntrState();
}

// The caller must have checked the counts and the buffer, as nothing is bounded here. With 2 Tx
// queues, 2 Rx queues and 3 interrupts the parts start at 0, 16 and 44, and len is 68.
status_code_t
KyvLif::SaveQueueState (const void *cmd, const void *, uint8_t *out, uint32_t *len)
{
    const get_q_state_cmd c = get_q_state_cmd::from(cmd);
    const uint8_t intrs = uint8_t(c.num_intrs);
    // The Rx records' last byte is a pad: no stale buffer bytes reach the host.
    memset(out, 0, SAVED_TXQ * num_active_txq + SAVED_RXQ * num_active_rxq + SAVED_INTR * intrs);
    for (uint8_t q = 0; q < num_active_txq; q++) {
        uint8_t *r = out + SAVED_TXQ * q;
        SaveTxQState(q, r);
        NIC_LOG_INFO("{}: tqid: {} prod: {} cons: {} gen: {} cprod: {} cgen: {}", Name(), q,
                     le16(r, 0), le16(r, 2), r[6], le16(r, 4), r[7]);
    }
    uint8_t *rx = out + SAVED_TXQ * num_active_txq;
    for (uint8_t q = 0; q < num_active_rxq; q++) {
        uint8_t *r = rx + SAVED_RXQ * q;
        SaveRxQState(q, r);
        NIC_LOG_INFO("{}: rqid: {} r1_prod: {} r1_cons: {} r1_gen: {}", Name(), q, le16(r, 0),
                     le16(r, 2), r[10]);
        NIC_LOG_INFO("   r2_prod: {} r2_cons: {} r2_gen: {} rc_prod: {} rc_gen: {}", le16(r, 4),
                     le16(r, 6), r[11], le16(r, 8), r[12]);
    }
    uint8_t *ir = rx + SAVED_RXQ * num_active_rxq;
    SaveIntrState(intrs, ir);
    NIC_LOG_INFO("{}: Intr state", Name());
    for (uint8_t i = 0; i < intrs; i++) {
        NIC_LOG_INFO("   intrid: {} imr: {} pending: {}", i, rec_get<uint32_t>(ir, 8 * i),
                     rec_get<uint32_t>(ir, 8 * i + 4));
    }
    *len = uint32_t(ir + SAVED_INTR * intrs - out);
    sdk::asic::pd::asicpd_p4plus_invalidate_cache_all(sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL);
    return VORTA_RC_SUCCESS;
}

// Looks once at each packet stage and does not wait, unlike the polling in QuiesceLif.
bool
KyvLif::AllQueuesStopped (void)
{
    for (uint8_t q = 0; q < num_active_txq; q++) {
        if (!(StopStatus(KYV_QTYPE_TX_PKT, q, TX_STOPPED_BYTE) & 0x01)) {
            return false;
        }
    }
    for (uint8_t q = 0; q < num_active_rxq; q++) {
        if (!(StopStatus(KYV_QTYPE_RX_PKT, q, RX_STOPPED_BYTE) & 0x01)) {
            return false;
        }
    }
    return true;
}

// Everything the host gives is checked before anything is saved: counts
// that are not the LIF's would read other queues' states, an interrupt
// count beyond the LIF's other functions' interrupts, an address with bits
// at 52 and above another function's memory; and a queue still running
// would have its indexes saved while they move.
status_code_t
KyvLif::KyvVfGetQState (void *cmd, void *data, void *comp, void *)
{
    // The count is still nonzero after a quiesce or a restore; both leave the state DOWN.
    if (lif_pstate.state != LIF_STATE_DOWN || lif_pstate.active_q_cnt == 0) {
        NIC_LOG_ERR("{}: lif not in a state to checkpoint its state", Name());
        return VORTA_RC_EINVAL;
    }
    const get_q_state_cmd c = get_q_state_cmd::from(cmd);
    // Summed in 64 bits so that large host counts cannot wrap to a small size. Interrupt records
    // share the Tx factor because both take 8 bytes.
    const uint64_t size = SAVED_RXQ * uint64_t(c.num_rxq) +
                          SAVED_TXQ * (uint64_t(c.num_txq) + uint64_t(c.num_intrs));
    if (c.num_txq != num_active_txq || c.num_rxq != num_active_rxq ||
        c.num_intrs > spec->intr_count || size > KYV_EDMA_BUF_SIZE) {
        NIC_LOG_ERR("{}: GetQState counts txq {} rxq {} intr {} do not match the lif's "
                    "txq {} rxq {} intr {}",
                    Name(), c.num_txq, c.num_rxq, c.num_intrs, num_active_txq, num_active_rxq,
                    spec->intr_count);
        return VORTA_RC_EINVAL;
    }
    if (size > c.buf_len) {
        NIC_LOG_ERR("{}: passed buffer is not enough to save queue state", Name());
        return VORTA_RC_ENOSPC;
    }
    if (!host_addr_fits(c.buf_addr)) {
        NIC_LOG_ERR("{}: unsupported host address, more than 52 bits", Name());
        return VORTA_RC_ENOSUPP;
    }
    // The DOWN state does not prove a stop: QuiesceLif sets it even when its wait runs out.
    if (!AllQueuesStopped()) {
        NIC_LOG_ERR("{}: queues still running, their state is not saved", Name());
        return VORTA_RC_EBUSY;
    }
    uint32_t len = 0;
    status_code_t status = SaveQueueState(cmd, data, edma_buf, &len);
    if (status != VORTA_RC_SUCCESS) {
        NIC_LOG_ERR("{}: Fail to saved queue state, status: {}", Name(), status);
        return status;
    }
    if (!CopyToHost(c.buf_addr, uint16_t(len))) {
        NIC_LOG_ERR("{}: EDMA queue busy for dma queue state", Name());
        return VORTA_RC_EIO;
    }
    KyvVFGetQueueStatsAndStatus();
    auto *cpl = static_cast<uint8_t *>(comp);
    cpl[0] = 0;
    rec_put<uint16_t>(cpl, COMP_TXQ_OFFSET, 0);
    // Offsets from the blob's start, matching SaveQueueState's layout; Tx records come first, at
    // 0.
    rec_put<uint16_t>(cpl, COMP_RXQ_OFFSET, uint16_t(SAVED_TXQ * c.num_txq));
    rec_put<uint16_t>(cpl, COMP_INTR_OFFSET,
                      uint16_t(SAVED_TXQ * c.num_txq + SAVED_RXQ * c.num_rxq));
    // Last, after the statistics and the counts have been used, and reached only when the copy was
    // accepted.
    Reset();
    return VORTA_RC_SUCCESS;
}
