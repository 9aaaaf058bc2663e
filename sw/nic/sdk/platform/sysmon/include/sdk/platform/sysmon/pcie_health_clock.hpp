// The PCIe health check's monotonic clock, which tests step instead of
// waiting minutes.
#pragma once

#include <cstdint>

namespace sysmon::test {

// From here on the check reads a test clock that starts at start_us.
void pcie_clock_use_test(uint64_t start_us);
void pcie_clock_advance_s(uint64_t seconds);
// The monotonic clock again.
void pcie_clock_use_real(void);

}    // namespace sysmon::test
