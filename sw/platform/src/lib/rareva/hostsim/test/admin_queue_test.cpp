#include "hostsim/admin_queue.hpp"

#include <ev.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adminq/adminq.hpp"
#include "cardsim/card.hpp"

namespace {

constexpr uint16_t LIF = 12;
constexpr uint8_t RING_SIZE = 2;    // 4 slots, 3 of them usable at once
constexpr uint64_t HOST_RING = 0x2000000;
constexpr uint64_t HOST_CQ = 0x2100000;
constexpr uint64_t CARD_RING = cardsim::HBM_BASE_ADDR + 0x500000;
constexpr uint64_t CARD_CQ = cardsim::HBM_BASE_ADDR + 0x510000;
constexpr uint64_t QSTATE = cardsim::HBM_BASE_ADDR + 0x600000;
constexpr uint64_t REQ_QSTATE = QSTATE + 0x1000;
constexpr uint64_t RESP_QSTATE = QSTATE + 0x2000;
// Ample for a service that polls every millisecond; the one wait meant to
// give up costs this much.
constexpr auto WAIT_LIMIT = std::chrono::milliseconds(300);

// The LIF's side: answers each command with its opcode as the status and
// its first data byte in completion byte 4.
struct lif_s {
    std::vector<uint8_t> seen;

    static void handler(void *obj, void *cmd, void *, void *comp, void *)
    {
        auto *c = static_cast<vorta_dev_cmd *>(cmd);
        auto *out = static_cast<vorta_dev_cmd_comp *>(comp);
        static_cast<lif_s *>(obj)->seen.push_back(c->data[0]);
        out->status = c->opcode;
        out->data[2] = c->data[0];
    }
};

// Host functions post into host memory, the card's own into card memory.
class AdminQueueDriver : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        loop_ = ev_loop_new(EVFLAG_AUTO);
        const bool host = GetParam();
        service_ = std::make_unique<AdminQ>("lif12", LIF, 7, 2, 16, 7, 3, 16, 0, lif_s::handler,
                                            &lif_, loop_, host, nullptr, true);
        ASSERT_TRUE(service_->InitService(&pstate_, 0, 1, 2, REQ_QSTATE, RESP_QSTATE, nullptr,
                                          true));
        rings_ = {host ? HOST_RING : CARD_RING, host ? HOST_CQ : CARD_CQ, RING_SIZE, QSTATE};
        driver_ = std::make_unique<hostsim::admin_queue>(hostsim::host_function(LIF, host),
                                                         rings_, hostsim::run_loop(loop_, WAIT_LIMIT));
        ASSERT_TRUE(driver_->rings_cleared());
        ASSERT_TRUE(service_->Init(rings_.ring, rings_.cq_ring, RING_SIZE, QSTATE, 0, 0, 1, 2,
                                   true, false, false));
    }
    void TearDown() override
    {
        driver_.reset();
        service_.reset();
        ev_loop_destroy(loop_);
    }

    static vorta_dev_cmd command(uint8_t opcode, uint8_t tag)
    {
        vorta_dev_cmd cmd{};
        cmd.opcode = opcode;
        cmd.data[0] = tag;
        return cmd;
    }

    struct ev_loop *loop_ = nullptr;
    lif_s lif_;
    adminq_pstate_v1_s pstate_{};
    hostsim::adminq_rings rings_{};
    std::unique_ptr<AdminQ> service_;
    std::unique_ptr<hostsim::admin_queue> driver_;
};

TEST_P(AdminQueueDriver, CommandsAreAnsweredInOrderOverSeveralWrapsOfTheRing)
{
    uint8_t tag = 0;
    for (int round = 0; round < 4; round++) {
        // Three posted at once fill the ring; a fourth waits for room.
        for (int i = 0; i < 3; i++) {
            ASSERT_TRUE(driver_->post(command(static_cast<uint8_t>(30 + i), ++tag)));
        }
        EXPECT_FALSE(driver_->post(command(1, 0xEE)));
        EXPECT_EQ(driver_->outstanding(), 3u);
        for (int i = 0; i < 3; i++) {
            const auto comp = driver_->wait_completion();
            ASSERT_TRUE(comp.has_value()) << round << " " << i;
            EXPECT_EQ(comp->status, 30 + i);
            EXPECT_EQ(comp->data[2], tag - 2 + i);
        }
    }
    EXPECT_EQ(lif_.seen.size(), 12u);
    EXPECT_EQ(lif_.seen.back(), 12);
    // Nothing is outstanding: there is nothing to wait for.
    EXPECT_FALSE(driver_->wait_completion().has_value());
}

TEST_P(AdminQueueDriver, ACompletionLeftFromTheLastPassIsNotTakenForANewCommand)
{
    // A full pass leaves every slot's completion with the first colour.
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(driver_->run(command(40, static_cast<uint8_t>(i))).has_value());
    }
    // Paused, the service leaves the next command unanswered: the old
    // completion in its slot must not pass for the answer.
    service_->PollStop();
    ASSERT_TRUE(driver_->post(command(41, 9)));
    EXPECT_FALSE(driver_->wait_completion().has_value());
    EXPECT_EQ(lif_.seen.size(), 4u);
    service_->Flush();
    const auto comp = driver_->wait_completion();
    ASSERT_TRUE(comp.has_value());
    EXPECT_EQ(comp->status, 41);
}

// A driver in another process carries on from the cursor the last one
// left, over the ring's wrap; a command whose doorbell fails is not posted.
TEST_P(AdminQueueDriver, ADriverCarryingOnFromTheCursorGetsTheNextAnswers)
{
    for (uint8_t i = 0; i < 3; i++) {
        ASSERT_TRUE(driver_->run(command(50, i)).has_value());
    }
    const hostsim::host_function fn(LIF, GetParam());
    bool db_works = false;
    hostsim::admin_queue next(fn, rings_,
                              [this, &db_works](uint16_t p_index) {
                                  return db_works &&
                                         hostsim::qstate_doorbell(rings_.qstate_addr)(p_index);
                              },
                              hostsim::run_loop(loop_, WAIT_LIMIT), driver_->cursor());
    EXPECT_FALSE(next.rings_cleared());
    EXPECT_FALSE(next.post(command(51, 0xEE)));
    EXPECT_EQ(next.outstanding(), 0u);
    db_works = true;
    for (uint8_t i = 0; i < 3; i++) {
        const auto comp = next.run(command(52, i));
        ASSERT_TRUE(comp.has_value()) << int(i);
        EXPECT_EQ(comp->status, 52);
        EXPECT_EQ(comp->data[2], i);
    }
    EXPECT_EQ(lif_.seen, (std::vector<uint8_t>{0, 1, 2, 0, 1, 2}));
}

INSTANTIATE_TEST_SUITE_P(HostAndCardFunctions, AdminQueueDriver, ::testing::Bool());

}    // namespace
