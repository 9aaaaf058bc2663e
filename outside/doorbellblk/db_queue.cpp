/*
 * Resolves a doorbell's queue to its state address, checking the LIF, then the type, then the id,
 * and stopping at the first failure; the output is written only on FOUND.
 */
#include "doorbell/db_queue.hpp"

#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_qstate_map.hpp"

namespace doorbell {

db_find_e
db_queue_find (uint16_t lif, uint8_t qtype, uint32_t qid, db_queue_s *queue)
{
    using namespace sdk::asic;
    uint32_t w[LIF_QSTATE_MAP_WORDS] = {};
    // The range test comes first, so no map address is computed for a LIF beyond the map.
    if (lif >= LIF_QSTATE_MAP_LIFS ||
        sdk::lib::pal_reg_rd32w(lif_qstate_map_addr(lif), w, LIF_QSTATE_MAP_WORDS) !=
            sdk::lib::PAL_RET_OK) {
        return db_find_e::NO_LIF;
    }
    const lif_qstate_map_s map = lif_qstate_map_decode(w);
    if (!map.valid) {
        return db_find_e::NO_LIF;
    }
    if (qtype >= LIF_QSTATE_MAP_TYPES || map.type[qtype].size == 0) {
        return db_find_e::NO_TYPE;
    }
    const lif_qinfo_s &t = map.type[qtype];
    // With a count of 4, ids 0 to 3 pass.
    if (qid >= t.count) {
        return db_find_e::QID_BEYOND;
    }
    *queue = {t.base + uint64_t(qid) * t.size, t.size};
    return db_find_e::FOUND;
}

}    // namespace doorbell
