// Key slots of the crypto-offload engine in FIPS mode: a key goes into its
// slot only when, for XTS, its two halves differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/crypto_key_type.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::platform::vesk {

// The card-memory region of the slots' 16-byte key descriptors.
inline constexpr const char *KEY_DESC_REGION = "key-desc-array";
inline constexpr uint32_t KEY_DESC_SIZE = 16;
// The type word of a slot whose key was refused (also key type 7's).
inline constexpr uint32_t KEY_TYPE_WORD_UNUSABLE = 0x21;
// An XTS key: the primary key, then the secondary key, 32 bytes each.
inline constexpr uint32_t XTS_KEY_SIZE = 64;

// Writes the slot's type word into its descriptor and the key at the
// address the descriptor holds. An XTS key (types 0 to 2, 64 bytes) whose
// halves agree over the key length is refused: its slot gets the type word
// 0x21 and zeros where the key would be, and the result is SDK_RET_ERR.
// SDK_RET_ERR too when the region is missing or not 16-byte aligned;
// SDK_RET_INVALID_ARG for an unknown key type, a slot beyond the region, a
// missing key or a failed card-memory access. Key bytes are never logged.
sdk_ret_t vesk_tuvel_setup_key_fips(uint32_t key_idx, sdk::crypto_key_type_e key_type,
                                    uint8_t *key, uint32_t key_size);

// " 0x" and two lowercase hexadecimal digits per byte, for each group of up
// to 8 bytes.
std::string tuvel_hex_dump_fips(const uint8_t *data, size_t len);

}    // namespace sdk::platform::vesk
