// Where each queue type's states lie within a LIF's block: the types in
// order, each starting on a multiple of its state size, the block a whole
// number of pages.
#pragma once

#include <cstdint>

#include "sdk/platform/utils/lif_mgr/lif_qstate.hpp"

namespace sdk::platform::utils {

struct qstate_layout_s {
    uint64_t offset[sdk::asic::LIF_QSTATE_QTYPES];        // from the block's start
    uint64_t state_size[sdk::asic::LIF_QSTATE_QTYPES];    // 0: the type has no queues
    uint64_t queues[sdk::asic::LIF_QSTATE_QTYPES];
    uint64_t bytes;                                        // the whole block
};

// False for a size code or an entry count beyond what a map holds.
bool qstate_layout(const sdk::asic::lif_qstate_s &map, qstate_layout_s *layout);

}    // namespace sdk::platform::utils
