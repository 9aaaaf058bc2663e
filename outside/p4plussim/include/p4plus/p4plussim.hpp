// Test controls of the P4+ programs' table code: a log of the operations
// called, by their exported name, in the calling process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace p4plussim {

struct call_s {
    std::string function;    // "p4pd_txdma_entry_write"
    uint32_t table_id;
    uint32_t index;          // 0 for operations without an index
};

// Starts a new log; calls are recorded until reset().
void log_start(void);
std::vector<call_s> calls(void);
void reset(void);

}    // namespace p4plussim
