// The doorbell block's error activity log (16 entries of 64 bits) and the
// LIF queue-state map that tells which queue an entry's address belongs to.
#pragma once

#include <cstdint>

namespace hostbusctl {

constexpr int DBERR_LOG_ENTRIES = 16;
constexpr int QSTATE_MAP_LIFS = 2048;

uint64_t dberr_log_read(int index);

// The queue whose state holds card address `addr`, from LIF `lif` and its
// queue type `qtype` on (later LIFs from type 0): false when none does.
struct qstate_match {
    int lif;
    int qtype;
    uint32_t qid;
};
bool qstate_find(uint64_t addr, int lif, int qtype, qstate_match *match);

// The entry's fields, one line each; with find_queues the address field
// names every queue whose state holds the address.
void dberr_print(uint64_t entry, bool find_queues);

}    // namespace hostbusctl
