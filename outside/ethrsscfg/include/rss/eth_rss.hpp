// RSS programming of the Ethernet LIFs' receive DMA, written where the chip
// keeps it so that every process on the card reads the same: per hardware
// LIF, the RSS type and key in the LIF's entry of the receive-DMA table
// ETH_RSS_PARAMS_TABLE_ID (through generic table access), and an
// indirection table of 128 two-byte entries in card memory (see
// eth_rss_indir_lif_addr). Both updates are logged and can be failed
// through callrecord under their own names; a LIF, entry index or key out
// of range, or a chip without the table or its memory, is refused with -1
// and nothing written.
#pragma once

#include <cstdint>

constexpr uint32_t ETH_RSS_MAX_LIFS = 2048;
constexpr uint32_t ETH_RSS_INDIR_ENTRIES = 128;
constexpr uint32_t ETH_RSS_KEY_LEN = 40;

// The parameters entry (44 bytes of action data): the action id at 0, the
// hash types at 1, the key's 40 bytes last first from 2, the debug flag at 42.
constexpr uint32_t ETH_RSS_PARAMS_TABLE_ID = 137;
constexpr uint32_t ETH_RSS_PARAMS_ENTRY_SIZE = 44;
constexpr uint32_t ETH_RSS_PARAMS_TYPE = 1;
constexpr uint32_t ETH_RSS_PARAMS_KEY = 2;
constexpr uint32_t ETH_RSS_PARAMS_DEBUG = 42;

// A LIF's indirection table: entry i at byte 2i, {enable, queue}.
constexpr uint32_t ETH_RSS_INDIR_LIF_BYTES = 2 * ETH_RSS_INDIR_ENTRIES;

struct eth_rss_indir_entry_s {
    uint8_t enable;    // 0xFF: the entry steers to qid
    uint8_t qid;
};

struct eth_rss_lif_s {
    bool params_set;    // the parameters entry was written
    uint8_t rss_type;
    uint8_t key[ETH_RSS_KEY_LEN];    // as given, first byte first
    eth_rss_indir_entry_s indir[ETH_RSS_INDIR_ENTRIES];
};

// Entry `index` of the LIF's indirection table.
int p4plus_rxdma_rss_indir_update(uint32_t hw_lif_id, uint8_t index, uint8_t enable, uint8_t qid);
// The LIF's RSS type and its ETH_RSS_KEY_LEN-byte key; debug sets the
// entry's debug flag.
int p4plus_rxdma_rss_params_update(uint32_t hw_lif_id, uint8_t rss_type, const uint8_t *key,
                                   bool debug);

// What the chip holds for the LIF, read back from the table and card
// memory (all zero when nothing was programmed): in any process whose chip
// programming state is up (the pipeline's, or a tool's after
// sdk::asic::pd::asicpd_state_pd_init). False for a LIF out of range or
// without that state.
bool eth_rss_lif_get(uint32_t hw_lif_id, eth_rss_lif_s *lif);
// The card-memory address of the LIF's indirection table: the start of the
// region "rss_indir_table" plus 0x80000, rounded down to a multiple of
// 0x80000, plus the LIF times ETH_RSS_INDIR_LIF_BYTES; all ones without
// the region, for a LIF out of range, or when the LIF's bytes would not lie
// inside the region.
uint64_t eth_rss_indir_lif_addr(uint32_t hw_lif_id);
// For tests: zeroes every LIF's RSS on the chip (a parameters entry once
// written stays written).
void eth_rss_clear(void);
