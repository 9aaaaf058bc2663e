// The device-model tests' card: a fresh hardware state region with the
// device models ready, and what a host does to reach a PF's BARs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbus/sample_device_record.hpp"

namespace device_models {

constexpr uint16_t k_vendor = 0x1ab0;
constexpr uint64_t k_regs = 0x13f000000;    // the PF's command page
constexpr uint64_t k_bar0 = 0x80000000;     // where the host puts the PF's BAR 0
constexpr uint64_t k_vfbar0 = 0x90000000;
constexpr uint64_t k_bar2 = 0x80100000;     // and its doorbell page

class DeviceModels : public ::testing::Test {
protected:
    void SetUp() override
    {
        pciemgr_params_t params{};
        params.cap_gen = 4;
        params.cap_width = 16;
        params.vendorid = k_vendor;
        params.subvendorid = k_vendor;
        params.subdeviceid = 0x4001;
        ASSERT_EQ(pciehdev_open(&params), 0);
        pciehdevice_init();
    }
    void TearDown() override { pciehdev_close(); }

    // An Ethernet PF with two VFs and a management function on port 0.
    void finalize_port0()
    {
        const auto eth = sample_device_record(PCIEHDEVICE_ETH, "eth0", k_regs, 2);
        const auto mgmt = sample_device_record(PCIEHDEVICE_MGMTETH, "mgmt0", k_regs, 0);
        ASSERT_EQ(pciehdev_add(pciehdevice_new(&eth)), 0);
        ASSERT_EQ(pciehdev_add(pciehdevice_new(&mgmt)), 0);
        ASSERT_EQ(pciehdev_finalize(0), 0);
    }
    // What the host does to reach the port's first PF's BAR 0 and, with
    // VFs, theirs.
    static void enable_pf_and_vfs(int port = 0)
    {
        ASSERT_EQ(pciehw_cfgwr(port, 0x100, 0x10, 4, uint32_t(k_bar0)), 0);
        ASSERT_EQ(pciehw_cfgwr(port, 0x100, 0x14, 4, 0), 0);
        ASSERT_EQ(pciehw_cfgwr(port, 0x100, 0x18, 4, uint32_t(k_bar2)), 0);
        ASSERT_EQ(pciehw_cfgwr(port, 0x100, PCIEHCFG_COMMAND, 2, 0x6), 0);
        ASSERT_EQ(pciehw_cfgwr(port, 0x100, PCIEHCFG_SRIOV_VFBAR0, 4, uint32_t(k_vfbar0)), 0);
        ASSERT_EQ(pciehw_cfgwr(port, 0x100, PCIEHCFG_SRIOV_NUMVFS, 2, 2), 0);
        ASSERT_EQ(pciehw_cfgwr(port, 0x100, PCIEHCFG_SRIOV_CTRL, 2, 0x9), 0);
    }
};

}    // namespace device_models
