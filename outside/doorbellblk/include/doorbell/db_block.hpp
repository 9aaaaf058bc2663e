// The doorbell block's entry points: a host's write to a doorbell page and
// the counters that every doorbell, host or local, moves.
#pragma once

#include <cstdint>

namespace doorbell {

// Host page update codes.
constexpr uint8_t DB_HOST_UPD_SET_PINDEX = 0;    // p_index from data bits 0-15, then schedule
constexpr uint8_t DB_HOST_UPD_SCHED = 1;         // schedule only
constexpr uint32_t DB_QID_SHIFT = 24;
constexpr uint64_t DB_QID_MASK = 0xffffff;
constexpr uint32_t DB_PINDEX_OFFSET = 8;         // ring 0's producer index in the state

// A host's 64-bit write of `data` to the doorbell of (lif, qtype) with
// update code upd: true when it reached its queue; false when it wrote
// nothing and filled an error log entry instead.
bool db_host_write(uint16_t lif, uint8_t qtype, uint8_t upd, uint64_t data);

// Counts one doorbell of the LIF: host or local, and in its debug entries.
void db_count(uint16_t lif, bool host);
// Counts one scheduler set or clear.
void db_count_sched(bool set);

// Fills the next error log entry.
void db_error_log(uint16_t lif, uint8_t qtype, uint32_t qid, uint64_t flags);

}    // namespace doorbell
