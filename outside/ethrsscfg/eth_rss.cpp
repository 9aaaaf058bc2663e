#include "rss/eth_rss.hpp"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "callrecord/callrecord.hpp"

namespace {

struct rss_state_s {
    std::mutex lock;
    std::map<uint32_t, eth_rss_lif_s> lifs;
};

rss_state_s &
rss_state (void)
{
    static rss_state_s s;
    return s;
}

std::string
key_hex (const uint8_t *key)
{
    std::string s;
    char octet[3];
    for (uint32_t i = 0; i < ETH_RSS_KEY_LEN; i++) {
        snprintf(octet, sizeof(octet), "%02x", key[i]);
        s += octet;
    }
    return s;
}

}    // namespace

int
p4plus_rxdma_rss_indir_update (uint32_t hw_lif_id, uint8_t index, uint8_t enable, uint8_t qid)
{
    return callrecord::serve(
        "p4plus_rxdma_rss_indir_update",
        "lif=" + std::to_string(hw_lif_id) + " index=" + std::to_string(index) +
            " enable=" + std::to_string(enable) + " qid=" + std::to_string(qid),
        [&] {
            if (hw_lif_id >= ETH_RSS_MAX_LIFS || index >= ETH_RSS_INDIR_ENTRIES) {
                return -1;
            }
            std::lock_guard<std::mutex> g(rss_state().lock);
            rss_state().lifs[hw_lif_id].indir[index] = {enable, qid};
            return 0;
        });
}

int
p4plus_rxdma_rss_params_update (uint32_t hw_lif_id, uint8_t rss_type, const uint8_t *key, bool debug)
{
    // The key is hashing input, not a secret: it is logged in full.
    return callrecord::serve(
        "p4plus_rxdma_rss_params_update",
        "lif=" + std::to_string(hw_lif_id) + " type=" + std::to_string(rss_type) +
            " key=" + (key ? key_hex(key) : "null") + " debug=" + std::to_string(debug),
        [&] {
            if (hw_lif_id >= ETH_RSS_MAX_LIFS || key == nullptr) {
                return -1;
            }
            std::lock_guard<std::mutex> g(rss_state().lock);
            eth_rss_lif_s &lif = rss_state().lifs[hw_lif_id];
            lif.params_set = true;
            lif.rss_type = rss_type;
            memcpy(lif.key, key, ETH_RSS_KEY_LEN);
            return 0;
        });
}

bool
eth_rss_lif_get (uint32_t hw_lif_id, eth_rss_lif_s *lif)
{
    if (hw_lif_id >= ETH_RSS_MAX_LIFS || lif == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> g(rss_state().lock);
    auto it = rss_state().lifs.find(hw_lif_id);
    *lif = it == rss_state().lifs.end() ? eth_rss_lif_s{} : it->second;
    return true;
}

void
eth_rss_clear (void)
{
    std::lock_guard<std::mutex> g(rss_state().lock);
    rss_state().lifs.clear();
}
