/*
 * Turns a LIF's queue-state map into per-type offsets and a page-rounded block size, first
 * checking the codes and finding the last used type, then laying the types out.
 */
#include "qstate_layout.hpp"

#include "qstate_blocks.hpp"

namespace sdk::platform::utils {

bool
qstate_layout (const sdk::asic::lif_qstate_s &map, qstate_layout_s *layout)
{
    *layout = {};
    uint32_t used_end = 0;    // one past the last type with queues
    for (uint32_t t = 0; t < sdk::asic::LIF_QSTATE_QTYPES; t++) {
        const sdk::asic::lif_qstate_type_s &type = map.type[t];
        if (type.size == 0) {
            continue;
        }
        if (type.size > sdk::asic::LIF_QSTATE_MAX_SIZE_CODE ||
            type.entries > sdk::asic::LIF_QSTATE_MAX_ENTRIES) {
            // Nothing is laid out yet, so a refusal leaves the layout all zero.
            return false;
        }
        used_end = t + 1;
    }
    uint64_t end = 0;
    for (uint32_t t = 0; t < used_end; t++) {
        const sdk::asic::lif_qstate_type_s &type = map.type[t];
        const bool used = type.size != 0;
        layout->map_size[t] = used ? type.size : QSTATE_GAP_SIZE_CODE;
        layout->map_entries[t] = used ? type.entries : 0;
        layout->offset[t] = end;
        // A gap takes 1 * 64 bytes; 16 queues of size code 1 take 16 * 64 = 1024.
        end += (1ull << layout->map_entries[t]) * (32ull << layout->map_size[t]);
        // A gap keeps state_size and queues at 0, although its offset and map codes are set.
        if (used) {
            layout->state_size[t] = 32ull << type.size;
            layout->queues[t] = 1ull << type.entries;
        }
    }
    layout->bytes = (end + qstate_blocks::PAGE - 1) / qstate_blocks::PAGE * qstate_blocks::PAGE;
    return true;
}

}    // namespace sdk::platform::utils
