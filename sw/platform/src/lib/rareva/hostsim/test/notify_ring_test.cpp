/*
 * Checks that the driver's end of a notify ring returns what a NotifyQ posts, in order, for a ring
 * in host memory and for one in card memory. The driver clears the ring before the queue is
 * initialised on it; bursts are then posted and drained in turn.
 */
#include "hostsim/notify_ring.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "notifyq/notifyq.hpp"

namespace {

constexpr uint16_t LIF = 21;
constexpr uint8_t RING_SIZE = 2;    // 4 events
constexpr uint64_t HOST_RING = 0x4000000;
constexpr uint64_t CARD_RING = cardsim::HBM_BASE_ADDR + 0x700000;
constexpr uint64_t QSTATE = cardsim::HBM_BASE_ADDR + 0x710000;

vorta_notifyq_event
event (uint64_t eid, uint16_t ecode)
{
    vorta_notifyq_event e{};
    e.eid = eid;
    e.ecode = ecode;
    // Carries the id's low byte, so the reader can tell that payload and id belong to the same
    // event.
    e.payload[0] = static_cast<uint8_t>(eid);
    return e;
}

// Host functions read host memory, the card's own card memory.
class NotifyRingDriver : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
    }
};

TEST_P(NotifyRingDriver, EventsAreTakenInOrderAcrossWrapsAndIdsThatSkip)
{
    const bool host = GetParam();
    const uint64_t ring = host ? HOST_RING : CARD_RING;
    hostsim::notify_ring driver(hostsim::host_function(LIF, host), ring, RING_SIZE);
    ASSERT_TRUE(driver.ring_cleared());
    NotifyQ q("lif21", LIF, 7, 0, 64, 0, host, nullptr, 0);
    ASSERT_TRUE(q.Init(ring, RING_SIZE, 0, 0, 0, 1, 2, QSTATE, nullptr, true, false, false));

    EXPECT_FALSE(driver.next().has_value());
    std::vector<uint64_t> taken;
    uint64_t eid = 0;
    // Nine events pass through 4 slots, so the ring wraps twice. Draining after each burst keeps
    // at most 3 events waiting.
    for (int burst = 0; burst < 3; burst++) {
        for (int i = 0; i < 3; i++) {
            // Steps of 1, 2 and 3 in each burst give the ids 1, 3, 6, then 7, 9, 12, then 13, 15,
            // 18.
            eid += 1 + i;    // ids may skip
            const vorta_notifyq_event e = event(eid, VORTA_EVENT_LINK_CHANGE);
            ASSERT_TRUE(q.Post(&e));
        }
        while (auto e = driver.next()) {
            EXPECT_EQ(e->ecode, VORTA_EVENT_LINK_CHANGE);
            EXPECT_EQ(e->payload[0], static_cast<uint8_t>(e->eid));
            taken.push_back(e->eid);
        }
    }
    EXPECT_EQ(taken, (std::vector<uint64_t>{1, 3, 6, 7, 9, 12, 13, 15, 18}));
}

INSTANTIATE_TEST_SUITE_P(HostAndCardFunctions, NotifyRingDriver, ::testing::Bool());

}    // namespace
