/*
 * Converts what eth_rss_lif_get reads into the engine's rss_params_s, writing params only on
 * success, so a false return leaves the caller's values as they were.
 */
#include "rss_read.hpp"

#include <algorithm>

#include "rss/eth_rss.hpp"

namespace pktengine {

// These keep the copies below inside their arrays; queue has one byte per bucket, so its size is
// the bucket count.
static_assert(ETH_RSS_KEY_LEN == RSS_KEY_SIZE);
static_assert(ETH_RSS_INDIR_ENTRIES == sizeof(rss_params_s::queue));

bool
lif_rss_read (uint32_t lif, rss_params_s *params)
{
    eth_rss_lif_s chip;
    if (params == nullptr || !eth_rss_lif_get(lif, &chip) || !chip.params_set) {
        return false;
    }
    // A LIF reset writes the entry back to zeros: no RSS programmed.
    if (chip.rss_type == 0 && std::all_of(chip.key, chip.key + ETH_RSS_KEY_LEN,
                                          [](uint8_t b) { return b == 0; })) {
        return false;
    }
    *params = {};
    params->types = chip.rss_type;
    std::copy(chip.key, chip.key + ETH_RSS_KEY_LEN, params->key);
    for (uint32_t i = 0; i < ETH_RSS_INDIR_ENTRIES; i++) {
        params->enabled[i] = chip.indir[i].enable != 0;
        params->queue[i] = chip.indir[i].qid;
    }
    return true;
}

}    // namespace pktengine
