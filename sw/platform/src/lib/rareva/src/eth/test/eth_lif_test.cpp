// An Ethernet LIF's start, record, blocks and queue types, its hardware LIF,
// its reset from every state and the state the device and its PF change.
#include <gtest/gtest.h>

#include <cstring>

#include "eth_lif_fixture.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace devemu_test {
namespace {

// The device name has 23 characters, longer than the record's name field, to show which users keep
// all of it. The store segment and the log line carry the full name, while the record and Name()
// hold the first 15 characters, "a-very-long-dev". The second LIF is examined rather than the
// first, so that values derived from the LIF id or index can't pass by being zero.
TEST_F(EthLifTest, InitCreatesTheRecordBlocksAndHardwareLif)
{
    spec_->name = "a-very-long-device-name";
    make_lifs(&api_);
    EthLif &l = lif(1);

    // The segment key is the full device name, an underscore and the hardware LIF id, here 71. The
    // exact size pins the record's layout: a later process opens the same segment by name, so a
    // field added or resized shows up here first.
    ASSERT_EQ(store_->segment_size("a-very-long-device-name_71"), 1121u);
    const ethlif_pstate_v1_s *rec = l.lif_pstate;
    // The LIF works directly on the store's memory and not on a private copy, so each write
    // through lif_pstate is at once what another reader of the segment sees.
    EXPECT_EQ(rec, store_->open_segment("a-very-long-device-name_71"));
    EXPECT_EQ(rec->version, 1u);
    EXPECT_EQ(rec->tx_sched_table_offset, 0xFFFFFFFFu);
    EXPECT_EQ(rec->tx_sched_qgrp_offset, 0xFFFFFFFFu);
    EXPECT_EQ(rec->tx_sched_num_table_entries, 0u);
    EXPECT_EQ(rec->admin_state, 1u);
    EXPECT_EQ(rec->proxy_admin_state, 1u);
    EXPECT_EQ(rec->provider_admin_state, 2u);
    EXPECT_EQ(rec->port_status, 2u);
    EXPECT_EQ(rec->state, uint32_t(LIF_STATE_CREATED));
    EXPECT_STREQ(rec->name, "a-very-long-dev");
    EXPECT_STREQ(l.Name(), "a-very-long-dev");

    EXPECT_EQ(l.hal_lif_info.lif_id, 71u);
    EXPECT_EQ(l.hal_lif_info.type, 1u);
    EXPECT_EQ(l.hal_lif_info.pinned_uplink_port_num, 1u);
    EXPECT_EQ(l.hal_lif_info.tx_sched_table_offset, 0xFFFFFFFFu);
    const uint8_t mac[6] = {0x00, 0xae, 0xcd, 0x00, 0x00, 0x10};
    EXPECT_EQ(memcmp(l.hal_lif_info.mac, mac, 6), 0);
    // The address is kept twice, in the data handed to the device API and in the config block, and
    // both must agree after start.
    EXPECT_EQ(memcmp(l.lif_config + ETHLIF_CONFIG_MAC_OFFSET, mac, 6), 0);
    // Statistics blocks are indexed by hardware LIF id and not by the LIF's place in the device:
    // id 71 gives 71 * 1024 = 72704 bytes past the start of the region.
    EXPECT_EQ(l.lif_stats_addr, pd_->mp_->start_addr("lif_stats") + 71 * 1024);
    EXPECT_EQ(l.lif_config_addr % 64, 0u);
    EXPECT_EQ(l.edma_buf_addr % 4096, 0u);
    EXPECT_NE(l.adminq, nullptr);
    EXPECT_NE(l.notify_q, nullptr);
    EXPECT_NE(l.edmaq, nullptr);
    EXPECT_NE(l.edmaq_async, nullptr);
    // Both LIFs were made by make_lifs, so two creates are expected although only the second LIF
    // is examined.
    EXPECT_EQ(api_.count("lif_create"), 2u);
    EXPECT_EQ(log_.count("a-very-long-device-name: created lif_id 71 mac 00:ae:cd:00:00:10 uplink 1"),
              1u);
}

// Creation in hardware can be late. Init without a client leaves the record at CREATING, and
// HalEventHandler(true) tries again once a client is set. A failed attempt keeps the state, so
// that the next event can repeat it.
TEST_F(EthLifTest, WithoutDeviceApiOrWhenCreateFailsTheLifStaysCreating)
{
    make_lifs(nullptr);
    EXPECT_EQ(lif(0).lif_pstate->state, uint32_t(LIF_STATE_CREATING));

    // The injected error applies to the next lif_create only, which is why the second event below
    // succeeds with no further setup.
    api_.fail_next("lif_create", sdk::SDK_RET_ERR);
    lif(0).SetHalClient(&api_);
    lif(0).HalEventHandler(true);
    EXPECT_EQ(lif(0).lif_pstate->state, uint32_t(LIF_STATE_CREATING));
    EXPECT_EQ(log_.count("eth0: Failed to create LIF"), 1u);

    lif(0).HalEventHandler(true);
    EXPECT_EQ(lif(0).lif_pstate->state, uint32_t(LIF_STATE_CREATED));
    EXPECT_EQ(api_.calls.back(), "lif_create(70, 2)");

    // The false event drops the client pointer, so later operations find no device API instead of
    // calling one that has gone away.
    lif(0).HalEventHandler(false);
    EXPECT_EQ(lif(0).dev_api, nullptr);
}

// The hardware takes the number of queues as a power of two, so entries holds an exponent. The 12
// receive queues of type 0 give 3, the whole part of log2(12) = 3.58, and the 16 transmit queues
// of type 1 give exactly 4.
TEST_F(EthLifTest, QueueTypesTakeTheLog2OfTheProfileCounts)
{
    spec_->rxq_count = 12;
    spec_->txq_count = 16;
    spec_->adminq_count = 1;
    spec_->rdma_adminq_count = 2;
    make_lifs(&api_);
    // Each row is a queue type, its size code and its exponent. The types run from 0 to 7 and also
    // serve as the index into both queue tables, so the order of the types is part of what is
    // checked.
    struct {
        uint32_t type, size, entries;
    } want[] = {{0, 1, 3}, {1, 2, 4}, {2, 2, 1}, {3, 4, 0}, {4, 4, 0},
                {5, 1, 0}, {6, 1, 0}, {7, 2, 3}};
    for (const auto &w : want) {
        const queue_info &q = lif(0).hal_lif_info.queue_info[w.type];
        EXPECT_EQ(q.type, w.type);
        EXPECT_EQ(q.size, w.size) << w.type;
        EXPECT_EQ(q.entries, w.entries) << w.type;
        // The LIF's own table and the one passed to the device API must be equal byte for byte, as
        // the LIF reads one and the hardware setup the other.
        EXPECT_EQ(memcmp(&q, &lif(0).qinfo[w.type], sizeof(q)), 0);
    }
}

// A virtual function gets its identity from the device's vf_attrs. The rate is multiplied by
// 131072, so 10 becomes 1310720, and a rate of 0 stays 0.
TEST_F(EthLifTest, AVfTakesItsMacVlanAndRateFromTheDevice)
{
    struct {
        uint32_t rate;
        uint64_t tx_limit;
    } cases[] = {{0, 0}, {10, 1310720}};
    for (const auto &c : cases) {
        // The fixture is torn down and set up again for each case, so that no LIF, record or log
        // line passes from one to the next. The calls stay balanced with the framework's own SetUp
        // before the test and TearDown after it.
        TearDown();
        SetUp();
        spec_->vf = 1;
        spec_->lif_count = 1;
        eth_ = new Eth(dm_.get(), &api_, spec_, pd_, nullptr, loop_);
        // The address is an integer with its first byte on top: 0x020000000005 must come out as
        // 02:00:00:00:00:05. The attributes have to be filled in before the LIF is built and
        // initialised below, since that is when they are taken over.
        eth_->vf_attrs.vf_mac = 0x020000000005ull;
        eth_->vf_attrs.vf_vlan = 0x0123;
        eth_->vf_attrs.vf_max_rate = c.rate;
        res_ = {{0, LIF_BASE, 0, 0, 0, 0, 0}};
        auto *l = new EthLif(eth_, &api_, spec_, pd_, &res_[0], nullptr, loop_);
        eth_->lif_map[LIF_BASE] = l;
        l->Init();

        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x05};
        EXPECT_EQ(memcmp(l->lif_config + ETHLIF_CONFIG_MAC_OFFSET, mac, 6), 0);
        EXPECT_EQ(memcmp(l->hal_lif_info.mac, mac, 6), 0);
        uint16_t vlan = 0;
        // The VLAN is copied out of the byte block instead of read through a cast pointer, which
        // makes no demand on the field's alignment. The value is expected in the host's byte
        // order.
        memcpy(&vlan, l->lif_config + ETHLIF_CONFIG_VLAN_OFFSET, 2);
        EXPECT_EQ(vlan, 0x0123);
        EXPECT_EQ(l->hal_lif_info.is_vf, 1);
        EXPECT_EQ(l->hal_lif_info.tx_limit, c.tx_limit) << c.rate;
    }
}

