#include "qstate_layout.hpp"

#include "qstate_blocks.hpp"

namespace sdk::platform::utils {

namespace {

uint64_t
align_up (uint64_t value, uint64_t align)
{
    return (value + align - 1) / align * align;
}

}    // namespace

bool
qstate_layout (const sdk::asic::lif_qstate_s &map, qstate_layout_s *layout)
{
    *layout = {};
    uint64_t end = 0;
    for (uint32_t t = 0; t < sdk::asic::LIF_QSTATE_QTYPES; t++) {
        const sdk::asic::lif_qstate_type_s &type = map.type[t];
        if (type.size == 0) {
            continue;
        }
        if (type.size > sdk::asic::LIF_QSTATE_MAX_SIZE_CODE ||
            type.entries > sdk::asic::LIF_QSTATE_MAX_ENTRIES) {
            return false;
        }
        layout->state_size[t] = 32ull << type.size;
        layout->queues[t] = 1ull << type.entries;
        layout->offset[t] = align_up(end, layout->state_size[t]);
        end = layout->offset[t] + layout->queues[t] * layout->state_size[t];
    }
    layout->bytes = align_up(end, qstate_blocks::PAGE);
    return true;
}

}    // namespace sdk::platform::utils
