// A queue-state write reaches card memory and invalidates exactly the bytes
// written, in the caches asked for.
#include <vector>

#include "core/test/devicemgr_fixture.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/qstate_write.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace devemu_test {
namespace {

class QstateWriteTest : public DeviceMgrTest {
protected:
    // The order matters: the constructor works out the memory profile path, PlatformInit uses it
    // to create pd_client, and only then can the region's start address be read. The call log is
    // started last, to keep start-up out of what the tests examine.
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->PlatformInit(&cfg_);
        base_ = dm_->pd_client->mp_->start_addr("lif_qstate");
        chipsim::log_start();
    }
    std::vector<chipsim::call_s> invalidations(void)
    {
        std::vector<chipsim::call_s> found;
        for (const auto &c : chipsim::calls()) {
            if (c.call == chipsim::call_e::P4PLUS_INVALIDATE_CACHE) {
                found.push_back(c);
            }
        }
        return found;
    }
    uint64_t base_ = 0;
};

// Bytes 62 and 63 are written and 61 to 64 read back, so a write that is shifted or too long would
// disturb one of the zero neighbours. The invalidation must name the same address and length, not
// a rounded block.
TEST_F(QstateWriteTest, WritesTheBytesThenInvalidatesExactlyThem)
{
    const uint8_t enable[2] = {0xA1, 0xCB};
    ASSERT_EQ(qstate_write(base_ + 62, enable, 2, sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA),
              sdk::SDK_RET_OK);
    uint8_t around[4] = {};
    sdk::lib::pal_mem_rd(base_ + 61, around, 4, 0);
    EXPECT_EQ(std::vector<uint8_t>(around, around + 4), (std::vector<uint8_t>{0, 0xA1, 0xCB, 0}));

    auto inv = invalidations();
    ASSERT_EQ(inv.size(), 1u);
    EXPECT_EQ(inv[0].addr, base_ + 62);
    EXPECT_EQ(inv[0].length, 2u);
    EXPECT_EQ(inv[0].mode, uint32_t(sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA));
}

// The address is far beyond card memory, but one byte there does not wrap around. The write has to
// fail before the invalidation step is reached.
TEST_F(QstateWriteTest, AWriteOutsideCardMemoryInvalidatesNothing)
{
    const uint8_t byte = 1;
    EXPECT_NE(qstate_write(~0ull - 8, &byte, 1, sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL),
              sdk::SDK_RET_OK);
    EXPECT_TRUE(invalidations().empty());
}

}    // namespace
}    // namespace devemu_test