// Up to INITING there is nothing in the pipeline to undo, so a reset succeeds, calls no device API
// and keeps the state. The loop steps through the numeric state values and so depends on the early
// states lying between CREATING and INITING.
TEST_F(EthLifTest, ResetBeforeInitialisationOnlyWarns)
{
    make_lifs(&api_);
    for (uint32_t state = LIF_STATE_CREATING; state <= LIF_STATE_INITING; state++) {
        lif(0).lif_pstate->state = state;
        // Creating the LIFs has already recorded calls, which would otherwise fail the check for
        // an empty list.
        api_.calls.clear();
        EXPECT_EQ(lif(0).Reset(), VORTA_RC_SUCCESS);
        EXPECT_EQ(lif(0).lif_pstate->state, state);
        EXPECT_TRUE(api_.calls.empty());
        const std::string name = EthLif::lif_state_to_str(state);
        // The log isn't cleared between rounds. A count of one still holds because the state name
        // differs in each round.
        EXPECT_EQ(log_.count("eth0: " + name + " + RESET => " + name), 1u) << name;
    }
}

TEST_F(EthLifTest, ResetOfAnInitialisedLif)
{
    make_lifs(&api_);
    EthLif &l = lif(1);
    // The fields that a reset must clear are first given values other than zero, and the timer is
    // started. Without this the checks further down would pass even if Reset did nothing.
    l.lif_pstate->state = LIF_STATE_UP;
    l.lif_pstate->admin_state = LIF_ADMIN_STATE_UP;
    l.lif_pstate->rss_type = 7;
    memset(l.lif_pstate->rss_key, 0xAB, sizeof(l.lif_pstate->rss_key));
    l.lif_pstate->rss_indir[3] = 2;
    l.lif_pstate->active_q_cnt = 6;
    l.lif_pstate->host_lif_stats_addr = 0x1000;
    l.notify_enabled = true;
    ev_timer_start(loop_, &l.stats_timer);
    api_.calls.clear();

    EXPECT_EQ(l.Reset(), VORTA_RC_SUCCESS);
    // The whole list is compared, so the order counts as well: the admin status, name and state
    // are reported before lif_reset itself.
    EXPECT_EQ(api_.calls, (std::vector<std::string>{"eth_dev_admin_status_update(71, 2)",
                                                    "lif_upd_name(71, eth0)",
                                                    "lif_upd_state(71, 2)", "lif_reset(71)"}));
    const ethlif_pstate_v1_s *rec = l.lif_pstate;
    EXPECT_EQ(rec->state, uint32_t(LIF_STATE_RESET));
    EXPECT_EQ(rec->admin_state, uint32_t(LIF_ADMIN_STATE_DOWN));
    EXPECT_EQ(rec->rss_type, 0);
    // One zero array serves both comparisons. It has the length of the indirection table, so the
    // key must not be longer than that table.
    const uint8_t zeros[ETHLIF_RSS_INDIR_LEN] = {};
    EXPECT_EQ(memcmp(rec->rss_key, zeros, sizeof(rec->rss_key)), 0);
    EXPECT_EQ(memcmp(rec->rss_indir, zeros, sizeof(rec->rss_indir)), 0);
    EXPECT_EQ(rec->active_q_cnt, 0u);
    EXPECT_EQ(rec->host_lif_stats_addr, 0u);
    EXPECT_FALSE(l.notify_enabled);
    EXPECT_FALSE(ev_is_active(&l.stats_timer));
    // Clearing the record isn't enough, as the pipeline keeps its own RSS parameters. That
    // params_set is true shows that the reset wrote the cleared values there.
    eth_rss_lif_s rss{};
    ASSERT_TRUE(eth_rss_lif_get(71, &rss));
    EXPECT_TRUE(rss.params_set);
    EXPECT_EQ(rss.rss_type, 0);
}

