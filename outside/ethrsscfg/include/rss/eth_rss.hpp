// RSS programming of the Ethernet LIFs' receive DMA: per hardware LIF, the
// RSS type and key, and an indirection table of 128 entries. What a LIF was
// given is kept for tests to read back. Both updates are logged and can be
// failed through callrecord under their own names; a LIF, entry index or
// key out of range is refused with -1 and nothing kept.
#pragma once

#include <cstdint>

constexpr uint32_t ETH_RSS_MAX_LIFS = 2048;
constexpr uint32_t ETH_RSS_INDIR_ENTRIES = 128;
constexpr uint32_t ETH_RSS_KEY_LEN = 40;

struct eth_rss_indir_entry_s {
    uint8_t enable;    // 0xFF: the entry steers to qid
    uint8_t qid;
};

struct eth_rss_lif_s {
    bool params_set;
    uint8_t rss_type;
    uint8_t key[ETH_RSS_KEY_LEN];
    eth_rss_indir_entry_s indir[ETH_RSS_INDIR_ENTRIES];
};

// Entry `index` of the LIF's indirection table.
int p4plus_rxdma_rss_indir_update(uint32_t hw_lif_id, uint8_t index, uint8_t enable, uint8_t qid);
// The LIF's RSS type and its ETH_RSS_KEY_LEN-byte key; debug asks for a log
// of the programmed parameters.
int p4plus_rxdma_rss_params_update(uint32_t hw_lif_id, uint8_t rss_type, const uint8_t *key,
                                   bool debug);

// For tests: what the LIF holds (all zero when nothing was programmed);
// false for a LIF out of range.
bool eth_rss_lif_get(uint32_t hw_lif_id, eth_rss_lif_s *lif);
// Forgets every LIF's RSS state.
void eth_rss_clear(void);
