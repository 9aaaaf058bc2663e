// A host queue's state in card memory as the LIF's Q_INIT writes it, the
// fields the packet engine works from, and the completion ring's place,
// which the engine keeps in the state itself so that a restarted engine
// resumes where the last one stopped.
#pragma once

#include <cstdint>

namespace pktengine {

// Offsets in the receive (64-byte) and transmit (128-byte) queue states.
constexpr uint32_t QS_PC = 0;               // the stage-0 program counter
constexpr uint32_t QS_P_INDEX = 8;          // u16, the doorbell's
constexpr uint32_t QS_C_INDEX = 10;         // u16, the engine's
constexpr uint32_t QS_COMP_STATE = 12;      // u32, comp_state_s
constexpr uint32_t QS_CFG = 20;
constexpr uint32_t QS_RING_SIZE = 21;       // log2 of the entries, bits 0-4
constexpr uint32_t QS_RX_CQ_DESC = 27;
constexpr uint32_t QS_TX_CQ_DESC = 28;
constexpr uint32_t QS_TX_SG_DESC = 29;      // bits 4-7: log2 of an SG descriptor's bytes
constexpr uint32_t QS_RING = 32;
constexpr uint32_t QS_CQ_RING = 40;
constexpr uint32_t QS_SG_RING = 48;
constexpr uint32_t QS_INTR = 56;
constexpr uint32_t QS_READ_SIZE = 64;       // what the engine reads of either kind

constexpr uint8_t QS_CFG_INTR = 0x04;
constexpr uint8_t QS_CFG_HOST = 0x20;
constexpr uint8_t QS_CFG_ENABLE = 0x80;

constexpr uint32_t DESC_SIZE = 16;
constexpr uint32_t SG_ELEM_SIZE = 16;

// Where the next completion goes: the slot and the colour it carries.
// Q_INIT writes all ones there, which means slot 0, colour 1.
struct comp_state_s {
    uint16_t slot;
    uint8_t colour;    // 0 or 1
};
constexpr uint32_t COMP_STATE_FRESH = 0xFFFFFFFF;

comp_state_s comp_state_decode(uint32_t word, uint32_t ring_entries);
uint32_t comp_state_encode(const comp_state_s &s);
// The place after s on a ring of entries: the colour flips at the wrap.
comp_state_s comp_state_next(const comp_state_s &s, uint32_t ring_entries);

// A queue state as read, with accessors for its fields.
struct host_queue_s {
    uint64_t addr;    // card address of the state
    uint8_t bytes[QS_READ_SIZE];

    bool read(uint64_t at);
    uint16_t u16(uint32_t off) const;
    uint32_t u32(uint32_t off) const;
    uint64_t u64(uint32_t off) const;
    bool enabled(void) const { return bytes[QS_CFG] & QS_CFG_ENABLE; }
    bool host_dev(void) const { return bytes[QS_CFG] & QS_CFG_HOST; }
    bool wants_intr(void) const { return bytes[QS_CFG] & QS_CFG_INTR; }
    uint32_t entries(void) const { return 1u << (bytes[QS_RING_SIZE] & 0x1F); }
    uint32_t mask(void) const { return entries() - 1; }
    // The completion stride from the CQ descriptor byte (log2 in bits 0-3);
    // 16 bytes where it names none.
    uint32_t comp_size(uint32_t cq_desc_off) const;

    // Writes the consumer index and the completion place back.
    bool write_c_index(uint16_t c_index) const;
    bool write_comp_state(const comp_state_s &s) const;
};

// Writes a 16-byte completion: bytes 0-14, a release fence, then byte 15
// (the colour), so that a driver polling the colour never sees it new
// beside an old rest.
bool write_completion(uint64_t addr, const uint8_t (&comp)[16]);

}    // namespace pktengine
