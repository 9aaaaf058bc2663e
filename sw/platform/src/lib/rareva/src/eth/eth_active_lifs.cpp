/*
 * Keeps the active LIF ids in the device record as an unordered set at the front of a fixed array;
 * both changes search for the id first, so adding never lists it twice.
 */
#include "eth_active_lifs.hpp"

#include "eth_pstate.hpp"

namespace {

int
find_active (const ethdev_pstate_v1_s *pstate, uint16_t id)
{
    for (uint16_t i = 0; i < pstate->active_lif_set_count; i++) {
        if (pstate->active_lif_set[i] == id) {
            return i;
        }
    }
    return -1;
}

}    // namespace

bool
active_lif_add (ethdev_pstate_v1_s *pstate, uint16_t id)
{
    if (find_active(pstate, id) >= 0) {
        return true;
    }
    if (pstate->active_lif_set_count >= ETH_PSTATE_MAX_ACTIVE_LIFS) {
        return false;
    }
    pstate->active_lif_set[pstate->active_lif_set_count++] = id;
    return true;
}

void
active_lif_remove (ethdev_pstate_v1_s *pstate, uint16_t id)
{
    int at = find_active(pstate, id);
    if (at < 0) {
        return;
    }
    // Removing 5 from {5, 7, 9} leaves {9, 7}.
    pstate->active_lif_set_count--;
    pstate->active_lif_set[at] = pstate->active_lif_set[pstate->active_lif_set_count];
}
