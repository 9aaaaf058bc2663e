// A port opened, configured and with the host up, for the service's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "pcieport/pcieport.hpp"
#include "pcieport/port_sim.hpp"

namespace svctest {

constexpr uint16_t VENDOR = 0x1dd8;

inline void
bring_up (int port, bool host_up = true)
{
    // The parameters' leading fields: cap_gen, cap_width, vendor id.
    const uint8_t params[16] = {4, 16, VENDOR & 0xFF, VENDOR >> 8};
    ASSERT_EQ(pcieport_open(port, 3), 0);
    ASSERT_EQ(pcieport_hostconfig(port, reinterpret_cast<const pciemgr_params_t *>(params)), 0);
    ASSERT_EQ(pcieport::sim::host_power(port, host_up), 0);
    ASSERT_GE(pcieport_poll(port), 0);
}

}    // namespace svctest
