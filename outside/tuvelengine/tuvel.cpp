/*
 * Keeps two kinds of state: ring records in card memory, which outlast the process, and key slots
 * plus a set of known rings in one static engine object. Setting up a ring writes its record and
 * then marks the ring known; restoring checks the record's mark and marks the ring known without
 * writing to the card. Ring info is given only for a known ring and is read afresh from the card.
 * Key slots must be allocated or reserved before a key can be loaded, and freeing them wipes the
 * bytes. One mutex guards the slots and the set of known rings, but not the card records.
 */
#include "sdk/asic/pd/tuvel.hpp"

#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "callrecord/callrecord.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace sdk::asic::pd {

namespace {

// A ring's record in card memory, at the index region plus
// (type - 1) * TUVEL_RING_RECORD_SIZE.
struct __attribute__((packed)) ring_record_s {
    uint64_t ring_base;
    uint32_t ring_size;
    uint16_t pi;
    uint16_t ci;
    // Set to 0 at ring setup; the code here only hands out its address.
    uint32_t status;
    uint32_t valid;    // RING_VALID once set up
    // The fields above take 8 + 4 + 2 + 2 + 4 + 4 = 24 bytes, so 40 bytes of padding fill the
    // record. A new field must come out of this padding, and moving an old one would misread
    // records already on a card.
    uint8_t rsvd[TUVEL_RING_RECORD_SIZE - 24];
};
static_assert(sizeof(ring_record_s) == TUVEL_RING_RECORD_SIZE);
// Restore accepts a record only if it carries this mark, so memory that no setup has written is
// not mistaken for a ring.
constexpr uint32_t RING_VALID = 0x52494e47;

// One key slot. Only the first key_len bytes of key are meaningful, and loaded is set only on a
// slot that is also taken.
struct slot_s {
    bool taken = false;
    bool loaded = false;
    uint32_t key_type = 0;
    uint32_t key_len = 0;
    std::array<uint8_t, TUVEL_KEY_MAX_LEN> key{};
};

struct engine_s {
    std::mutex lock;
    std::array<slot_s, TUVEL_KEY_SLOTS> slots;
    // Indexed by the ring type itself, which starts at 1, so entry 0 stays unused.
    std::array<bool, TUVEL_RING_TYPES + 1> rings{};    // set up in this process
};

// The object is built at the first call, which the language makes safe when several threads arrive
// at once.
engine_s &
engine (void)
{
    static engine_s e;
    return e;
}

// Clears the key and then every other field, taken included, so a caller that wants to keep the
// slot must set taken again. Callers hold the engine's lock.
void
wipe (slot_s &slot)
{
    // Volatile stores: the wipe is not an optimiser's dead store.
    volatile uint8_t *bytes = slot.key.data();
    for (size_t i = 0; i < slot.key.size(); i++) {
        bytes[i] = 0;
    }
    slot = slot_s{};
}

bool
ring_type_valid (uint32_t ring_type)
{
    return ring_type >= 1 && ring_type <= TUVEL_RING_TYPES;
}

// The card address of the ring's record; 0 without an index region.
uint64_t
record_addr (uint32_t ring_type)
{
    uint64_t base = sdk::asic::asic_get_mem_addr(TUVEL_RING_IDX_REGION);
    uint64_t size = sdk::asic::asic_get_mem_size(TUVEL_RING_IDX_REGION);
    // The region must hold all 32 records, 2048 bytes, whichever ring is asked for; a smaller one
    // counts as missing.
    if (base == sdk::platform::utils::INVALID_MEM_ADDRESS ||
        size < uint64_t(TUVEL_RING_TYPES) * TUVEL_RING_RECORD_SIZE) {
        return 0;
    }
    // Type 3 lies at base + 128. The type must have been checked before, as 0 would wrap around in
    // the subtraction.
    return base + uint64_t(ring_type - 1) * TUVEL_RING_RECORD_SIZE;
}

// Hands out the card addresses of the indexes and the status word, not their values: pi is at
// record + 12, ci at + 14 and status at + 16.
void
fill_info (uint64_t rec_addr, const ring_record_s &rec, tuvel_ring_info_s *info)
{
    info->ring_base = rec.ring_base;
    info->ring_size = rec.ring_size;
    info->pi_addr = rec_addr + offsetof(ring_record_s, pi);
    info->ci_addr = rec_addr + offsetof(ring_record_s, ci);
    info->status_addr = rec_addr + offsetof(ring_record_s, status);
}

// True means only that the bytes were read; whether they describe a ring is for the caller to
// check through valid. On false, rec may be unset and must not be used.
bool
read_record (uint32_t ring_type, uint64_t *addr, ring_record_s *rec)
{
    *addr = record_addr(ring_type);
    return *addr != 0 &&
           sdk::lib::pal_mem_rd(*addr, reinterpret_cast<uint8_t *>(rec), sizeof(*rec), 0) ==
               sdk::lib::PAL_RET_OK;
}

std::string
run_text (uint32_t first, uint32_t count)
{
    return std::to_string(first) + " " + std::to_string(count);
}

// Slots first..first + count - 1 exist.
bool
run_valid (uint32_t first, uint32_t count)
{
    // Subtracting avoids the overflow that first + count could have: for first 4095 and count 2, 2
    // <= 1 fails. Loops over a checked run can then add the two without wrapping.
    return count != 0 && first < TUVEL_KEY_SLOTS && count <= TUVEL_KEY_SLOTS - first;
}

}    // namespace

