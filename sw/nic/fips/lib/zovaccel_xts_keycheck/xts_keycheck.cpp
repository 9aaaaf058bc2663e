#include "sdk/platform/vesk/xts_keycheck.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/trace.hpp"

namespace sdk::platform::vesk {

namespace {

// The engine's type word of each key type, and for the XTS-capable ones
// the key length over which the two halves are compared (0: no check).
struct key_type_s {
    uint32_t type_word;
    uint32_t xts_key_len;
};

constexpr std::array<key_type_s, CRYPTO_KEY_TYPE_MAX> key_types = {{
    {16, 16},
    {24, 24},
    {32, 32},
    {0x10000070, 0},
    {0x20000020, 0},
    {0x30000020, 0},
    {0x40000000, 0},    // the key size goes into the low bits
    {KEY_TYPE_WORD_UNUSABLE, 0},
}};

constexpr uint32_t HMAC_SIZE_MASK = 0x0fffffff;

// The descriptor as the engine reads it, little endian.
struct key_desc_s {
    uint64_t key_addr;
    uint32_t type_word;
    uint8_t rsvd[4];
};
static_assert(sizeof(key_desc_s) == KEY_DESC_SIZE);

uint32_t
type_word_of (crypto_key_type_e key_type, uint32_t key_size)
{
    uint32_t word = key_types[key_type].type_word;
    return key_type == CRYPTO_KEY_TYPE_HMAC ? word | (key_size & HMAC_SIZE_MASK) : word;
}

// FIPS 140 forbids an XTS key whose two halves are the same key.
bool
xts_halves_equal (crypto_key_type_e key_type, const uint8_t *key, uint32_t key_size)
{
    uint32_t len = key_types[key_type].xts_key_len;
    return len && key_size == XTS_KEY_SIZE &&
           memcmp(key, key + XTS_KEY_SIZE / 2, len) == 0;
}

}    // namespace

sdk_ret_t
vesk_tuvel_setup_key_fips (uint32_t key_idx, crypto_key_type_e key_type, uint8_t *key,
                           uint32_t key_size)
{
    uint64_t region = sdk::asic::asic_get_mem_addr(KEY_DESC_REGION);
    if (region == sdk::platform::utils::INVALID_MEM_ADDRESS) {
        return SDK_RET_ERR;
    }
    // The engine reads descriptors at 16-byte boundaries only: a region
    // placed elsewhere would have it read another slot's words.
    if (region % KEY_DESC_SIZE) {
        SDK_TRACE_ERR("Key descriptor region @ 0x%lx is not %u-byte aligned", region,
                      KEY_DESC_SIZE);
        return SDK_RET_ERR;
    }
    uint64_t region_size = sdk::asic::asic_get_mem_size(KEY_DESC_REGION);
    if (key_idx >= region_size / KEY_DESC_SIZE) {
        SDK_TRACE_ERR("Key index %u is beyond the %lu slots of the descriptor region",
                      key_idx, region_size / KEY_DESC_SIZE);
        return SDK_RET_INVALID_ARG;
    }
    if (key == nullptr && key_size) {
        return SDK_RET_INVALID_ARG;
    }
    uint64_t desc_addr = region + static_cast<uint64_t>(key_idx) * KEY_DESC_SIZE;
    SDK_TRACE_DEBUG("vesk_tuvel_setup_key_fips: key_desc_addr=0x%lx key_idx=%d", desc_addr,
                    key_idx);

    key_desc_s desc;
    if (sdk::asic::asic_mem_read(desc_addr, reinterpret_cast<uint8_t *>(&desc), sizeof(desc),
                                 false) != SDK_RET_OK) {
        SDK_TRACE_ERR("Failed to read Tuvel descriptor @ 0x%lx", desc_addr);
        return SDK_RET_INVALID_ARG;
    }
    if (key_type >= CRYPTO_KEY_TYPE_MAX) {
        return SDK_RET_INVALID_ARG;
    }
    sdk_ret_t ret = SDK_RET_OK;
    desc.type_word = type_word_of(key_type, key_size);
    // A refused key marks its slot unusable, and its bytes stay out of the
    // engine: zeros take their place.
    std::vector<uint8_t> zeros;
    uint8_t *material = key;
    if (xts_halves_equal(key_type, key, key_size)) {
        SDK_TRACE_ERR("XTS FIPS: Invalid keys, both primary and secondary keys should not be "
                      "same. key_desc_addr=0x%lx key_idx=%d",
                      desc_addr, key_idx);
        ret = SDK_RET_ERR;
        desc.type_word = KEY_TYPE_WORD_UNUSABLE;
        zeros.assign(key_size, 0);
        material = zeros.data();
    }
    SDK_TRACE_DEBUG("vesk_tuvel_setup_key key_addr=0x%lx", desc.key_addr);

    if (sdk::asic::asic_mem_write(desc_addr, reinterpret_cast<uint8_t *>(&desc), sizeof(desc),
                                  sdk::asic::ASIC_WRITE_MODE_NON_BLOCKING) != SDK_RET_OK) {
        SDK_TRACE_ERR("Failed to write Tuvel descriptor @ 0x%lx", desc_addr);
        return SDK_RET_INVALID_ARG;
    }
    if (sdk::asic::asic_mem_write(desc.key_addr, material, key_size,
                                  sdk::asic::ASIC_WRITE_MODE_NON_BLOCKING) != SDK_RET_OK) {
        SDK_TRACE_ERR("Failed to write key @ 0x%lx", desc.key_addr);
        return SDK_RET_INVALID_ARG;
    }
    return ret;
}

std::string
tuvel_hex_dump_fips (const uint8_t *data, size_t len)
{
    static constexpr char digits[] = "0123456789abcdef";
    static constexpr size_t GROUP = 8;
    std::string text;
    for (size_t i = 0; i < len; i++) {
        if (i % GROUP == 0) {
            text += " 0x";
        }
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0xf];
    }
    return text;
}

}    // namespace sdk::platform::vesk
