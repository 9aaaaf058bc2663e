/*
 * Reads a queue state from card memory into a local copy, decodes its fields, and writes back the
 * consumer index and completion place. The accessors see only the copy, so a new read is needed to
 * observe later changes.
 */
#include "host_queue.hpp"

#include <atomic>
#include <cstring>

#include "devq/devq.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace pktengine {

comp_state_s
comp_state_decode (uint32_t word, uint32_t ring_entries)
{
    // Tested first, since all ones would otherwise decode to the last slot of a 256-entry ring
    // instead of slot 0.
    if (word == COMP_STATE_FRESH) {
        return {0, 1};
    }
    return {uint16_t((word & 0xFFFF) % ring_entries), uint8_t((word >> 16) & 1)};
}

uint32_t
comp_state_encode (const comp_state_s &s)
{
    // Bits 17 to 31 stay zero, so an encoded place can never equal COMP_STATE_FRESH.
    return uint32_t(s.slot) | uint32_t(s.colour & 1) << 16;
}

comp_state_s
comp_state_next (const comp_state_s &s, uint32_t ring_entries)
{
    const uint32_t next = s.slot + 1u;
    if (next >= ring_entries) {
        // With 4 entries, slot 3 colour 1 is followed by slot 0 colour 0.
        return {0, uint8_t(s.colour ^ 1)};
    }
    return {uint16_t(next), s.colour};
}

bool
host_queue_s::read (uint64_t at)
{
    addr = at;
    return sdk::lib::pal_mem_rd(at, bytes, sizeof(bytes), 0) == sdk::lib::PAL_RET_OK;
}

uint16_t
host_queue_s::u16 (uint32_t off) const
{
    uint16_t v;
    memcpy(&v, bytes + off, sizeof(v));
    return v;
}

uint32_t
host_queue_s::u32 (uint32_t off) const
{
    uint32_t v;
    memcpy(&v, bytes + off, sizeof(v));
    return v;
}

uint64_t
host_queue_s::u64 (uint32_t off) const
{
    uint64_t v;
    memcpy(&v, bytes + off, sizeof(v));
    return v;
}

uint32_t
host_queue_s::comp_size (uint32_t cq_desc_off) const
{
    const uint32_t code = bytes[cq_desc_off] & 0x0F;
    // Codes 4, 5 and 6 give 16, 32 and 64 bytes.
    return code >= 4 && code <= 6 ? 1u << code : 16;
}

bool
host_queue_s::write_c_index (uint16_t c_index) const
{
    // Writes two bytes only, leaving the neighbouring doorbell index alone.
    return sdk::lib::pal_mem_wr(addr + QS_C_INDEX, reinterpret_cast<const uint8_t *>(&c_index),
                                sizeof(c_index), 0) == sdk::lib::PAL_RET_OK;
}

bool
host_queue_s::write_comp_state (const comp_state_s &s) const
{
    const uint32_t word = comp_state_encode(s);
    return sdk::lib::pal_mem_wr(addr + QS_COMP_STATE, reinterpret_cast<const uint8_t *>(&word),
                                sizeof(word), 0) == sdk::lib::PAL_RET_OK;
}

bool
write_completion (uint64_t addr, const uint8_t (&comp)[16])
{
    // If this fails, the colour byte is not written.
    if (devq::dma_write(addr, comp, 15) != sdk::SDK_RET_OK) {
        return false;
    }
    std::atomic_thread_fence(std::memory_order_release);
    return devq::dma_write(addr + 15, comp + 15, 1) == sdk::SDK_RET_OK;
}

}    // namespace pktengine
