// A host driver's side of a LIF's transmit or receive queue: 16-byte
// descriptors written into its ring in the function's host memory, the
// doorbell rung with the new producer index, and 16-byte completions taken
// from its completion ring in order. A completion is this pass's when bit 7
// of its byte 15 carries the pass's colour (1 on the first pass, flipped at
// each wrap); its comp_index names the last descriptor it completes.
//
// Where the queue stands (ring_cursor) is the caller's to keep, so that a
// driver in one process can carry on where another left off.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hostsim/doorbell.hpp"
#include "hostsim/host_function.hpp"
#include "rareva/vorta_if.hpp"

namespace hostsim {

constexpr uint32_t DATA_DESC_SIZE = 16;
constexpr uint32_t DATA_COMP_SIZE = 16;
// The transmit SG ring's slot: 8 elements at version 0, 16 after.
constexpr uint32_t TX_SG_SLOT_V0 = 128;
constexpr uint32_t TX_SG_SLOT = 256;

struct queue_rings {
    uint64_t ring = 0;
    uint64_t cq_ring = 0;
    uint64_t sg_ring = 0;      // 0: none
    uint8_t ring_size = 0;     // log2 of the descriptors
    uint32_t sg_slot = TX_SG_SLOT;
};

struct ring_cursor {
    uint16_t head = 0;       // the next slot to fill
    uint16_t tail = 0;       // the oldest slot not yet completed
    uint16_t cq_tail = 0;    // the next completion to look at
    uint8_t color = 1;       // of the completions of this pass
};

using completion = std::array<uint8_t, DATA_COMP_SIZE>;

class data_queue {
public:
    data_queue(host_function fn, queue_rings rings, doorbell db, ring_cursor at = {});

    // Zeroes the descriptor, completion and SG rings, as a driver does
    // before it hands them over.
    bool clear_rings(void) const;

    // The doorbell with the producer index as it stands.
    bool ring(void) const;

    // Free slots: one always stays empty.
    uint32_t space(void) const { return entries_ - 1 - posted(); }
    uint32_t posted(void) const { return (cursor_.head + entries_ - cursor_.tail) % entries_; }
    uint32_t entries(void) const { return entries_; }
    const ring_cursor &cursor(void) const { return cursor_; }
    const queue_rings &rings(void) const { return rings_; }
    const host_function &function(void) const { return fn_; }

protected:
    // The descriptor into the slot at head; false (nothing written) when the
    // ring is full or host memory refuses it.
    bool put(const void *desc, uint32_t *slot);
    // The next completion of this pass, taken; the descriptors up to its
    // comp_index count as completed.
    std::optional<completion> take(void);

private:
    host_function fn_;
    queue_rings rings_;
    doorbell db_;
    ring_cursor cursor_;
    uint32_t entries_;
};

// One descriptor of a transmit queue: the first piece in the descriptor,
// the others as SG elements in the slot's SG entry.
struct tx_piece {
    uint64_t addr;
    uint16_t len;
};
struct tx_desc_s {
    uint8_t opcode = VORTA_TXQ_DESC_OPCODE_CSUM_NONE;
    uint8_t flags = 0;
    uint16_t vlan_tci = 0;
    uint16_t hdr_len = 0;
    uint16_t mss = 0;
    std::vector<tx_piece> pieces;
};

class tx_queue : public data_queue {
public:
    using data_queue::data_queue;

    // False (nothing posted) for no piece, more SG elements than the SG
    // slot or an element count the descriptor cannot carry, SG elements on
    // a queue without SG ring, a full ring or host memory that refuses.
    bool post(const tx_desc_s &desc, uint32_t *slot = nullptr);
    std::optional<vorta_txq_comp> completion(void);
};

class rx_queue : public data_queue {
public:
    using data_queue::data_queue;

    // One buffer of len bytes at addr.
    bool post(uint64_t addr, uint16_t len, uint32_t *slot = nullptr);
    std::optional<vorta_rxq_comp> completion(void);
    // The frame a good completion describes: len bytes of the buffer its
    // comp_index names (at most the buffer's length); false when the
    // descriptor or the buffer cannot be read.
    bool frame(const vorta_rxq_comp &comp, std::vector<uint8_t> *out) const;
};

}    // namespace hostsim