// The two failures leave different states behind. An RSS update that fails comes after the move to
// RESETTING, and the LIF stays there. A missing client is found before anything changes, so the
// LIF is still DOWN and the caller can try again.
TEST_F(EthLifTest, ResetFailures)
{
    make_lifs(&api_);
    lif(0).lif_pstate->state = LIF_STATE_INIT;
    callrecord::fail_next("p4plus_rxdma_rss_params_update", -1);
    EXPECT_EQ(lif(0).Reset(), VORTA_RC_ERROR);
    EXPECT_EQ(lif(0).lif_pstate->state, uint32_t(LIF_STATE_RESETTING));

    lif(1).lif_pstate->state = LIF_STATE_DOWN;
    lif(1).SetHalClient(nullptr);
    EXPECT_EQ(lif(1).Reset(), VORTA_RC_EAGAIN);
    EXPECT_EQ(lif(1).lif_pstate->state, uint32_t(LIF_STATE_DOWN));
    EXPECT_EQ(log_.count("eth0: Uninitialized devapi"), 1u);
}

TEST_F(EthLifTest, AdminStateRunsTheQueuesOnlyWhenUp)
{
    make_lifs(&api_);
    EthLif &l = lif(0);
    // Queues can be switched only once their state addresses are known; without this call
    // SetAdminState returns an error.
    program_queues(l);
    // Each change re-evaluates the link, which an initialised LIF has.
    l.lif_pstate->state = LIF_STATE_INIT;
    const std::vector<bool> on(4, true), off(4, false);
    struct {
        uint8_t state;
        bool queues_on;
    } steps[] = {{LIF_ADMIN_STATE_UP, true},   {LIF_ADMIN_STATE_AUTO, false},
                 {LIF_ADMIN_STATE_UP, true},   {LIF_ADMIN_STATE_NONE, false},
                 {LIF_ADMIN_STATE_UP, true},   {LIF_ADMIN_STATE_DOWN, false}};
    // UP comes before each of the other states in the table, so AUTO, NONE and DOWN each have
    // running queues to stop. When on, the count is 4 receive plus 2 transmit queues, which makes
    // 6.
    for (const auto &s : steps) {
        EXPECT_EQ(l.SetAdminState(s.state), VORTA_RC_SUCCESS);
        EXPECT_EQ(l.lif_pstate->admin_state, s.state);
        EXPECT_EQ(enabled(l, 0, 4), s.queues_on ? on : off) << int(s.state);
        EXPECT_EQ(enabled(l, 1, 2), std::vector<bool>(2, s.queues_on));
        EXPECT_EQ(l.lif_pstate->active_q_cnt, s.queues_on ? 6u : 0u);
    }
    // Enabling twice counts each queue once; the doorbells go to the
    // transmit queues only.
    chipsim::log_start();
    EXPECT_EQ(l.LifToggleTxRxState(true), VORTA_RC_SUCCESS);
    EXPECT_EQ(l.LifToggleTxRxState(true), VORTA_RC_SUCCESS);
    EXPECT_EQ(l.lif_pstate->active_q_cnt, 6u);
    std::vector<uint64_t> doorbells;
    for (const auto &c : chipsim::calls()) {
        if (c.call == chipsim::call_e::DOORBELL) {
            EXPECT_EQ(c.table_id, 70u);
            EXPECT_EQ(c.index, 1u);
            doorbells.push_back(c.addr);
        }
    }
    // The queue id starts at bit 24 of the doorbell data, so the two transmit queues appear as 0
    // and 1 << 24. The pair comes twice because the second enable rings again, although it leaves
    // the count alone.
    EXPECT_EQ(doorbells, (std::vector<uint64_t>{0, 1 << 24, 0, 1 << 24}));
}

