// A doorbell's queue, found through the LIF queue-state map in the chip's
// registers (not through any process's own record of it).
#pragma once

#include <cstdint>

namespace doorbell {

enum class db_find_e {
    FOUND,
    NO_LIF,         // the LIF's map entry is not valid
    NO_TYPE,        // the type has no queues
    QID_BEYOND,     // the queue id is not below the type's count
};

struct db_queue_s {
    uint64_t qstate;    // card address of the queue's state
    uint32_t size;      // bytes of the state
};

db_find_e db_queue_find(uint16_t lif, uint8_t qtype, uint32_t qid, db_queue_s *queue);

}    // namespace doorbell
