// The queue commands as a host driver posts them: through the device's
// command page with the host-driver simulator, the device serving the page
// as its loop does, down to the queue states and the chip's calls.
#include <gtest/gtest.h>

#include "eth_lif_queue_fixture.hpp"
#include "hostsim/devcmd_client.hpp"
#include "hostsim/local_page.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"

namespace devemu_test {
namespace {

class EthLifQueuePage : public EthLifQueueTest {
protected:
    void SetUp() override
    {
        EthLifQueueTest::SetUp();
        eth_->dev_resources.regs_mem_addr = eth_->devcmd_region->alloc(VORTA_DEV_PAGE_SIZE,
                                                                        VORTA_DEV_PAGE_SIZE);
        ASSERT_NE(eth_->dev_resources.regs_mem_addr, 0u);
        eth_->DevcmdRegMemMap();
        eth_->DevcmdRegInit();
        eth_->SetFwStatus(true, false);
        host_ = std::make_unique<hostsim::devcmd_client>(
            hostsim::page_of(*eth_),
            hostsim::wait_policy{[this] { eth_->DevcmdPoll(); }, hostsim::DEFAULT_WAIT_LIMIT});
    }
    void TearDown() override
    {
        host_.reset();
        EthLifQueueTest::TearDown();
    }

    template <typename Cmd>
    vorta_q_init_comp post(const Cmd &cmd)
    {
        vorta_dev_cmd raw;
        static_assert(sizeof(raw) == sizeof(cmd));
        memcpy(&raw, &cmd, sizeof(raw));
        const hostsim::devcmd_answer answer = host_->run(raw);
        EXPECT_TRUE(answer.done);
        vorta_q_init_comp comp;
        static_assert(sizeof(comp) == sizeof(answer.comp));
        memcpy(&comp, &answer.comp, sizeof(comp));
        return comp;
    }
    uint8_t control(uint8_t type, uint32_t index, uint8_t oper)
    {
        vorta_q_control_cmd c{};
        c.opcode = VORTA_CMD_Q_CONTROL;
        c.type = type;
        c.index = index;
        c.oper = oper;
        return post(c).status;
    }

    std::unique_ptr<hostsim::devcmd_client> host_;
};

TEST_F(EthLifQueuePage, EveryQueueTypeInitialisedThroughThePage)
{
    const struct {
        const char *what;
        uint8_t type;
        uint32_t index;
        uint8_t hw_type;
        uint64_t invalidated;    // the queue state the chip must read again; 0: a service's
    } cases[] = {
        {"receive", VORTA_QTYPE_RXQ, 2, 0, qstate_addr(0, 2)},
        {"transmit", VORTA_QTYPE_TXQ, 1, 1, qstate_addr(1, 1)},
        {"event", VORTA_QTYPE_EQ, 1, 15, res_[0].tx_eq_base + 16},
        {"notify", VORTA_QTYPE_NOTIFYQ, 0, 7, 0},
        {"admin", VORTA_QTYPE_ADMINQ, 0, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        chipsim::log_start();
        const vorta_q_init_comp comp = post(q_init(c.type, c.index, VORTA_QINIT_F_ENA));
        EXPECT_EQ(comp.status, VORTA_RC_SUCCESS);
        EXPECT_EQ(comp.hw_type, c.hw_type);
        EXPECT_EQ(comp.hw_index, c.index);
        if (c.invalidated != 0) {
            const auto calls = chip_calls(chipsim::call_e::P4PLUS_INVALIDATE_CACHE);
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back()[0], c.invalidated);
        }
    }

    // The rings the driver gave, tagged with the LIF, in the queue states
    // the chip reads.
    auto rx = qstate(0, 2, 64);
    EXPECT_EQ(rx[0], pc_offset("rxdma_stage0.bin", "__eth_rx_app_header_trampoline"));
    EXPECT_EQ(u64_at(rx, 32), HOST_RING | HOST_TAG);
    EXPECT_EQ(u64_at(rx, 40), (HOST_RING + 0x1000) | HOST_TAG);
    EXPECT_EQ(rx[20] & 0x80, 0x80);    // enabled, as the driver asked
    auto tx = qstate(1, 1, 128);
    EXPECT_EQ(tx[0], pc_offset("txdma_stage0.bin", "__eth_tx_fetch_desc_trampoline"));
    EXPECT_EQ(u64_at(tx, 32), HOST_RING | HOST_TAG);
    auto eq = card(res_[0].rx_eq_base + 16, 16);
    EXPECT_EQ(u64_at(eq, 0), HOST_RING | HOST_TAG);
    EXPECT_TRUE(lif(0).notify_enabled);
}

TEST_F(EthLifQueuePage, ControlThroughThePageSwitchesAQueueAndRingsItsDoorbell)
{
    ASSERT_EQ(post(q_init(VORTA_QTYPE_TXQ, 1)).status, VORTA_RC_SUCCESS);
    const uint64_t tx = qstate_addr(1, 1);
    chipsim::log_start();
    EXPECT_EQ(control(VORTA_QTYPE_TXQ, 1, 1), VORTA_RC_SUCCESS);
    EXPECT_EQ(enabled(lif(0), 1, 2), (std::vector<bool>{false, true}));
    EXPECT_EQ(doorbells(), (std::vector<std::vector<uint64_t>>{{LIF_BASE, 1, 1, 1u << 24}}));
    // The line of the queue state that holds the enable bit.
    EXPECT_EQ(chip_calls(chipsim::call_e::P4PLUS_INVALIDATE_CACHE),
              (std::vector<std::vector<uint64_t>>{{tx, 64, 2}}));

    chipsim::log_start();
    EXPECT_EQ(control(VORTA_QTYPE_TXQ, 1, 0), VORTA_RC_SUCCESS);
    EXPECT_EQ(enabled(lif(0), 1, 2), (std::vector<bool>(2, false)));
    EXPECT_TRUE(doorbells().empty());
    EXPECT_EQ(lif(0).lif_pstate->active_q_cnt, 0u);

    // A queue that is not there is refused on the page as on the LIF.
    EXPECT_EQ(control(VORTA_QTYPE_RXQ, 4, 1), VORTA_RC_EQID);
}

}    // namespace
}    // namespace devemu_test
