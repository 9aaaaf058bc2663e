// The queue-state writes of the LIF's queue code.
#include "eth_qstate.hpp"

#include <atomic>
#include <cstring>

#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"

namespace ethq {

namespace {

// Prepares host addresses and queue-state bytes and pushes them to the chip. A tagged address has
// the host address in bits 0 to 51, the LIF id above it and bit 63 set. Tagging only ORs these
// together, so an address should pass host_addr_valid first.
constexpr uint32_t HOST_LIF_SHIFT = 52;
constexpr uint64_t HOST_ADDR_FLAG = 1ull << 63;
constexpr uint64_t HOST_ADDR_LIMIT = 1ull << HOST_LIF_SHIFT;

}    // namespace

bool
host_addr_valid (uint64_t addr)
{
    return addr != 0 && addr < HOST_ADDR_LIMIT;
}

uint64_t
host_tagged (uint64_t addr, uint64_t lif_id)
{
    // LIF 3 with address 0x1000 gives 0x8030000000001000. An id above 11 bits would run into bit
    // 63.
    return addr | (lif_id << HOST_LIF_SHIFT) | HOST_ADDR_FLAG;
}

uint8_t
read_u8 (uint64_t addr)
{
    uint8_t v = 0;
    sdk::asic::asic_mem_read(addr, &v, 1);
    return v;
}

void
write_invalidate (uint64_t addr, const uint8_t *buf, uint32_t len, uint64_t inval_addr,
                  uint32_t inval_size, uint32_t action)
{
    sdk::asic::asic_mem_write(addr, const_cast<uint8_t *>(buf), len);
    // Without this order the P4+ caches could be refilled with the old bytes after the
    // invalidation.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    sdk::asic::pd::asicpd_p4plus_invalidate_cache(inval_addr, inval_size, action);
}

void
ring_doorbell (uint64_t lif_id, uint8_t upd, uint8_t qtype, uint32_t qid)
{
    sdk::asic::pd::asic_db_addr_s db = {uint16_t(lif_id), upd, qtype};
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Widened before the shift, so ids above 255 are not cut: 256 << 24 needs 33 bits.
    sdk::asic::pd::asic_ring_db(&db, uint64_t(qid) << DB_QID_SHIFT);
}

void
put_u16 (uint8_t *buf, uint32_t off, uint16_t v)
{
    memcpy(buf + off, &v, sizeof(v));
}

void
put_u32 (uint8_t *buf, uint32_t off, uint32_t v)
{
    memcpy(buf + off, &v, sizeof(v));
}

void
put_u64 (uint8_t *buf, uint32_t off, uint64_t v)
{
    memcpy(buf + off, &v, sizeof(v));
}

void
put_be32 (uint8_t *buf, uint32_t off, uint32_t v)
{
    // Most significant byte first on any host: 0x01020304 is stored as 01 02 03 04.
    for (int i = 0; i < 4; i++) {
        buf[off + i] = uint8_t(v >> (24 - 8 * i));
    }
}

uint32_t
get_be32 (const uint8_t *buf, uint32_t off)
{
    return uint32_t(buf[off]) << 24 | uint32_t(buf[off + 1]) << 16 |
           uint32_t(buf[off + 2]) << 8 | buf[off + 3];
}

}    // namespace ethq