// The record starts DOWN, so setting DOWN is no change and returns early. The proxy state is
// stored in a field of its own and has no effect on the queues, even when it is UP.
TEST_F(EthLifTest, SameAdminStateOrProxyAdminStateTouchesNoQueue)
{
    make_lifs(&api_);
    EthLif &l = lif(0);
    program_queues(l);
    l.lif_pstate->state = LIF_STATE_INIT;
    EXPECT_EQ(l.SetAdminState(LIF_ADMIN_STATE_DOWN), VORTA_RC_SUCCESS);
    EXPECT_EQ(l.SetProxyAdminState(LIF_ADMIN_STATE_UP), VORTA_RC_SUCCESS);
    EXPECT_EQ(l.lif_pstate->proxy_admin_state, uint32_t(LIF_ADMIN_STATE_UP));
    EXPECT_EQ(enabled(l, 0, 4), std::vector<bool>(4, false));
    EXPECT_EQ(l.lif_pstate->active_q_cnt, 0u);
    EXPECT_EQ(log_.count("eth0: Enabling TxRx queues") + log_.count("eth0: Disabling TxRx queues"),
              0u);
}

// Here program_queues is left out on purpose. Enabling fails at receive queue 0, and the new admin
// state is not recorded, so a repeated request for UP still counts as a change.
TEST_F(EthLifTest, WithoutQueueStatesTheAdminStateIsKept)
{
    make_lifs(&api_);
    EXPECT_EQ(lif(0).SetAdminState(LIF_ADMIN_STATE_UP), VORTA_RC_ERROR);
    EXPECT_EQ(lif(0).lif_pstate->admin_state, uint32_t(LIF_ADMIN_STATE_DOWN));
    EXPECT_EQ(log_.count("eth0: Failed to get qstate address for RX qid 0"), 1u);
}

