// What the LIF's queue code shares: the layout of the Ethernet queue
// states the P4+ programs run from, and the writes that keep the chip's view
// of them coherent (every write is fenced before its cache invalidation and
// before any doorbell).
#pragma once

#include <cstdint>

namespace ethq {

// Receive and transmit queue states.
constexpr uint32_t RXQ_STATE_SIZE = 64;
constexpr uint32_t TXQ_STATE_SIZE = 128;
constexpr uint32_t QSTATE_PC_OFFSET = 0;
constexpr uint32_t QSTATE_COS_OFFSET = 2;
constexpr uint32_t QSTATE_RINGS_OFFSET = 5;
constexpr uint32_t QSTATE_PID_OFFSET = 6;
constexpr uint32_t QSTATE_HOST_INDEX_OFFSET = 12;
constexpr uint32_t QSTATE_COMP_BUF_OFFSET = 16;    // big-endian block index
constexpr uint32_t QSTATE_CFG_OFFSET = 20;
constexpr uint32_t QSTATE_RING_SIZE_OFFSET = 21;
constexpr uint32_t QSTATE_LIF_INDEX_OFFSET = 22;
constexpr uint32_t QSTATE_SPEC_OFFSET = 26;
constexpr uint32_t RXQ_CQ_DESC_OFFSET = 27;
constexpr uint32_t RXQ_SG_OFFSET = 28;
constexpr uint32_t RXQ_FEATURES_OFFSET = 29;
constexpr uint32_t TXQ_CQ_DESC_OFFSET = 28;
constexpr uint32_t TXQ_SG_OFFSET = 29;
constexpr uint32_t QSTATE_RING_OFFSET = 32;
constexpr uint32_t QSTATE_CQ_RING_OFFSET = 40;
constexpr uint32_t QSTATE_SG_RING_OFFSET = 48;
constexpr uint32_t QSTATE_INTR_OFFSET = 56;

// The configuration byte.
constexpr uint8_t CFG_COMP_BUF = 0x01;
constexpr uint8_t CFG_HWSTAMP = 0x02;
constexpr uint8_t CFG_INTR = 0x04;
constexpr uint8_t CFG_EQ = 0x08;
constexpr uint8_t CFG_CPU = 0x10;
constexpr uint8_t CFG_HOST = 0x20;
constexpr uint8_t CFG_DEBUG = 0x40;
constexpr uint8_t CFG_ENABLE = 0x80;

// The admin queue state: the enable bit is bit 7 of byte 17.
constexpr uint32_t ADMINQ_STATE_SIZE = 128;
constexpr uint32_t ADMINQ_CFG_OFFSET = 17;

// EQ states: 16 bytes per EQ id in each of the device's two tables.
constexpr uint32_t EQ_STATE_SIZE = 16;
constexpr uint32_t EQ_CFG_OFFSET = 9;
constexpr uint8_t EQ_CFG_INTR = 0x40;
constexpr uint8_t EQ_CFG_ENABLE = 0x80;

// Receive completion buffers of the "eth_dcache" region.
constexpr uint32_t COMP_BUF_SIZE = 64;

// The LIF features that mark receive queues in byte 29 bit 7.
constexpr uint64_t LIF_RXQ_FEATURE_BITS = 0xE0000;

// Doorbell update codes and where the queue id sits in the data word.
constexpr uint8_t DB_UPD_ENABLE = 1;
constexpr uint32_t DB_QID_SHIFT = 24;

constexpr uint32_t MIN_RING_SIZE = 2;
constexpr uint32_t MAX_RING_SIZE = 16;

// A Q_INIT command's fields, copied out of the packed command record.
struct q_init_req {
    uint8_t opcode, type, ver;
    uint16_t lif_index;
    uint32_t index;
    uint16_t pid, intr_index, flags;
    uint8_t cos, ring_size;
    uint64_t ring_base, cq_ring_base, sg_ring_base, features;
};

// A ring address the driver may hand over: not 0, below 2^52.
bool host_addr_valid(uint64_t addr);
// The address as the chip's DMA reaches the function's host memory: the
// hardware LIF id in bits 52-62 and bit 63 set.
uint64_t host_tagged(uint64_t addr, uint64_t lif_id);

uint8_t read_u8(uint64_t addr);
// Writes the bytes, fences, and invalidates the P4+ caches for size bytes
// from inval_addr with the action.
void write_invalidate(uint64_t addr, const uint8_t *buf, uint32_t len, uint64_t inval_addr,
                      uint32_t inval_size, uint32_t action);
// Fences, then rings the LIF's doorbell for the queue.
void ring_doorbell(uint64_t lif_id, uint8_t upd, uint8_t qtype, uint32_t qid);

void put_u16(uint8_t *buf, uint32_t off, uint16_t v);
void put_u32(uint8_t *buf, uint32_t off, uint32_t v);
void put_u64(uint8_t *buf, uint32_t off, uint64_t v);
void put_be32(uint8_t *buf, uint32_t off, uint32_t v);
uint32_t get_be32(const uint8_t *buf, uint32_t off);

}    // namespace ethq
