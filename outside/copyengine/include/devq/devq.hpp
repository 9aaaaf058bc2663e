// What the card's device queues (the admin queue, the notify queue and the
// copy engine's queues) share: the layout of a queue's state in card memory,
// moving bytes at a DMA address, and raising an interrupt.
//
// A DMA address with bit 63 set is host memory (hostmem's tagged address,
// bits 52 to 62 the LIF of the function that makes the access); any other
// address is card memory.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace devq {

// A queue's state in card memory, at the address the LIF manager gives for
// the queue (little endian). Fields this layout leaves reserved stay zero.
struct __attribute__((packed)) qstate_s {
    uint8_t pc_offset;     // 0: the queue's program, as loaded
    uint8_t reserved0;
    uint8_t cos;           // 2: bits 0-3 class A, bits 4-7 class B
    uint8_t reserved1[2];
    uint8_t rings;         // 5: RINGS_ONE
    uint16_t pid;          // 6: the doorbell page of the queue
    uint16_t p_index;      // 8: producer index, as the doorbell set it
    uint16_t c_index;      // 10: consumer index
    uint8_t reserved2[5];
    uint8_t flags;         // 17: QSTATE_F_
    uint8_t ring_size;     // 18: log2 of the ring's entries
    uint8_t reserved3;
    uint16_t intr;         // 20: the interrupt to raise (with QSTATE_F_INTR)
    uint8_t reserved4[2];
    uint64_t ring_base;    // 24: descriptor (or event) ring
    uint64_t cq_ring_base; // 32: completion ring, 0 when the queue has none
    uint8_t reserved5[24];
};
static_assert(sizeof(qstate_s) == 64);

constexpr uint8_t RINGS_ONE = 0x10;
constexpr uint8_t QSTATE_F_ENABLED = 1u << 7;
constexpr uint8_t QSTATE_F_INTR = 1u << 6;
constexpr uint8_t QSTATE_F_DEBUG = 1u << 5;
constexpr uint8_t QSTATE_F_HOST = 1u << 4;    // the rings are in host memory

constexpr uint8_t
qstate_flags (bool enable, bool intr, bool debug, bool host)
{
    return static_cast<uint8_t>((enable ? QSTATE_F_ENABLED : 0) | (intr ? QSTATE_F_INTR : 0) |
                                (debug ? QSTATE_F_DEBUG : 0) | (host ? QSTATE_F_HOST : 0));
}

// Ring sizes, as log2 of the entries, that a driver may ask for.
constexpr uint8_t RING_SIZE_MIN = 2;
constexpr uint8_t RING_SIZE_MAX = 16;

constexpr uint8_t
cos_byte (uint8_t cos_a, uint8_t cos_b)
{
    return static_cast<uint8_t>((cos_a & 0xF) | (cos_b & 0xF) << 4);
}

sdk::sdk_ret_t qstate_read(uint64_t addr, qstate_s *qs);
sdk::sdk_ret_t qstate_write(uint64_t addr, const qstate_s &qs);

// The producer index alone: what the chip does to a queue's state when its
// doorbell rings, so that a host-driver simulator rings its queues with it.
sdk::sdk_ret_t qstate_set_p_index(uint64_t qstate_addr, uint16_t p_index);

// The DMA address of a ring a function's driver handed over: for a host
// device the bus address in host memory, tagged with the function's LIF;
// for the card's own functions the card-memory address as it is. False for
// a bus address that is none (beyond 2^52 or already tagged).
bool driver_addr(uint64_t addr, bool host_dev, uint16_t lif, uint64_t *out);

// A DMA address of the queue's own LIF: a host address with bit 63 and no
// LIF bits gets the LIF's tag, a card address stays. False for a host
// address tagged with another LIF, which this queue must never reach.
bool own_addr(uint64_t addr, uint16_t lif, uint64_t *out);

sdk::sdk_ret_t dma_read(uint64_t addr, void *buf, uint64_t len);
sdk::sdk_ret_t dma_write(uint64_t addr, const void *buf, uint64_t len);

// Copies len bytes from one DMA address to another (overlapping card
// ranges as memmove does). Card memory is reached in place, so that only a
// copy between two host addresses passes through `bounce`, which holds at
// least len bytes.
sdk::sdk_ret_t dma_copy(uint64_t src, uint64_t dst, uint64_t len, uint8_t *bounce);

// The card's bytes at [addr, addr + len) of card memory, for a queue that
// keeps its rings' place; null for a host address or a range outside it.
uint8_t *card_bytes(uint64_t addr, uint64_t len);

// Asserts the interrupt in the interrupt block (irq/intr_block.hpp), which
// sends its MSI when it is free to; false when the card has no such
// interrupt.
bool assert_intr(uint32_t intr);

}    // namespace devq