// An existing record of the same type is overwritten without a check, which resets its indexes, so
// a ring still in use is taken over with restore instead.
sdk_ret_t
asicpd_tuvel_alloc_ring (uint32_t ring_type, uint64_t ring_base, uint32_t ring_size,
                         tuvel_ring_info_s *info)
{
    auto args = [&] {
        return std::to_string(ring_type) + " " + std::to_string(ring_base) + " " +
               std::to_string(ring_size);
    };
    return callrecord::serve("asicpd_tuvel_alloc_ring", args, [&] {
        if (!ring_type_valid(ring_type) || ring_base == 0 || ring_size == 0 || info == nullptr) {
            return SDK_RET_INVALID_ARG;
        }
        uint64_t addr = record_addr(ring_type);
        if (addr == 0) {
            return SDK_RET_ERR;
        }
        ring_record_s rec{};
        rec.ring_base = ring_base;
        rec.ring_size = ring_size;
        rec.valid = RING_VALID;
        if (sdk::lib::pal_mem_wr(addr, reinterpret_cast<const uint8_t *>(&rec), sizeof(rec), 0) !=
            sdk::lib::PAL_RET_OK) {
            return SDK_RET_ERR;
        }
        fill_info(addr, rec, info);
        std::lock_guard<std::mutex> guard(engine().lock);
        // Reached only once the record is on the card, so a failed write does not make the ring
        // known.
        engine().rings[ring_type] = true;
        return SDK_RET_OK;
    });
}

sdk_ret_t
asicpd_tuvel_restore_ring (uint32_t ring_type)
{
    return callrecord::serve("asicpd_tuvel_restore_ring", std::to_string(ring_type), [&] {
        if (!ring_type_valid(ring_type)) {
            return SDK_RET_INVALID_ARG;
        }
        uint64_t addr;
        ring_record_s rec;
        // The read is tested first, because rec holds nothing meaningful when it fails.
        if (!read_record(ring_type, &addr, &rec) || rec.valid != RING_VALID) {
            return SDK_RET_ENTRY_NOT_FOUND;
        }
        std::lock_guard<std::mutex> guard(engine().lock);
        engine().rings[ring_type] = true;
        return SDK_RET_OK;
    });
}

sdk_ret_t
asicpd_tuvel_ring_info (uint32_t ring_type, tuvel_ring_info_s *info)
{
    if (!ring_type_valid(ring_type) || info == nullptr) {
        return SDK_RET_INVALID_ARG;
    }
    {
        // The lock covers only the lookup and is released before the card is read.
        std::lock_guard<std::mutex> guard(engine().lock);
        if (!engine().rings[ring_type]) {
            return SDK_RET_ENTRY_NOT_FOUND;
        }
    }
    uint64_t addr;
    ring_record_s rec;
    if (!read_record(ring_type, &addr, &rec)) {
        return SDK_RET_ERR;
    }
    fill_info(addr, rec, info);
    return SDK_RET_OK;
}

