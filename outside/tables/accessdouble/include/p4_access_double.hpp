// A stand-in for the chip side of the generic table access in the engines'
// tests: entry writes are recorded (and can be made to fail), hardware key
// images are the key records themselves. Table properties come from the
// real table map.
#pragma once

#include <cstdint>
#include <vector>

namespace p4_double {

struct write_s {
    uint32_t table_id;
    uint32_t index;
    std::vector<uint8_t> hwkey;      // first 128 bytes of the key image
    bool has_hwkey_y;
    std::vector<uint8_t> data;       // first 64 bytes of the action data
    bool has_mask;
};

extern std::vector<write_s> g_writes;
// The next count entry writes fail.
extern uint32_t g_fail_writes;

// Loads the bundled table map; false when it cannot.
bool load_table_map(void);
void reset(void);

}    // namespace p4_double