// SetStationMac asks the device API first and writes the config block only after success. A
// refused address therefore never shows in the block, and the driver and the hardware can't
// disagree about it.
TEST_F(EthLifTest, StationMacReachesTheBlockOnlyOnceProgrammed)
{
    make_lifs(&api_);
    EthLif &l = lif(0);
    uint8_t before[6];
    l.GetStationMac(before);
    uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // "Entry not found" keeps its own status code, while the general error becomes VORTA_RC_ERROR.
    // A missing client, tried after the loop, gives VORTA_RC_EAGAIN.
    struct {
        sdk::sdk_ret_t devapi;
        status_code_t status;
    } failures[] = {{sdk::SDK_RET_ENTRY_NOT_FOUND, VORTA_RC_ENOENT},
                    {sdk::SDK_RET_ERR, VORTA_RC_ERROR}};
    for (const auto &f : failures) {
        api_.fail_next("lif_upd_station_mac", f.devapi);
        EXPECT_EQ(l.SetStationMac(mac), f.status);
        uint8_t now[6];
        l.GetStationMac(now);
        EXPECT_EQ(memcmp(now, before, 6), 0);
    }
    l.SetHalClient(nullptr);
    EXPECT_EQ(l.SetStationMac(mac), VORTA_RC_EAGAIN);
    EXPECT_EQ(memcmp(l.lif_config + ETHLIF_CONFIG_MAC_OFFSET, before, 6), 0);

    l.SetHalClient(&api_);
    EXPECT_EQ(l.SetStationMac(mac), VORTA_RC_SUCCESS);
    EXPECT_EQ(api_.calls.back(), "lif_upd_station_mac(70, 02:11:22:33:44:55)");
    EXPECT_EQ(memcmp(l.lif_config + ETHLIF_CONFIG_MAC_OFFSET, mac, 6), 0);
}

