// What a VF's driver hands over with KYV_CMD_VF_INIT: the command's fields,
// the VF configuration in the command data, and the parameter blob in host
// memory (RSS block, Tx and Rx queue records, interrupt records), read out
// of their little-endian byte layouts.
#pragma once

#include <cstdint>

#include "common/cmd_fields.hpp"

constexpr uint16_t KYV_VF_CFG_MIN_SIZE = 56;
constexpr uint32_t KYV_RSS_BLOCK_SIZE = 176;
constexpr uint32_t KYV_TXQ_REC_SIZE = 40;
constexpr uint32_t KYV_RXQ_REC_SIZE = 56;
constexpr uint32_t KYV_INTR_REC_SIZE = 8;
constexpr uint32_t KYV_RSS_KEY_OFFSET = 8;
constexpr uint32_t KYV_RSS_INDIR_OFFSET = 48;

// The command record, at byte 8 of the 64-byte command.
struct kyv_vf_init_cmd {
    uint8_t version;
    uint16_t cfg_size;
    uint32_t dma_buf_size;
    uint64_t params_addr;
    uint32_t intr_type;
    uint8_t automask;
    uint8_t rss_offset;
    uint16_t txq_offset, rxq_offset, intr_offset;
    uint16_t stats_size, status_size;
    uint64_t stats_addr, status_addr;

    static kyv_vf_init_cmd from(const void *r)
    {
        return {rec_get<uint8_t>(r, 1),   rec_get<uint16_t>(r, 2),  rec_get<uint32_t>(r, 4),
                rec_get<uint64_t>(r, 8),  rec_get<uint32_t>(r, 16), rec_get<uint8_t>(r, 20),
                rec_get<uint8_t>(r, 21),  rec_get<uint16_t>(r, 22), rec_get<uint16_t>(r, 24),
                rec_get<uint16_t>(r, 26), rec_get<uint16_t>(r, 28), rec_get<uint16_t>(r, 30),
                rec_get<uint64_t>(r, 32), rec_get<uint64_t>(r, 40)};
    }
};

// The VF configuration in the command data.
struct kyv_vf_cfg {
    uint32_t num_txq, num_rxq, num_intrs;
    uint16_t mtu;

    static kyv_vf_cfg from(const void *d)
    {
        return {rec_get<uint32_t>(d, 8), rec_get<uint32_t>(d, 12), rec_get<uint32_t>(d, 16),
                rec_get<uint16_t>(d, 20)};
    }
};

// The blob's size for the configuration's counts (64-bit: the counts are
// the host's).
constexpr uint64_t
kyv_vf_params_size (const kyv_vf_cfg &cfg)
{
    return KYV_RSS_BLOCK_SIZE + uint64_t(KYV_TXQ_REC_SIZE) * cfg.num_txq +
           uint64_t(KYV_RXQ_REC_SIZE) * cfg.num_rxq + uint64_t(KYV_INTR_REC_SIZE) * cfg.num_intrs;
}

struct kyv_rss_block {
    uint32_t hash_types;    // 0: RSS off
    uint8_t hash_func, key_size, indir_size;

    static kyv_rss_block from(const uint8_t *b)
    {
        return {rec_get<uint32_t>(b, 0), b[4], b[5], b[6]};
    }
};

struct kyv_txq_rec {
    uint64_t ring_base, comp_ring_base;
    uint16_t ring_size, pindex, cindex, comp_pindex, ring_gen, comp_gen, intr_index;

    static kyv_txq_rec from(const void *r)
    {
        return {rec_get<uint64_t>(r, 0),  rec_get<uint64_t>(r, 8),  rec_get<uint16_t>(r, 24),
                rec_get<uint16_t>(r, 28), rec_get<uint16_t>(r, 30), rec_get<uint16_t>(r, 32),
                rec_get<uint16_t>(r, 34), rec_get<uint16_t>(r, 36), rec_get<uint16_t>(r, 38)};
    }
};

struct kyv_rxq_rec {
    uint64_t ring1_base, ring2_base, comp_ring_base;
    uint16_t ring1_pindex, ring1_cindex, ring2_pindex, ring2_cindex;
    uint16_t ring1_size, ring2_size;    // ring 2 unused when 0
    uint16_t comp_pindex, type0_len, ring1_type1_len, ring2_type1_len;
    uint8_t intr_index, ring1_gen, ring2_gen, comp_gen;

    static kyv_rxq_rec from(const void *r)
    {
        const auto *b = static_cast<const uint8_t *>(r);
        return {rec_get<uint64_t>(r, 0),  rec_get<uint64_t>(r, 8),  rec_get<uint64_t>(r, 16),
                rec_get<uint16_t>(r, 32), rec_get<uint16_t>(r, 34), rec_get<uint16_t>(r, 36),
                rec_get<uint16_t>(r, 38), rec_get<uint16_t>(r, 40), rec_get<uint16_t>(r, 42),
                rec_get<uint16_t>(r, 44), rec_get<uint16_t>(r, 46), rec_get<uint16_t>(r, 48),
                rec_get<uint16_t>(r, 50), b[52],                    b[53],
                b[54],                    b[55]};
    }
};

struct kyv_intr_rec {
    uint8_t imr;    // 0: unmasked
    uint8_t pending;
    uint16_t mod_level;
    uint32_t rate;

    static kyv_intr_rec from(const void *r)
    {
        const auto *b = static_cast<const uint8_t *>(r);
        return {b[0], b[1], rec_get<uint16_t>(r, 2), rec_get<uint32_t>(r, 4)};
    }
};
