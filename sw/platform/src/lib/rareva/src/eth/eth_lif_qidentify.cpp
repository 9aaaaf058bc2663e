// Q_IDENTIFY: which versions and descriptor sizes the card offers for each
// kind of queue.
#include <cstring>

#include "eth_qidentify.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/vorta_qcmds.hpp"

namespace {

// Bytes cleared in the response buffer before the reply goes in, so resp_data has to hold at least
// this many.
constexpr uint32_t RESP_DATA_SIZE = 1912;
// Offered as a pair because EthQInitCheck refuses VORTA_RXQ_F_HWSTAMP without
// VORTA_Q_F_2X_CQ_DESC.
constexpr uint64_t HWSTAMP_FEATURES = VORTA_Q_F_2X_CQ_DESC | VORTA_RXQ_F_HWSTAMP;

struct identity_row {
    uint8_t type;
    bool mnic_only;     // the row of a management LIF's transmit queues
    int8_t ver;         // the requested version, -1 for any other
    vorta_q_identity id;
    bool ts;            // time stamps when the LIF allows them
};

// The order of rows matters, since find_identity takes the first match. Within a type the exact
// versions stand before the -1 row, and the mnic_only row stands before the other transmit rows.
constexpr identity_row identities[] = {
    {VORTA_QTYPE_ADMINQ, false, -1, {0, 0x01, {}, 1, 64, 16, 0, 0, 0}, false},
    {VORTA_QTYPE_NOTIFYQ, false, -1, {0, 0x01, {}, 0, 64, 0, 0, 0, 0}, false},
    {VORTA_QTYPE_RXQ, false, 1, {1, 0x03, {}, 7, 16, 16, 128, 8, 8}, true},
    {VORTA_QTYPE_RXQ, false, 2, {2, 0x03, {}, 15, 16, 16, 128, 8, 8}, true},
    {VORTA_QTYPE_RXQ, false, -1, {0, 0x03, {}, 3, 16, 16, 128, 8, 8}, true},
    {VORTA_QTYPE_TXQ, true, -1, {0, 0x07, {}, 3, 16, 16, 128, 8, 8}, true},
    {VORTA_QTYPE_TXQ, false, 1, {1, 0x07, {}, 3, 16, 16, 256, 15, 16}, true},
    {VORTA_QTYPE_TXQ, false, 2, {2, 0x07, {}, 7, 16, 16, 256, 15, 16}, true},
    {VORTA_QTYPE_TXQ, false, 3, {3, 0x07, {}, 15, 16, 16, 256, 15, 16}, true},
    {VORTA_QTYPE_TXQ, false, -1, {0, 0x07, {}, 3, 16, 16, 128, 8, 8}, true},
};

const identity_row *
find_identity (uint8_t type, uint8_t ver, bool mnic)
{
    for (const auto &row : identities) {
        if (row.type != type || (row.mnic_only && !mnic)) {
            continue;
        }
        // A management row matches whatever version was asked for. For other LIFs a receive
        // request for version 2 stops at its own row, while version 9 falls through to the -1 row
        // and is answered with version 0.
        if (row.mnic_only || row.ver < 0 || row.ver == ver) {
            return &row;
        }
    }
    return nullptr;
}

// The transmit queue version a driver asks for when it knows no other.
constexpr uint8_t TXQ_DEFAULT_VERSION = 1;

}    // namespace

uint16_t
eth_txq_sg_elems_limit (bool mnic)
{
    // The result needs no null check because the transmit rows end in a -1 row that matches any
    // version.
    return find_identity(VORTA_QTYPE_TXQ, TXQ_DEFAULT_VERSION, mnic)->id.max_sg_elems;
}

status_code_t
EthLif::_CmdQIdentify (void *cmd, void *, void *comp, void *resp_data)
{
    auto *c = static_cast<vorta_q_identify_cmd *>(cmd);
    auto *cpl = static_cast<vorta_q_identify_comp *>(comp);
    const uint16_t lif_index = c->lif_index;
    NIC_LOG_DEBUG("{}: {} lif_type {} qtype {} ver {}", spec->name, opcode_to_str(c->opcode),
                  lif_index, c->type, c->ver);

    const identity_row *row = find_identity(c->type, c->ver, IsLifTypeMnic());
    if (row == nullptr) {
        NIC_LOG_ERR("{}: Invalid qtype {}", spec->name, c->type);
        return VORTA_RC_EINVAL;
    }
    // The table is constant and shared by every LIF, so the time stamp bits are added to a copy.
    vorta_q_identity id = row->id;
    if (row->ts && (lif_pstate->features & VORTA_ETH_HW_TIMESTAMP)) {
        id.features |= HWSTAMP_FEATURES;
    }
    memset(resp_data, 0, RESP_DATA_SIZE);
    memcpy(resp_data, &id, sizeof(id));
    // This may differ from the requested version, as when a -1 row answered.
    cpl->ver = id.version;
    return VORTA_RC_SUCCESS;
}
