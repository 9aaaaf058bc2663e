// Doorbell words armed with MSIs: a host's write in another process fires
// the owner's MSI, re-arming moves it, an earlier owner's disarm leaves the
// new one's, disarmed and unknown words fire nothing, and words whose pages
// share a home slot each keep their own.
#include "sdk/lib/pal/pal_doorbell.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include "cardsim/card.hpp"
#include "sdk/lib/pal/pal_int.hpp"
#include "sdk/test/support.hpp"

namespace {

using namespace sdk::lib;

constexpr uint64_t PAGE = cardsim::HBM_BASE_ADDR + 0x100000;
constexpr uint64_t BELL = PAGE + 0x800;

struct msi_s {
    msi_s() { EXPECT_EQ(pal_int_open_msi(&intr, &addr, &data), 0); }
    ~msi_s() { pal_int_close(&intr); }
    // Whether it fired since the last look (taking it).
    bool fired(int timeout_ms = 0)
    {
        pollfd p = {intr.fd, POLLIN, 0};
        return poll(&p, 1, timeout_ms) == 1 && pal_int_ack(&intr) == 0;
    }
    pal_int_t intr;
    uint64_t addr = 0;
    uint32_t data = 0;
};

TEST(PalDoorbellTest, AHostWriteInAnotherProcessFiresTheOwnersMsi)
{
    msi_s msi;
    ASSERT_TRUE(pal_doorbell_arm(BELL, msi.addr, msi.data));
    EXPECT_EQ(sdk::test::in_child([] {
                  return pal_doorbell_written(BELL) && !pal_doorbell_written(BELL + 4) ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(msi.fired(5000));
    EXPECT_FALSE(msi.fired()) << "the other word of the page fired nothing";

    msi_s other;
    ASSERT_TRUE(pal_doorbell_arm(BELL, other.addr, other.data));
    EXPECT_TRUE(pal_doorbell_written(BELL));
    EXPECT_TRUE(other.fired(5000));
    EXPECT_FALSE(msi.fired()) << "re-armed, the word fires the new MSI only";

    pal_doorbell_disarm(BELL, msi.addr);
    EXPECT_TRUE(pal_doorbell_written(BELL)) << "the first owner cannot take it back";
    EXPECT_TRUE(other.fired(5000));
    pal_doorbell_disarm(BELL, other.addr);
    EXPECT_FALSE(pal_doorbell_written(BELL));
    EXPECT_FALSE(other.fired());
}

TEST(PalDoorbellTest, WordsOfOneHomeSlotKeepTheirOwnMsis)
{
    // The table has 4096 slots over pages: pages 4096 apart share a home.
    constexpr uint64_t APART = 4096ull * 4096;
    msi_s a, b;
    ASSERT_TRUE(pal_doorbell_arm(BELL, a.addr, a.data));
    ASSERT_TRUE(pal_doorbell_arm(BELL + APART, b.addr, b.data));
    pal_doorbell_disarm(BELL, a.addr);
    EXPECT_TRUE(pal_doorbell_written(BELL + APART)) << "found past the disarmed word";
    EXPECT_TRUE(b.fired(5000));
    EXPECT_FALSE(a.fired());
    pal_doorbell_disarm(BELL + APART, b.addr);
    EXPECT_FALSE(pal_doorbell_written(0));
}

}    // namespace