// First fit: the lowest run that is long enough is taken, and *first is written only on success.
sdk_ret_t
asicpd_tuvel_sym_alloc_key (uint32_t count, uint32_t *first)
{
    return callrecord::serve("asicpd_tuvel_sym_alloc_key", std::to_string(count), [&] {
        if (count == 0 || count > TUVEL_KEY_SLOTS || first == nullptr) {
            return SDK_RET_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(engine().lock);
        auto &slots = engine().slots;
        uint32_t run = 0;
        for (uint32_t slot = 0; slot < TUVEL_KEY_SLOTS; slot++) {
            // A taken slot restarts the count. With slots 0 and 1 taken and count 3, run reaches 3
            // at slot 4, and the run starts at 4 + 1 - 3 = 2.
            run = slots[slot].taken ? 0 : run + 1;
            if (run == count) {
                *first = slot + 1 - count;
                for (uint32_t s = *first; s <= slot; s++) {
                    slots[s].taken = true;
                }
                return SDK_RET_OK;
            }
        }
        return SDK_RET_NO_RESOURCE;
    });
}

sdk_ret_t
asicpd_tuvel_sym_reserve_key (uint32_t first, uint32_t count)
{
    return callrecord::serve("asicpd_tuvel_sym_reserve_key", run_text(first, count), [&] {
        if (!run_valid(first, count)) {
            return SDK_RET_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(engine().lock);
        auto &slots = engine().slots;
        // The whole run is checked before any slot is marked, so a refusal leaves every slot as it
        // was.
        for (uint32_t s = first; s < first + count; s++) {
            if (slots[s].taken) {
                return SDK_RET_ENTRY_EXISTS;
            }
        }
        for (uint32_t s = first; s < first + count; s++) {
            slots[s].taken = true;
        }
        return SDK_RET_OK;
    });
}

// Slots that are not taken are accepted and wiped as well, so freeing a run twice succeeds.
sdk_ret_t
asicpd_tuvel_sym_free_key (uint32_t first, uint32_t count)
{
    return callrecord::serve("asicpd_tuvel_sym_free_key", run_text(first, count), [&] {
        if (!run_valid(first, count)) {
            return SDK_RET_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(engine().lock);
        for (uint32_t s = first; s < first + count; s++) {
            wipe(engine().slots[s]);
        }
        return SDK_RET_OK;
    });
}

sdk_ret_t
asicpd_tuvel_setup_key (uint32_t slot, uint32_t key_type, const uint8_t *key, uint32_t key_len)
{
    // The key's bytes stay out of the log.
    auto args = [&] {
        return std::to_string(slot) + " " + std::to_string(key_type) + " " +
               std::to_string(key_len);
    };
    return callrecord::serve("asicpd_tuvel_setup_key", args, [&] {
        if (slot >= TUVEL_KEY_SLOTS || key == nullptr || key_len == 0 ||
            key_len > TUVEL_KEY_MAX_LEN) {
            return SDK_RET_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(engine().lock);
        slot_s &s = engine().slots[slot];
        if (!s.taken) {
            return SDK_RET_INVALID_ARG;
        }
        // Wiping first keeps no tail of a longer key: after 32 bytes, a 16-byte key would
        // otherwise leave the old upper half in place.
        wipe(s);
        s.taken = true;
        s.loaded = true;
        s.key_type = key_type;
        s.key_len = key_len;
        memcpy(s.key.data(), key, key_len);
        return SDK_RET_OK;
    });
}

namespace tuvel_test {

key_slot_s
key_slot (uint32_t slot)
{
    if (slot >= TUVEL_KEY_SLOTS) {
        return {};
    }
    std::lock_guard<std::mutex> guard(engine().lock);
    const slot_s &s = engine().slots[slot];
    // The copy is cut to key_len, so tests see the key without the unused zero bytes; an unloaded
    // slot gives an empty vector.
    return {s.taken, s.loaded, s.key_type, std::vector<uint8_t>(s.key.begin(), s.key.begin() + s.key_len)};
}

// Card memory is left untouched, so rings set up earlier can still be restored afterwards.
void
reset (void)
{
    std::lock_guard<std::mutex> guard(engine().lock);
    for (slot_s &s : engine().slots) {
        wipe(s);
    }
    engine().rings.fill(false);
}

}    // namespace tuvel_test

}    // namespace sdk::asic::pd
