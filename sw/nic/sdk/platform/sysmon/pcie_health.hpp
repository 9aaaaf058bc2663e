// The PCIe health check's inner parts.
#pragma once

#include <cstdint>

namespace sysmon {

// µs of the monotonic clock (or of the test clock).
uint64_t pcie_health_now_us(void);

}    // namespace sysmon

// The per-port routine, for portmap_foreach_port.
void check_pcie_health_callback(int port, void *arg);
