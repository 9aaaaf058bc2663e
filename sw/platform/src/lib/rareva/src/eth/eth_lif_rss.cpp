// The RSS attribute of LIF_SETATTR: the hash type, the key and the
// indirection table, copied from the host and programmed through the
// pipeline client.
#include <cstring>
#include <string>

#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/vorta_qcmds.hpp"

namespace {

constexpr uint32_t RSS_TYPE_OFFSET = 4;
constexpr uint32_t RSS_KEY_OFFSET = 6;
constexpr uint32_t RSS_ADDR_OFFSET = 52;
constexpr uint64_t HOST_ADDR_FLAG = 1ull << 63;

std::string
hex_bytes (const uint8_t *b, size_t n)
{
    std::string out;
    char two[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(two, sizeof(two), "%02x ", b[i]);
        out += two;
    }
    return out;
}

}    // namespace

// The record keeps what the pipeline was last given: an upgrade programs
// the record's table again, so a table that failed its checks must never
// reach it.
status_code_t
EthLif::RssConfig (void *cmd, void *, void *, void *)
{
    if (!IsLifInitialized()) {
        NIC_LOG_ERR("{}: Lif is not initialized", Name());
        return VORTA_RC_ERROR;
    }
    const uint8_t *c = static_cast<const uint8_t *>(cmd);
    uint16_t type;
    uint64_t addr;
    uint8_t key[ETHLIF_RSS_KEY_LEN];
    memcpy(&type, c + RSS_TYPE_OFFSET, sizeof(type));
    memcpy(key, c + RSS_KEY_OFFSET, sizeof(key));
    memcpy(&addr, c + RSS_ADDR_OFFSET, sizeof(addr));
    if (addr >= VORTA_HOST_ADDR_LIMIT) {
        NIC_LOG_ERR("{}: bad rss table address {:#x}", Name(), addr);
        return VORTA_RC_EINVAL;
    }

    int ret = EdmaCopy(spec->host_dev ? addr | HOST_ADDR_FLAG : addr, edma_buf_addr,
                       ETHLIF_RSS_INDIR_LEN);
    if (ret == sdk::SDK_RET_NO_RESOURCE) {
        NIC_LOG_ERR("{}: EDMA queue full", Name());
        return VORTA_RC_EAGAIN;
    }
    if (ret != 0) {
        NIC_LOG_ERR("{}: Failed to copy rss table", Name());
        return VORTA_RC_ERROR;
    }
    uint8_t indir[ETHLIF_RSS_INDIR_LEN];
    memcpy(indir, edma_buf, sizeof(indir));
    NIC_LOG_DEBUG("{}: {}: rss type {:#x} addr {:#x} key {} table {}", Name(),
                  opcode_to_str(c[0]), type, addr, hex_bytes(key, sizeof(key)),
                  hex_bytes(indir, sizeof(indir)));

    for (uint32_t i = 0; i < ETHLIF_RSS_INDIR_LEN; i++) {
        if (indir[i] >= spec->rxq_count) {
            NIC_LOG_ERR("{}: Invalid indirection table entry index {} qid {}", Name(), i,
                        indir[i]);
            return VORTA_RC_ERROR;
        }
    }
    int rs = pd->eth_program_rss(uint32_t(res->lif_id), type, key, indir,
                                 uint16_t(spec->rxq_count));
    if (rs != 0) {
        NIC_LOG_DEBUG("{}: Unable to program hw for RSS HASH", rs);
        return VORTA_RC_ERROR;
    }
    lif_pstate->rss_type = type;
    memcpy(lif_pstate->rss_key, key, sizeof(key));
    memcpy(lif_pstate->rss_indir, indir, sizeof(indir));
    return VORTA_RC_SUCCESS;
}
