// The scheduler's view of the queues: one scheduled bit per queue, kept in
// a card section so that every process sees the same bits. Setting a bit
// tells the queue's server each time (db_notice.hpp).
#pragma once

#include <cstdint>

namespace doorbell {

// Sets the queue's bit, counts the set and sends the notice; false when
// the table of bits is full (nothing is kept then, the notice still goes).
bool db_sched_set(uint16_t lif, uint8_t qtype, uint32_t qid);
// Clears it and counts the clear.
void db_sched_clear(uint16_t lif, uint8_t qtype, uint32_t qid);
bool db_sched_get(uint16_t lif, uint8_t qtype, uint32_t qid);

}    // namespace doorbell
