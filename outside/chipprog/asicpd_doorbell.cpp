// The doorbell unit: a doorbell's index op on its queue's state and its
// scheduler op on the queue's scheduled bit.
#include <algorithm>

#include "chipsim/chipsim.hpp"
#include "doorbell/db_block.hpp"
#include "doorbell/db_queue.hpp"
#include "doorbell/db_sched.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace sdk::asic::pd {

namespace {

// Each ring has a 4-byte slot in the queue state, PI before CI: ring 0 uses bytes 8 and 10, ring 2
// bytes 16 and 18.
constexpr uint32_t PI_OFFSET = 8;
constexpr uint32_t CI_OFFSET = 10;
constexpr uint32_t RING_STRIDE = 4;
constexpr uint32_t RINGS_OFFSET = 5;    // the high nibble: rings in the state

uint16_t
load16 (uint64_t addr)
{
    uint16_t v = 0;
    sdk::lib::pal_mem_rd(addr, reinterpret_cast<uint8_t *>(&v), sizeof(v), 0);
    return v;
}

void
store16 (uint64_t addr, uint16_t v)
{
    sdk::lib::pal_mem_wr(addr, reinterpret_cast<const uint8_t *>(&v), sizeof(v), 0);
}

// CI ends a ring's slot, so this bound covers PI too. In a 16-byte state ring 1 ends at 10 + 4 + 2
// = 16 and fits; ring 2 would need 20.
bool
ring_fits (const doorbell::db_queue_s &q, uint32_t ring)
{
    return CI_OFFSET + RING_STRIDE * ring + sizeof(uint16_t) <= q.size;
}

// Whether any of the state's rings (at least one) holds work.
bool
has_work (const doorbell::db_queue_s &q)
{
    uint8_t rings = 0;
    sdk::lib::pal_mem_rd(q.qstate + RINGS_OFFSET, &rings, 1, 0);
    // A ring count of 0 is read as 1, and ring_fits ends the walk when the nibble claims more
    // rings than the state can hold.
    for (uint32_t r = 0; r < std::max(1u, uint32_t(rings >> 4)) && ring_fits(q, r); r++) {
        // Tested for inequality, not order, because the indices wrap at 16 bits: PI 0 with CI
        // 65535 still means work.
        if (load16(q.qstate + PI_OFFSET + RING_STRIDE * r) !=
            load16(q.qstate + CI_OFFSET + RING_STRIDE * r)) {
            return true;
        }
    }
    return false;
}

// The index op must come before the scheduler op, because an EVAL compares the indices that this
// doorbell has just stored. An unknown queue, or a ring outside its state, drops both ops, yet
// ring_db still returns OK.
void
apply (const asic_db_addr_s &db, uint32_t qid, uint32_t ring, uint16_t index)
{
    doorbell::db_queue_s q;
    if (doorbell::db_queue_find(db.lif_id, db.q_type, qid, &q) != doorbell::db_find_e::FOUND ||
        !ring_fits(q, ring)) {
        return;
    }
    const uint64_t pi = q.qstate + PI_OFFSET + RING_STRIDE * ring;
    // Bits 2 and 3 of upd select the index op, bits 0 and 1 the scheduler op: 0b0110 gives index
    // op 1 and scheduler op 2.
    switch (asic_db_index_op_t(db.upd >> 2 & 3)) {
    case ASIC_DB_INDEX_NOP:
        break;
    case ASIC_DB_INDEX_SET_CI:
        store16(q.qstate + CI_OFFSET + RING_STRIDE * ring, index);
        break;
    case ASIC_DB_INDEX_SET_PI:
        store16(pi, index);
        break;
    case ASIC_DB_INDEX_INCR_PI:
        // The doorbell's own index is ignored here, and the cast wraps 65535 to 0.
        store16(pi, uint16_t(load16(pi) + 1));
        break;
    }
    asic_db_sched_op_t op = asic_db_sched_op_t(db.upd & 3);
    if (op == ASIC_DB_SCHED_EVAL) {
        op = has_work(q) ? ASIC_DB_SCHED_SET : ASIC_DB_SCHED_CLEAR;
    }
    if (op == ASIC_DB_SCHED_SET) {
        doorbell::db_sched_set(db.lif_id, db.q_type, qid);
    } else if (op == ASIC_DB_SCHED_CLEAR) {
        doorbell::db_sched_clear(db.lif_id, db.q_type, qid);
    }
}

// data in the 64-bit form; the log keeps the word as rung (rung, of width
// bits) and whether the host rang it.
sdk_ret_t
ring_db (asic_db_addr_s *db_addr, uint64_t data, bool host, uint64_t rung, uint32_t width)
{
    chipsim::call_s c{.call = chipsim::call_e::DOORBELL, .addr = rung, .length = width,
                      .flag = host};
    if (db_addr) {
        c.table_id = db_addr->lif_id;
        c.index = db_addr->q_type;
        c.mode = db_addr->upd;
    }
    return chipsim::detail::serve(std::move(c), [&](chipsim::call_s &) {
        if (!db_addr || db_addr->lif_id >= ASICPD_MAX_LIFS ||
            db_addr->q_type >= ASICPD_NUM_QTYPES || db_addr->upd >= ASICPD_NUM_DB_UPD) {
            return SDK_RET_INVALID_ARG;
        }
        // Counted after the checks, so a refused doorbell is not counted, while one whose queue is
        // then not found is.
        doorbell::db_count(db_addr->lif_id, host);
        apply(*db_addr, uint32_t(data >> doorbell::DB_QID_SHIFT & doorbell::DB_QID_MASK),
              uint32_t(data >> 16 & 0xff), uint16_t(data));
        return SDK_RET_OK;
    });
}

}    // namespace

sdk_ret_t
asic_ring_db (asic_db_addr_s *db_addr, uint64_t data)
{
    return ring_db(db_addr, data, false, data, 64);
}

sdk_ret_t
asic_ring_db (asic_db_addr_s *db_addr, uint32_t data)
{
    // The 32-bit word has the queue id in its high half and the index in its low half: 0x00070003
    // is queue 7, index 3. The id is held in 64 bits so that moving it to its place in the wide
    // form loses nothing.
    const uint64_t qid = data >> 16, index = data & 0xffff;
    return ring_db(db_addr, qid << doorbell::DB_QID_SHIFT | index, false, data, 32);
}

sdk_ret_t
asic_ring_hostdb (asic_db_addr_s *db_addr, uint64_t data)
{
    return ring_db(db_addr, data, true, data, 64);
}

}    // namespace sdk::asic::pd
