// Where each queue type's states lie within a LIF's block, as the chip's
// queue-state map describes them: the types back to back from the block's
// start, in type order, up to the last type with queues. An unused type
// before a used one takes the map's smallest entry (one state of 64 bytes),
// since the map ends at its first unused type; the process still treats it
// as a type without queues. The block is a whole number of pages.
#pragma once

#include <cstdint>

#include "sdk/platform/utils/lif_mgr/lif_qstate.hpp"

namespace sdk::platform::utils {

struct qstate_layout_s {
    uint64_t offset[sdk::asic::LIF_QSTATE_QTYPES];        // from the block's start
    uint64_t state_size[sdk::asic::LIF_QSTATE_QTYPES];    // 0: the type has no queues
    uint64_t queues[sdk::asic::LIF_QSTATE_QTYPES];
    // The codes the map entry holds per type (0 size: the list ends there).
    uint8_t map_entries[sdk::asic::LIF_QSTATE_QTYPES];
    uint8_t map_size[sdk::asic::LIF_QSTATE_QTYPES];
    uint64_t bytes;                                        // the whole block
};

// The smallest entry of the map, given to an unused type before a used one.
constexpr uint8_t QSTATE_GAP_SIZE_CODE = 1;

// False for a size code or an entry count beyond what a map holds.
bool qstate_layout(const sdk::asic::lif_qstate_s &map, qstate_layout_s *layout);

}    // namespace sdk::platform::utils
