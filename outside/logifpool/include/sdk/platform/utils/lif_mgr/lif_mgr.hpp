// The LIF manager: hands out hardware LIF ids and programs each LIF's
// queue-state map, placing the LIF's queue states in the partition's
// "lif_qstate" region. Every call is logged through callrecord under
// "lif_mgr::<call>" with its arguments and can be failed there.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/platform/utils/lif_mgr/lif_qstate.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::platform::utils {

constexpr const char *LIF_QSTATE_REGION = "lif_qstate";

// get_lif_qstate_addr answers a negative value for a queue without state,
// and no queue state lies at card address 0: callers that keep an address
// of 0 for "none" test both through this.
constexpr bool
lif_qstate_addr_valid (int64_t addr)
{
    return addr > 0;
}

class lif_mgr {
public:
    // A manager of LIF ids 1 to num_lifs - 1 (id 0 names no LIF) whose maps
    // are kept under map_name; null without LIFs, a name or a "lif_qstate"
    // region in the partition.
    static lif_mgr *factory(uint32_t num_lifs, mpartition *mp, const char *map_name);
    static void destroy(lif_mgr *lm);

    // The first free block of count consecutive ids at or after the end of
    // the last block handed out (wrapping to the lowest ids), so that blocks
    // requested one after another follow each other.
    sdk_ret_t alloc_id(uint32_t *id, uint32_t count = 1);
    // Takes exactly ids first..first + count - 1; ENTRY_EXISTS when one of
    // them is taken already.
    sdk_ret_t reserve_id(uint32_t first, uint32_t count = 1);

    // Programs the map of qstate->lif_id from its per-type entries and size
    // codes, filling the allocation size and memory base, and writes it into
    // the chip's LIF queue-state map (lif_qstate_map.hpp), where doorbells
    // and tools of every process find the states. A record that brings a
    // memory base of its own (a LIF whose states already exist) keeps it and
    // its size when they hold the map inside the region. Refused: a LIF id
    // out of range (of the manager's or of the chip's map) or a size code or
    // entry count beyond the map's (INVALID_ARG); a map larger than the
    // region, or brought memory that cannot hold it or that the chip's map
    // cannot point at (OOB); a full region (NO_RESOURCE); another map for a
    // LIF that has one (ENTRY_EXISTS: remove it first); a chip entry that
    // could not be written (HW_PROGRAM_ERR, nothing kept).
    sdk_ret_t init(sdk::asic::lif_qstate_s *qstate);
    sdk_ret_t enable(uint32_t lif_id);
    // 0 when the LIF's map is programmed and enabled.
    sdk_ret_t check(uint32_t lif_id);
    // The LIF's map as the chip's entry holds it, with what the entry cannot
    // hold (classes of service, allocation size, byte 17: enabled, the
    // unused types it describes only to reach later ones) from this
    // manager's record; without one (a LIF another process programmed) the
    // allocation is the entry's whole pages. ENTRY_NOT_FOUND for an entry
    // that is not valid.
    sdk_ret_t read_qstate_map(uint32_t lif_id, sdk::asic::lif_qstate_s *qstate);
    // Drops the LIF's map, clears its chip entry and frees the memory of its
    // queue states; the LIF id stays taken.
    sdk_ret_t remove(uint32_t lif_id);

    // The card address of the state of queue qid of that type, negative
    // when the LIF has no map, the type no queues or qid is beyond them.
    int64_t get_lif_qstate_addr(uint32_t lif_id, uint32_t type, uint32_t qid);

    uint32_t num_lifs(void) const;
    const std::string &map_name(void) const;

private:
    struct state_s;

    explicit lif_mgr(state_s *state) : state_(state) {}
    ~lif_mgr();

    state_s *state_;
};

}    // namespace sdk::platform::utils
