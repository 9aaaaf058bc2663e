// The test side of machine memory.
#pragma once

#include <cstdint>

namespace hyksim {

// Holds every stride-th free page (stride 2: every other one), so that no
// free run is longer than stride - 1 pages; the pages stay held until
// machine_unfragment().
void machine_fragment(uint64_t stride);
void machine_unfragment(void);
uint64_t machine_free_pages(void);

}    // namespace hyksim
