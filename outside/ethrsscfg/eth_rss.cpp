/*
 * Keeps the receive-side scaling settings of the LIFs on the chip itself: hash type and key go
 * into a table entry through p4pd, the queue steering bytes into card memory. The two update
 * functions run their bodies inside callrecord::serve, while reading back and clearing go to the
 * chip directly. Nothing is cached in the process, so the indirection address is worked out again
 * from the region on each use. Writes to card memory pass through write_indir, which pairs them
 * with a cache invalidation.
 */
#include "rss/eth_rss.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "callrecord/callrecord.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_global.hpp"

namespace {

// The indirection table starts on the first 512 KiB boundary above its
// region's start.
constexpr const char *INDIR_REGION = "rss_indir_table";
constexpr uint64_t INDIR_TABLE_ALIGN = 0x80000;

// The table's start, and its end (the region's), or all ones without the
// region.
uint64_t
indir_table_base (uint64_t *end)
{
    const uint64_t region = sdk::asic::asic_get_mem_addr(INDIR_REGION);
    if (region == UINT64_MAX) {
        return UINT64_MAX;
    }
    *end = region + sdk::asic::asic_get_mem_size(INDIR_REGION);
    // The whole alignment is added before masking, so an aligned region start moves on too:
    // 0x100000 and 0x123000 both give 0x180000.
    return (region + INDIR_TABLE_ALIGN) & ~(INDIR_TABLE_ALIGN - 1);
}

bool
write_indir (uint64_t addr, uint8_t *bytes, uint32_t len)
{
    if (sdk::asic::asic_mem_write(addr, bytes, len) != sdk::SDK_RET_OK) {
        return false;
    }
    // The invalidation has to follow the write, or receive DMA could go on using the old bytes
    // from its cache.
    sdk::asic::pd::asicpd_p4plus_invalidate_cache(addr, len,
                                                  sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_RXDMA);
    return true;
}

bool
read_params (uint32_t hw_lif_id, uint8_t *entry)
{
    return p4pd_global_entry_read(ETH_RSS_PARAMS_TABLE_ID, hw_lif_id, nullptr, nullptr, entry, nullptr,
                                  false) == P4PD_SUCCESS;
}

// Whether the chip's entry was ever written (its image has a length).
bool
params_written (uint32_t hw_lif_id)
{
    uint8_t image[64] = {};
    // The answer rests on this length; the image bytes themselves are ignored. A failed read
    // counts as not written.
    uint16_t bits = 0;
    return sdk::asic::pd::asicpd_table_entry_read(ETH_RSS_PARAMS_TABLE_ID, hw_lif_id, image, &bits,
                                                  false) == sdk::SDK_RET_OK &&
           bits != 0;
}

bool
write_params (uint32_t hw_lif_id, uint8_t *entry)
{
    return p4pd_global_entry_write(ETH_RSS_PARAMS_TABLE_ID, hw_lif_id, nullptr, nullptr, entry,
                                   false) == P4PD_SUCCESS;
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

uint64_t
eth_rss_indir_lif_addr (uint32_t hw_lif_id)
{
    uint64_t end = 0;
    const uint64_t base = indir_table_base(&end);
    // The LIF number is widened before the multiplication. If base is all ones the sum wraps, and
    // the result is discarded below.
    const uint64_t lif = base + uint64_t(hw_lif_id) * ETH_RSS_INDIR_LIF_BYTES;
    // A LIF's bytes never reach past the region into the next one.
    return base == UINT64_MAX || hw_lif_id >= ETH_RSS_MAX_LIFS ||
                   lif + ETH_RSS_INDIR_LIF_BYTES > end
               ? UINT64_MAX
               : lif;
}

int
p4plus_rxdma_rss_indir_update (uint32_t hw_lif_id, uint8_t index, uint8_t enable, uint8_t qid)
{
    return callrecord::serve(
        "p4plus_rxdma_rss_indir_update",
        "lif=" + std::to_string(hw_lif_id) + " index=" + std::to_string(index) +
            " enable=" + std::to_string(enable) + " qid=" + std::to_string(qid),
        [&] {
            const uint64_t lif = eth_rss_indir_lif_addr(hw_lif_id);
            // The index is a byte and can reach 255, but a LIF has 128 entries: index 128 would
            // land on entry 0 of the next LIF.
            if (hw_lif_id >= ETH_RSS_MAX_LIFS || index >= ETH_RSS_INDIR_ENTRIES ||
                lif == UINT64_MAX) {
                return -1;
            }
            uint8_t entry[2] = {enable, qid};
            return write_indir(lif + 2 * uint64_t(index), entry, sizeof(entry)) ? 0 : -1;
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
            // The argument string is built before this check runs, which is why it handles a null
            // key by itself.
            if (hw_lif_id >= ETH_RSS_MAX_LIFS || key == nullptr) {
                return -1;
            }
            // Starting from zeros sets the action id to 0 and leaves byte 43, which nothing below
            // fills, at zero.
            uint8_t entry[ETH_RSS_PARAMS_ENTRY_SIZE] = {};
            entry[ETH_RSS_PARAMS_TYPE] = rss_type;
            // The key is stored backwards: key[0] lands in byte 41 and key[39] in byte 2.
            // eth_rss_lif_get reverses it again.
            std::reverse_copy(key, key + ETH_RSS_KEY_LEN, entry + ETH_RSS_PARAMS_KEY);
            entry[ETH_RSS_PARAMS_DEBUG] = debug ? 1 : 0;
            return write_params(hw_lif_id, entry) ? 0 : -1;
        });
}

bool
eth_rss_lif_get (uint32_t hw_lif_id, eth_rss_lif_s *lif)
{
    uint8_t entry[ETH_RSS_PARAMS_ENTRY_SIZE] = {};
    uint8_t indir[ETH_RSS_INDIR_LIF_BYTES] = {};
    const uint64_t addr = eth_rss_indir_lif_addr(hw_lif_id);
    // Both reads finish before the caller's structure is touched, so it keeps its old contents
    // when the result is false.
    if (hw_lif_id >= ETH_RSS_MAX_LIFS || lif == nullptr || addr == UINT64_MAX ||
        !read_params(hw_lif_id, entry) ||
        sdk::asic::asic_mem_read(addr, indir, sizeof(indir)) != sdk::SDK_RET_OK) {
        return false;
    }
    *lif = {};
    lif->params_set = params_written(hw_lif_id);
    lif->rss_type = entry[ETH_RSS_PARAMS_TYPE];
    std::reverse_copy(entry + ETH_RSS_PARAMS_KEY, entry + ETH_RSS_PARAMS_KEY + ETH_RSS_KEY_LEN,
                      lif->key);
    for (uint32_t i = 0; i < ETH_RSS_INDIR_ENTRIES; i++) {
        lif->indir[i] = {indir[2 * i], indir[2 * i + 1]};
    }
    return true;
}

void
eth_rss_clear (void)
{
    uint8_t entry[ETH_RSS_PARAMS_ENTRY_SIZE];
    const uint8_t zeros[ETH_RSS_PARAMS_ENTRY_SIZE] = {};
    for (uint32_t lif = 0; lif < ETH_RSS_MAX_LIFS; lif++) {
        // Unwritten entries are skipped because a write, even of zeros, would make them count as
        // written. Entries that are already zero need no write.
        if (params_written(lif) && read_params(lif, entry) &&
            memcmp(entry, zeros, sizeof(entry)) != 0) {
            memset(entry, 0, sizeof(entry));
            write_params(lif, entry);
        }
    }
    for (uint32_t lif = 0; lif < ETH_RSS_MAX_LIFS; lif++) {
        if (const uint64_t addr = eth_rss_indir_lif_addr(lif); addr != UINT64_MAX) {
            uint8_t none[ETH_RSS_INDIR_LIF_BYTES] = {};
            write_indir(addr, none, sizeof(none));
        }
    }
}
