/*
 * Tests the register bus against the simulated platform, which the fixture initialises before each
 * test. Single accesses are checked by writing a word and reading it back, and by swapping an
 * entry of the shared accessor table. Block and burst transfers are checked for leaving registers
 * and buffers untouched, with the burst refusals also read from the log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "logmsg/log_msg.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform.hpp"
#include "sdk/platform/regport/cpu_hal_if.hpp"

using sdk::lib::gl_pal_info;

namespace {

constexpr auto FD = csr_access_e::FRONT_DOOR;

class CpuHalIfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sdk::lib::pal_init(sdk::platform::PLATFORM_TYPE_SIM, nullptr),
                  sdk::lib::PAL_RET_OK);
        LogMsg::Instance()->clear();
        LogMsg::Instance()->set_verbosity(LogMsg::DEFAULT_VERBOSITY);
    }
    // The log object is shared by the tests, so the verbosity that one of them lowers is put back
    // here.
    void TearDown() override { LogMsg::Instance()->set_verbosity(LogMsg::DEFAULT_VERBOSITY); }

    cpu_hal_if bus_{"cpu_if0", "top.vsk0.cpu"};
};

// An accessor that answers without filling the buffer.
int
silent_read (uint64_t, uint32_t *, uint32_t)
{
    return 0;
}

TEST_F(CpuHalIfTest, RegistersGoThroughTheAccessorTable)
{
    const uint64_t reg = sdk::platform::HBM_BASE_ADDR + 0x1000;
    // The write and the read differ in chip, access mode and flags, yet the value must come back,
    // as the address alone selects the register.
    bus_.write(3, reg, 0xCAFE0001, FD, 7);
    EXPECT_EQ(bus_.read(0, reg, csr_access_e::BACK_DOOR, 0), 0xCAFE0001u);
    // Only the one word.
    EXPECT_EQ(bus_.read(0, reg + 4, FD, 0), 0u);

    // The table is global, so the real accessor is saved here and restored below for later users.
    auto real_read = gl_pal_info.reg_read;
    gl_pal_info.reg_read = silent_read;
    // The register still holds 0xCAFE0001, so a 0 can only come from the word that read clears
    // beforehand.
    EXPECT_EQ(bus_.read(0, reg, FD, 0), 0u);
    gl_pal_info.reg_read = real_read;
}

TEST_F(CpuHalIfTest, BlocksAreNotCarriedOut)
{
    const uint64_t reg = sdk::platform::HBM_BASE_ADDR + 0x2000;
    EXPECT_EQ(bus_.block_read(0, reg, 3, FD, 0), std::vector<uint32_t>(3, 0));
    EXPECT_TRUE(bus_.block_read(0, reg, 0, FD, 0).empty());
    EXPECT_TRUE(bus_.block_read(0, reg, -1, FD, 0).empty());
    bus_.block_write(0, reg, 2, {5, 6}, FD, 0);
    // Neither 5 nor 6 may have reached the first register.
    EXPECT_EQ(bus_.read(0, reg, FD, 0), 0u);
}

TEST_F(CpuHalIfTest, BurstsAreRefusedAndLoggedWhenWanted)
{
    uint8_t buf[8];
    memset(buf, 0x5A, sizeof(buf));
    // The last argument differs between the two calls, and both are refused and logged.
    EXPECT_FALSE(bus_.burst_read(0, 0x100, sizeof(buf), buf, FD, 0, false));
    EXPECT_FALSE(bus_.burst_write(0, 0x100, sizeof(buf), buf, FD, 0, true));
    // The buffer keeps its 0x5A pattern, so the refused read stored nothing in it.
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), std::vector<uint8_t>(8, 0x5A));
    EXPECT_EQ(LogMsg::Instance()->messages(),
              (std::vector<std::string>{
                  "cpu burst read not implemented. name=cpu_if0 path:top.vsk0.cpu\n",
                  "cpu burst write not implemented. name=cpu_if0 path:top.vsk0.cpu\n"}));

    LogMsg::Instance()->clear();
    // At verbosity 0 the burst is still refused, but no message is recorded.
    LogMsg::Instance()->set_verbosity(0);
    EXPECT_FALSE(bus_.burst_read(0, 0x100, sizeof(buf), buf, FD, 0, false));
    EXPECT_TRUE(LogMsg::Instance()->messages().empty());
}

TEST_F(CpuHalIfTest, NamesAndAgentIndex)
{
    cpu_bus_base *base = &bus_;
    EXPECT_EQ(base->get_if_name(), "cpu_if0");
    EXPECT_EQ(base->get_hier_path(), "top.vsk0.cpu");
    // The largest 32-bit value shows that the index is returned without being narrowed.
    base->set_agt_idx(0xFFFFFFFF);
    EXPECT_EQ(base->get_agt_idx(), 0xFFFFFFFFu);
    base->flush_all_pending();
}

}    // namespace
