#include "rss_read.hpp"

#include <algorithm>

#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace pktengine {

namespace {

// The receive-DMA table of the LIFs' RSS parameters, by LIF: action id,
// hash types, the key with its last byte first, a debug byte, a spare.
constexpr uint32_t RSS_PARAMS_TABLE = 137;
constexpr uint32_t RSS_PARAMS_BYTES = 44;
constexpr uint32_t RSS_TYPES_AT = 1;
constexpr uint32_t RSS_KEY_AT = 2;

// The indirection tables start at the first 512 KiB boundary past the
// region's first 512 KiB, one of 256 bytes per LIF: per bucket an enable
// byte and a queue byte.
constexpr const char *INDIR_REGION = "rss_indir_table";
constexpr uint64_t INDIR_ALIGN = 0x80000;
constexpr uint32_t INDIR_BUCKETS = 128;
constexpr uint32_t INDIR_LIF_BYTES = 2 * INDIR_BUCKETS;

bool
read_params (uint32_t lif, rss_params_s *params)
{
    uint8_t entry[RSS_PARAMS_BYTES] = {};
    // An entry never written reads as zeros, as the chip's cleared memory.
    if (p4pd_global_entry_read(RSS_PARAMS_TABLE, lif, nullptr, nullptr, entry, nullptr, false) !=
            P4PD_SUCCESS ||
        std::all_of(entry, entry + RSS_PARAMS_BYTES, [](uint8_t b) { return b == 0; })) {
        return false;
    }
    params->types = entry[RSS_TYPES_AT];
    for (size_t i = 0; i < RSS_KEY_SIZE; i++) {
        params->key[i] = entry[RSS_KEY_AT + RSS_KEY_SIZE - 1 - i];
    }
    return true;
}

bool
read_indirection (uint32_t lif, rss_params_s *params)
{
    uint64_t start = sdk::asic::asic_get_mem_addr(INDIR_REGION);
    uint64_t size = sdk::asic::asic_get_mem_size(INDIR_REGION);
    if (start == sdk::platform::utils::INVALID_MEM_ADDRESS || size == 0) {
        return false;
    }
    uint64_t base = (start + INDIR_ALIGN) & ~(INDIR_ALIGN - 1);
    uint64_t at = base + uint64_t(lif) * INDIR_LIF_BYTES;
    if (at + INDIR_LIF_BYTES > start + size) {
        return false;
    }
    uint8_t table[INDIR_LIF_BYTES];
    if (sdk::asic::asic_mem_read(at, table, sizeof(table)) != sdk::SDK_RET_OK) {
        return false;
    }
    for (uint32_t i = 0; i < INDIR_BUCKETS; i++) {
        params->enabled[i] = table[2 * i] != 0;
        params->queue[i] = table[2 * i + 1];
    }
    return true;
}

}    // namespace

bool
lif_rss_read (uint32_t lif, rss_params_s *params)
{
    if (params == nullptr || lif >= sdk::asic::pd::ASICPD_MAX_LIFS) {
        return false;
    }
    *params = {};
    return read_params(lif, params) && read_indirection(lif, params);
}

}    // namespace pktengine