// The scale is the one used for a virtual function at creation: 10 * 131072 = 1310720.
TEST_F(EthLifTest, MaxTxRateIsScaledForTheScheduler)
{
    make_lifs(&api_);
    EthLif &l = lif(0);
    EXPECT_EQ(l.SetMaxTxRate(10), VORTA_RC_SUCCESS);
    EXPECT_EQ(api_.calls.back(), "lif_upd_max_tx_rate(70, 1310720, 0)");
    // A change at run time goes to the device API alone; the limit stored for creation keeps its
    // value.
    EXPECT_EQ(l.hal_lif_info.tx_limit, 0u);
    api_.fail_next("lif_upd_max_tx_rate", sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(l.SetMaxTxRate(10), VORTA_RC_ENOENT);
    api_.fail_next("lif_upd_max_tx_rate", sdk::SDK_RET_ERR);
    EXPECT_EQ(l.SetMaxTxRate(10), VORTA_RC_ERROR);
    l.SetHalClient(nullptr);
    EXPECT_EQ(l.SetMaxTxRate(10), VORTA_RC_EAGAIN);
}

TEST_F(EthLifTest, StatisticsAreCopiedOnlyToAHostAddress)
{
    make_lifs(&api_);
    EthLif &l = lif(0);
    // The timer callback is called directly, so the event loop needn't run. A host address of 0
    // means that the driver has given no place for the statistics, and nothing is copied.
    EthLif::StatsUpdate(loop_, &l.stats_timer, 0);
    EXPECT_TRUE(callrecord::calls("edma_q_copy_async").empty());

    l.lif_pstate->host_lif_stats_addr = 0x2000;
    EthLif::StatsUpdate(loop_, &l.stats_timer, 0);
    auto copies = callrecord::calls("edma_q_copy_async");
    ASSERT_EQ(copies.size(), 1u);
    char want[80];
    // The host address 0x2000 reaches the copy with bit 63 set on top, and the length is the 1024
    // bytes of one LIF's block.
    snprintf(want, sizeof(want), "src=%#lx dst=0x8000000000002000 size=1024",
             (unsigned long)l.lif_stats_addr);
    EXPECT_EQ(copies[0].args, want);
}

// The scheduler table is a bitmap per class, in which bit n stands for queue n. The handler rings
// a doorbell for each bit set.
TEST_F(EthLifTest, SchedulerEvaluationRingsTheMarkedRdmaReceiveQueues)
{
    spec_->rdma_rq_count = 16;
    make_lifs(&api_);
    EthLif &l = lif(0);
    uint64_t base = l.rareva_region->alloc_4k_aligned(4096);
    ASSERT_NE(base, 0u);
    // The memory is cleared first, since a stray bit left in it would ring a queue nobody marked.
    // The third class keeps an empty bitmap and must add nothing.
    ASSERT_EQ(sdk::lib::pal_memset(base, 0, 4096, 0), sdk::lib::PAL_RET_OK);
    // Bits count from the lowest bit of the first byte: 0x05 marks queues 0 and 2, and 0x80 in the
    // second byte marks 8 + 7 = 15.
    const uint8_t cos0[2] = {0x05, 0x00}, cos1[2] = {0x00, 0x80};
    ASSERT_EQ(sdk::lib::pal_mem_wr(base, cos0, 2, 0), sdk::lib::PAL_RET_OK);
    ASSERT_EQ(sdk::lib::pal_mem_wr(base + 1024, cos1, 2, 0), sdk::lib::PAL_RET_OK);
    l.hal_lif_info.tx_sched_bulk_eval_start_addr = base;
    l.hal_lif_info.tx_sched_num_table_entries = 3;    // one 1024-byte entry per class
    chipsim::log_start();

    // This first run comes before the test sets the number of classes and must ring nothing. Any
    // doorbell from it would appear as an extra entry in the list compared at the end.
    EthLif::SchedBulkEvalHandler(loop_, &l.sched_eval_timer, 0);
    l.hal_lif_info.tx_sched_num_coses = 3;
    EthLif::SchedBulkEvalHandler(loop_, &l.sched_eval_timer, 0);
    std::vector<uint64_t> doorbells;
    for (const auto &c : chipsim::calls()) {
        if (c.call == chipsim::call_e::DOORBELL) {
            EXPECT_EQ(c.index, 4u);
            doorbells.push_back(c.addr >> 24);
        }
    }
    EXPECT_EQ(doorbells, (std::vector<uint64_t>{0, 2, 15}));
}

}    // namespace
}    // namespace devemu_test
