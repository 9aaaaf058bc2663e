// The flow-aging information answer, from a flow-aging device double.
#include <gtest/gtest.h>

#include <memory>

#include "rareva/devicemgr.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/ftl_dev_info.hpp"
#include "sdk/test/support.hpp"

using sdk::test::unpacked;

namespace {

// Checks the answer to a flow-aging information request by giving a real device manager a device
// and lif whose addresses and counts are fixed here. Each test gets a fresh manager and registers
// a device through add_ftl_dev; the lif pointer it returns lets a test change what the next call
// sees. Without a lif 0 whose pollers are set up, the answer must be the retry code and zeros.
// Otherwise its bytes are checked at fixed offsets.
class FtlLifDouble : public FtlLif {
public:
    FtlLifDouble() : FtlLif("ftl_lif0") {}
    ftllif_pstate_v1_s *lif_pstate(void) override { return has_pstate ? &pstate : nullptr; }
    uint32_t lif_id(void) override { return 71; }
    // Scaled by queue type, so that an address shows which type was asked for: type 0 gives
    // 0x1000000, type 2 gives 0x3000000.
    uint64_t qstate_addr_base(ftl_qtype_e qtype) override { return 0x1000000ull * (qtype + 1); }
    uint64_t wring_addr_base(ftl_qtype_e qtype) override { return 0x2000000ull * (qtype + 1); }
    uint64_t poller_qstate_addr(void) override { return poller_addr; }
    uint64_t normal_age_tmo_addr(void) override { return 0xc0001000ull; }
    uint32_t poller_count(void) override { return 4; }
    uint32_t poller_depth(void) override { return 512; }

    bool has_pstate = true;
    ftllif_pstate_v1_s pstate{};
    uint64_t poller_addr = 0x9000000;
};

class FtlDevDouble : public FtlDev {
public:
    FtlDevDouble() { SetType(FTL); }
    void DevcmdRegMemMap(void) override {}
    // Index 0 gives null too while no lif is set, which is the case NoLifZeroIsRetry needs.
    FtlLif *LifFind(uint32_t index) override { return index == 0 ? lif.get() : nullptr; }
    std::unique_ptr<FtlLifDouble> lif;
};

class FtlDevInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cfg_.cfg_path = dir_.path();
        dm_ = std::make_unique<DeviceManager>(&cfg_);
    }
    // The manager owns the device from here on.
    FtlLifDouble *add_ftl_dev(bool with_lif = true)
    {
        auto *dev = new FtlDevDouble();
        if (with_lif) {
            dev->lif = std::make_unique<FtlLifDouble>();
            dev->lif->pstate.pollers_init_done = 1;
        }
        dm_->RegisterDevice("ftl", dev);
        // A borrowed pointer, usable only while the device lives; null when with_lif is false.
        return dev->lif.get();
    }

    sdk::test::temp_dir dir_{"ftl_dev_info"};
    devicemgr_cfg_s cfg_{};
    std::unique_ptr<DeviceManager> dm_;
};

void
expect_retry (const rareva::ftl_dev_info_rsp_s &rsp)
{
    rareva::ftl_dev_info_rsp_s want = {};
    want.rsp_code = rareva::FTL_DEV_INFO_RETRY;
    // Compares the whole struct, so a stray value in any field fails the test.
    EXPECT_EQ(memcmp(&rsp, &want, sizeof(rsp)), 0) << "all zero but the code";
}

TEST_F(FtlDevInfoTest, RetryUntilTheLifsPollersAreSetUp)
{
    expect_retry(rareva::ftl_dev_info(nullptr));
    expect_retry(rareva::ftl_dev_info(dm_.get()));
    FtlLifDouble *lif = add_ftl_dev();
    lif->has_pstate = false;
    expect_retry(rareva::ftl_dev_info(dm_.get()));
    lif->has_pstate = true;
    // The state is present now, so the flag alone has to hold the answer back.
    lif->pstate.pollers_init_done = 0;
    expect_retry(rareva::ftl_dev_info(dm_.get()));
}

TEST_F(FtlDevInfoTest, NoLifZeroIsRetry)
{
    add_ftl_dev(false);
    expect_retry(rareva::ftl_dev_info(dm_.get()));
}

TEST_F(FtlDevInfoTest, SuccessLayout)
{
    add_ftl_dev();
    rareva::ftl_dev_info_rsp_s rsp = rareva::ftl_dev_info(dm_.get());
    // Raw offsets pin the layout itself: moving or resizing a field fails here even if the code
    // still compiles.
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&rsp);
    auto u32 = [b](size_t off) { uint32_t v; memcpy(&v, b + off, 4); return v; };
    auto u64 = [b](size_t off) { uint64_t v; memcpy(&v, b + off, 8); return v; };
    EXPECT_EQ(u32(0), 70u);
    EXPECT_EQ(u32(4), 0u);
    EXPECT_EQ(u64(8), 0x9000000u);
    EXPECT_EQ(u64(16), 0x6000000u) << "the poller queue type's ring";
    EXPECT_EQ(u64(24), 0xc0001000u);
    EXPECT_EQ(u64(32), 0x1000000u) << "session";
    EXPECT_EQ(u64(40), 0x2000000u) << "conntrack";
    EXPECT_EQ(u32(48), 71u);
    EXPECT_EQ(u32(52), 4u);
    EXPECT_EQ(u32(56), 512u);
    EXPECT_EQ(u32(60), 0u);
}

// Pollers set up without a queue-state address of their own post to the
// poller queue type's.
TEST_F(FtlDevInfoTest, PollerAddressFallsBackToTheQueueType)
{
    FtlLifDouble *lif = add_ftl_dev();
    // Zero and all ones both count as no address; the expected 0x3000000 is qstate_addr_base for
    // type 2, 0x1000000 * 3.
    for (uint64_t none : {0ull, ~0ull}) {
        lif->poller_addr = none;
        EXPECT_EQ(unpacked(rareva::ftl_dev_info(dm_.get()).poller_qstate_addr), 0x3000000u);
    }
}

}    // namespace
