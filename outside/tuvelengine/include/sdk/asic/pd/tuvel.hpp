// The crypto engine's rings and key slots as the chip programming layer
// offers them. A ring's producer and consumer indexes are u16 words in
// card memory (the region "tuvel_ring_idx", one 64-byte record per ring
// type), so that a later process finds them again; key slots are handed
// out in runs of consecutive slots. The bytes loaded into a slot are kept
// for tests (tuvel_test::key_slot) and never logged: the call log of
// asicpd_tuvel_setup_key names the slot, the type and the length only.
// Every call is logged and can be failed through callrecord under its name.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/sdk_ret.hpp"

namespace sdk::asic::pd {

constexpr const char *TUVEL_RING_IDX_REGION = "tuvel_ring_idx";
// Ring types 1 to 32: four engines of eight rings each.
constexpr uint32_t TUVEL_RING_TYPES = 32;
constexpr uint32_t TUVEL_RING_RECORD_SIZE = 64;
// Key slots; the engine has as many as its descriptor region holds.
constexpr uint32_t TUVEL_KEY_SLOTS = 4096;
constexpr uint32_t TUVEL_KEY_MAX_LEN = 32;

// What a ring allocation hands back: the ring and its size, where its
// indexes lie, and the engine's own status word of the ring.
struct tuvel_ring_info_s {
    uint64_t ring_base;
    uint64_t pi_addr;
    uint64_t ci_addr;
    uint64_t status_addr;
    uint32_t ring_size;    // entries
};

// Sets a ring of ring_size entries at ring_base up, both indexes 0.
// INVALID_ARG for a ring type outside 1..32, no base or no size; ERR when
// card memory has no index region.
sdk_ret_t asicpd_tuvel_alloc_ring(uint32_t ring_type, uint64_t ring_base, uint32_t ring_size,
                                  tuvel_ring_info_s *info);
// Takes over a ring that an earlier process set up; ENTRY_NOT_FOUND when
// the card holds no such ring.
sdk_ret_t asicpd_tuvel_restore_ring(uint32_t ring_type);
// Reads back a ring set up or restored in this process.
sdk_ret_t asicpd_tuvel_ring_info(uint32_t ring_type, tuvel_ring_info_s *info);

// count consecutive free slots, the first into *first; NO_RESOURCE when no
// run is free.
sdk_ret_t asicpd_tuvel_sym_alloc_key(uint32_t count, uint32_t *first);
// Exactly slots first..first + count - 1; ENTRY_EXISTS when one is taken.
sdk_ret_t asicpd_tuvel_sym_reserve_key(uint32_t first, uint32_t count);
// Frees the slots and wipes what was loaded into them.
sdk_ret_t asicpd_tuvel_sym_free_key(uint32_t first, uint32_t count);
// Loads key_len bytes (at most 32) of the given key type into a slot that
// is taken; INVALID_ARG otherwise.
sdk_ret_t asicpd_tuvel_setup_key(uint32_t slot, uint32_t key_type, const uint8_t *key,
                                 uint32_t key_len);

}    // namespace sdk::asic::pd

namespace sdk::asic::pd::tuvel_test {

struct key_slot_s {
    bool taken;
    bool loaded;
    uint32_t key_type;
    std::vector<uint8_t> key;
};
key_slot_s key_slot(uint32_t slot);
// Frees every slot and forgets the rings of this process.
void reset(void);

}    // namespace sdk::asic::pd::tuvel_test
