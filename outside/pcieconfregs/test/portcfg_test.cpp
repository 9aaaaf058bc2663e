#include "pcieport/portcfg.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "pcieport/card_file.hpp"
#include "pcieport/portcfg_hw.hpp"
#include "sdk/test/support.hpp"

using namespace pcieport;

namespace {

constexpr int PORT = 3;

class PortCfgTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(portcfg_hw_reset(PORT, 0x1dd8), 0); }
};

TEST_F(PortCfgTest, HostWritesKeepReadOnlyBits)
{
    const struct {
        uint16_t offset;
        uint32_t written;
        uint32_t reads;
    } cases[] = {
        {0x00, 0xFFFFFFFF, 0x10001dd8},    // ids are read-only
        {PORTCFG_COMMAND, 0xFFFFFFFF, 0x00100547},    // status: errors clear, capability list stays
        {0x18, 0x00230201, 0x00230201},    // buses; latency timer read-only
        {PORTCFG_DEVCTL, 0xFFFF, 0x7CFF},
        {PORTCFG_LNKSTA - 2, 0x0000FFFF, 0x00000FEB},    // link status stays
        {PORTCFG_AER_UEMSK, 0xFFFFFFFF, 0x07FFF030},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        ASSERT_EQ(portcfg_writed(PORT, c.offset, c.written), 0);
        EXPECT_EQ(portcfg_readd(PORT, c.offset), c.reads);
    }
    uint8_t pri = 0, sec = 0, sub = 0;
    ASSERT_EQ(portcfg_read_bus(PORT, &pri, &sec, &sub), 0);
    EXPECT_EQ(pri, 1);
    EXPECT_EQ(sec, 2);
    EXPECT_EQ(sub, 0x23);
}

TEST_F(PortCfgTest, AerStatusClearsOnlyTheBitsWrittenOne)
{
    ASSERT_EQ(portcfg_hw_writed(PORT, PORTCFG_AER_UESTA, (1u << 14) | (1u << 20)), 0);
    ASSERT_EQ(portcfg_writed(PORT, PORTCFG_AER_UESTA, 1u << 14), 0);
    EXPECT_EQ(portcfg_readd(PORT, PORTCFG_AER_UESTA), 1u << 20);
    // A write of zeros changes nothing; the status cannot be set by the host.
    ASSERT_EQ(portcfg_writed(PORT, PORTCFG_AER_CESTA, 0), 0);
    ASSERT_EQ(portcfg_writed(PORT, PORTCFG_AER_CESTA, 0xFFFFFFFF), 0);
    EXPECT_EQ(portcfg_readd(PORT, PORTCFG_AER_CESTA), 0u);
}

TEST_F(PortCfgTest, LinkReadsBackAsGenerationAndWidth)
{
    int gen = -1, width = -1;
    portcfg_read_genwidth(PORT, &gen, &width);
    EXPECT_EQ(gen, 0);
    EXPECT_EQ(width, 0);
    ASSERT_EQ(portcfg_hw_set_link(PORT, 4, 8), 0);
    portcfg_read_genwidth(PORT, &gen, &width);
    EXPECT_EQ(gen, 4);
    EXPECT_EQ(width, 8);
    // A port that does not exist reads all ones: generation 15, no link.
    portcfg_read_genwidth(8, &gen, &width);
    EXPECT_EQ(gen, 15);
}

TEST_F(PortCfgTest, AccessesBeyondThePortOrSpaceAreRefused)
{
    uint8_t buf[16];
    EXPECT_LT(portcfg_read(-1, 0, buf, 4), 0);
    EXPECT_LT(portcfg_read(8, 0, buf, 4), 0);
    EXPECT_LT(portcfg_read(PORT, PORTCFG_SIZE - 8, buf, 16), 0);
    EXPECT_EQ(portcfg_read(PORT, PORTCFG_SIZE - 16, buf, 16), 0);
    EXPECT_LT(portcfg_writed(PORT, PORTCFG_SIZE - 2, 0), 0);
    EXPECT_EQ(portcfg_readd(PORT, PORTCFG_SIZE - 2), 0xFFFFFFFFu);
}

TEST_F(PortCfgTest, TheFileHoldsTheSpaceForOtherProcesses)
{
    ASSERT_EQ(portcfg_writeb(PORT, PORTCFG_SECBUS, 0x42), 0);
    uint8_t space[PORTCFG_SIZE];
    ASSERT_EQ(portcfg_read(PORT, 0, space, sizeof(space)), 0);
    // The child maps the file afresh, as a process started later would.
    EXPECT_EQ(sdk::test::in_child([&] {
                  const auto *file = static_cast<const uint8_t *>(
                      map_card_file("/var/run/pcieport_cfg", 8 * 3 * PORTCFG_SIZE));
                  return file && memcmp(file + PORT * 3 * PORTCFG_SIZE, space, sizeof(space)) == 0
                             ? 0
                             : 1;
              }),
              0);
    // A file of another size is not taken over.
    EXPECT_EQ(map_card_file("/var/run/pcieport_cfg", 4096), nullptr);
}

}    // namespace
