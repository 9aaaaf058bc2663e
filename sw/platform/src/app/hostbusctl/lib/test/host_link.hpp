// Port 0 of the card with an Ethernet function on it, served as the PCIe
// manager serves it (port and device service polled by the test's
// process), and a host side that powers it on and enumerates it in a
// process of its own. The commands then run against a live link.
#pragma once

#include <gtest/gtest.h>

#include "card_regs.hpp"
#include "catalog_dir.hpp"
#include "hostbus/sample_device_record.hpp"
#include "hostside/card_side.hpp"
#include "hostside/host.hpp"

namespace hostbusctl_test {

constexpr int LINK_PORT = 0;
constexpr uint16_t LINK_VENDOR = 0x1ab0;
constexpr uint64_t ETH_REGS = 0x13f000000;

class HostLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        card_clear();
        pciemgr_params_t params{};
        params.cap_gen = 4;
        params.cap_width = 16;
        params.vendorid = LINK_VENDOR;
        const auto eth = sample_device_record(PCIEHDEVICE_ETH, "eth0", ETH_REGS, 0);
        hosttest::serve_port(LINK_PORT, params, {&eth});
    }
    void TearDown() override { hosttest::stop_serving_port(LINK_PORT); }

    template <typename Fn>
    static int as_host(Fn fn)
    {
        return hosttest::as_host_of(LINK_PORT, fn);
    }

    // Powers the port on (the root port taking up to gen, 0: any) and
    // enumerates it; the link stays up after.
    static void bring_up(uint8_t secbus = 3, int gen = 0)
    {
        hostside::config_s cfg;
        cfg.secbus = secbus;
        cfg.gen = gen;
        ASSERT_EQ(as_host([&] {
                      hostside::host h(cfg);
                      return h.power_on() == hostside::OK && h.enumerate() == hostside::OK ? 0 : 1;
                  }),
                  0);
    }

    static void power_off()
    {
        ASSERT_EQ(as_host([] { return hostside::host({}).power_off() == hostside::OK ? 0 : 1; }), 0);
    }

    catalog_dir catalog_{{{0, LINK_PORT, 4, 16}, {1, 1, 4, 16}}};
};

}    // namespace hostbusctl_test
