// A host's write to a doorbell page: the queue is found through the map in
// the registers; what the page cannot take writes nothing and is logged.
#include "doorbell/db_block.hpp"
#include "doorbell/db_queue.hpp"
#include "doorbell/db_regs.hpp"
#include "doorbell/db_sched.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace doorbell {

namespace {

uint64_t
error_flags (db_find_e found, uint8_t upd)
{
    uint64_t flags = upd == DB_HOST_UPD_SET_PINDEX || upd == DB_HOST_UPD_SCHED ? 0 : DB_ERR_UPD;
    switch (found) {
    case db_find_e::FOUND:
        break;
    case db_find_e::NO_LIF:
        flags |= DB_ERR_NO_LIF;
        break;
    case db_find_e::NO_TYPE:
    case db_find_e::QID_BEYOND:
        flags |= DB_ERR_QID_OVFLOW;
        break;
    }
    return flags;
}

}    // namespace

bool
db_host_write (uint16_t lif, uint8_t qtype, uint8_t upd, uint64_t data)
{
    const uint32_t qid = uint32_t((data >> DB_QID_SHIFT) & DB_QID_MASK);
    db_count(lif, true);
    db_queue_s queue;
    const uint64_t flags = error_flags(db_queue_find(lif, qtype, qid, &queue), upd);
    if (flags) {
        db_error_log(lif, qtype, qid, flags);
        return false;
    }
    if (upd == DB_HOST_UPD_SET_PINDEX) {
        const uint16_t p_index = uint16_t(data);
        sdk::lib::pal_mem_wr(queue.qstate + DB_PINDEX_OFFSET,
                             reinterpret_cast<const uint8_t *>(&p_index), sizeof(p_index), 0);
    }
    db_sched_set(lif, qtype, qid);
    return true;
}

}    // namespace doorbell
