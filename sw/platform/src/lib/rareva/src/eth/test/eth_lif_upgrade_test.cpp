// An Ethernet LIF across an upgrade: the sync step that programs the
// pipeline again from the record, its services stopped and resumed, the
// admin queue's hitless save, and its queue-state report.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <cstring>
#include <stdexcept>

#include "cmd_devapi_double.hpp"
#include "eth_lif_fixture.hpp"
#include "rss/eth_rss.hpp"

namespace devemu_test {
namespace {

// Stands in for the new process of an upgrade. One store is both the current and the restore
// store, so the records written by make_lifs are also those the sync reads back.
class EthLifUpgradeTest : public EthLifTest {
protected:
    void SetUp() override
    {
        EthLifTest::SetUp();
        // The last process wrote the records this one reads.
        dm_->restore_store = store_;
        make_lifs(&devapi_);
    }

    // LIF 0 as the last process left it once the driver had initialised
    // it: queue states programmed, the record UP with its offloads and RSS.
    EthLif &initialised_lif()
    {
        EthLif &l = lif(0);
        ethlif_pstate_v1_s &rec = *l.lif_pstate;
        // The queues are programmed only the first time. Some tests call this helper repeatedly
        // for the same LIF, and the address stored in the record below marks that the work is
        // done.
        if (rec.qstate_mem_address == 0) {
            program_queues(l);
        }
        rec.state = LIF_STATE_UP;
        rec.qstate_mem_address = l.hal_lif_info.qstate_mem_address;
        rec.qstate_mem_size = uint32_t(l.hal_lif_info.qstate_mem_size);
        rec.features = ETHLIF_HW_VLAN_RX_STRIP;
        rec.rss_type = 5;
        rec.rss_key[0] = 0x6d;
        // The setup's own calls are dropped, so a test can compare the complete list of what
        // follows.
        devapi_.calls.clear();
        return l;
    }
    std::vector<std::string> calls_named(const std::string &name)
    {
        std::vector<std::string> out;
        for (const auto &c : callrecord::calls(name)) {
            out.push_back(c.args);
        }
        return out;
    }

    cmd_devapi_double devapi_;
};

// The sync replays the record into the pipeline, starting with lif_init and ending with the VLAN
// offloads. The lif_hw_initialized flag then makes a second sync return OK without touching a LIF
// that may already be in service.
TEST_F(EthLifUpgradeTest, SyncProgramsThePipelineFromTheRecordOnce)
{
    EthLif &l = initialised_lif();
    ASSERT_EQ(l.UpgradeSyncHandler(), sdk::SDK_RET_OK);
    // The last entry follows from the features: only receive stripping is set in the record, which
    // gives 1 for strip and 0 for insert.
    const std::vector<std::string> want = {
        "lif_init(70, 2)", "lif_upd_state(70, 1)", "lif_upd_name(70, eth0)",
        "eth_dev_admin_status_update(70, 1)", "lif_upd_vlan_offload(70, 1, 0)"};
    EXPECT_EQ(devapi_.calls, want);
    eth_rss_lif_s rss{};
    ASSERT_TRUE(eth_rss_lif_get(70, &rss));
    EXPECT_EQ(rss.rss_type, 5);
    EXPECT_EQ(rss.key[0], 0x6d);
    EXPECT_TRUE(l.lif_hw_initialized);
    EXPECT_EQ(log_.count("eth0: features 2 vlan_strip 2 vlan_insert 0"), 1u);

    devapi_.calls.clear();
    EXPECT_EQ(l.UpgradeSyncHandler(), sdk::SDK_RET_OK);
    EXPECT_TRUE(devapi_.calls.empty());
    EXPECT_EQ(log_.count("eth0: device inited in this process, No Need to sync"), 1u);
}

// A LIF still in CREATED has no driver configuration to carry over. The sync reports success but
// leaves the flag false, because nothing was programmed.
TEST_F(EthLifUpgradeTest, SyncOfALifTheDriverNeverInitialisedTouchesNoPipeline)
{
    ASSERT_EQ(lif(1).lif_pstate->state, uint32_t(LIF_STATE_CREATED));
    devapi_.calls.clear();
    EXPECT_EQ(lif(1).UpgradeSyncHandler(), sdk::SDK_RET_OK);
    EXPECT_TRUE(devapi_.calls.empty());
    EXPECT_FALSE(lif(1).lif_hw_initialized);
    EXPECT_EQ(log_.count("eth0: upgrade sync config completed"), 1u);
}

// What stops the sync and what it only logs.
TEST_F(EthLifUpgradeTest, SyncFailures)
{
    // The last recorded call shows how far the sync got. An error from lif_init ends it at once,
    // one from lif_upd_state doesn't keep it from reaching the final step, and one from the VLAN
    // offload is returned although it comes last.
    struct {
        const char *fail;
        sdk::sdk_ret_t want;
        const char *last_call;
    } cases[] = {
        {"lif_init", sdk::SDK_RET_ERR, "lif_init(70, 2)"},
        {"lif_upd_state", sdk::SDK_RET_OK, "lif_upd_vlan_offload(70, 1, 0)"},
        {"lif_upd_vlan_offload", sdk::SDK_RET_ERR, "lif_upd_vlan_offload(70, 1, 0)"},
    };
    for (const auto &c : cases) {
        EthLif &l = initialised_lif();
        l.lif_hw_initialized = false;
        devapi_.fail_next(c.fail, sdk::SDK_RET_ERR);
        EXPECT_EQ(l.UpgradeSyncHandler(), c.want) << c.fail;
        EXPECT_EQ(devapi_.calls.back(), c.last_call) << c.fail;
        EXPECT_EQ(l.lif_hw_initialized, c.want == sdk::SDK_RET_OK) << c.fail;
        // The flag is cleared after each case too. A LIF marked as initialised would return early
        // from the syncs after the loop and never reach the conditions they are about.
        l.lif_hw_initialized = false;
    }

    EthLif &l = initialised_lif();
    // Having no client is not an error for the sync: it logs the fact, programs nothing and
    // returns OK.
    l.SetHalClient(nullptr);
    EXPECT_EQ(l.UpgradeSyncHandler(), sdk::SDK_RET_OK);
    EXPECT_EQ(log_.count("eth0: dev api not set"), 1u);
    EXPECT_TRUE(devapi_.calls.empty());

    sdk::lib::shmstore *empty = sdk::lib::shmstore::factory();
    ASSERT_EQ(empty->create("ethlif_test_empty", 1 << 16), sdk::SDK_RET_OK);
    dm_->restore_store = empty;
    // With this flag set the LIF takes its record from the restore store. The store is empty, so
    // the sync must fail before its first device call, as there is nothing valid to program.
    l.pstate_follows_restore = true;
    l.SetHalClient(&devapi_);
    EXPECT_NE(l.UpgradeSyncHandler(), sdk::SDK_RET_OK) << "no record to restore from";
    EXPECT_TRUE(devapi_.calls.empty());
    // The handle is destroyed before the named store is removed. The manager's restore_store still
    // holds the old pointer at this point, so it has to be replaced before the next sync.
    sdk::lib::shmstore::destroy(empty);
    sdk::lib::shmstore::remove("ethlif_test_empty");

    // Without a restore store nothing is carried: the record in hand is
    // programmed.
    dm_->restore_store = nullptr;
    EXPECT_EQ(l.UpgradeSyncHandler(), sdk::SDK_RET_OK);
    EXPECT_TRUE(l.lif_hw_initialized);
}

// A LIF that started afresh owns its record: an older one of the same
// name in the restore store is never copied over it.
TEST_F(EthLifUpgradeTest, SyncLeavesTheRecordOfALifStartedAfresh)
{
    sdk::lib::shmstore *older = sdk::lib::shmstore::factory();
    ASSERT_EQ(older->create("ethlif_test_older", 1 << 16), sdk::SDK_RET_OK);
    // The segment has exactly the name that LIF 1 uses, so a lookup would find it. Its state is
    // UP, and a mistaken copy would therefore show both in the LIF's record and as calls to the
    // device API.
    auto *stale = static_cast<ethlif_pstate_v1_s *>(
        older->create_segment("eth0_71", sizeof(ethlif_pstate_v1_s), 0));
    stale->set_creation_values();
    stale->state = LIF_STATE_UP;
    dm_->restore_store = older;
    devapi_.calls.clear();

    EXPECT_EQ(lif(1).UpgradeSyncHandler(), sdk::SDK_RET_OK);
    EXPECT_EQ(lif(1).lif_pstate->state, uint32_t(LIF_STATE_CREATED));
    EXPECT_TRUE(devapi_.calls.empty());
    sdk::lib::shmstore::destroy(older);
    sdk::lib::shmstore::remove("ethlif_test_older");
}

// No record exists for LIF 72, since make_lifs never made it. A hitless start can't invent the
// queue state it is to continue from, so it throws instead of starting with fresh values.
TEST_F(EthLifUpgradeTest, HitlessStartWithoutItsRecordStops)
{
    eth_lif_res_t res = {2, LIF_BASE + 2, 16, 0, 0, 0, 0};
    EthLif l(eth_, &devapi_, spec_, pd_, &res, nullptr, loop_);
    EXPECT_THROW(l.UpgradeHitlessInit(), std::runtime_error);
    EXPECT_EQ(log_.count("eth0_72: No pstate in store ethlif_test"), 1u);
}

// A peer-to-peer LIF whose peer is missing is told apart by the peer id
// 0xFFFFFFFF: the pipeline is not programmed.
TEST_F(EthLifUpgradeTest, SyncOfAPeerToPeerLifWithoutItsPeer)
{
    EthLif &l = initialised_lif();
    // The type is changed after the LIFs were made, so only the sync sees a peer-to-peer LIF, and
    // it has no peer. The result is still OK.
    spec_->eth_type = ETH_MNIC_P2P;
    EXPECT_EQ(l.UpgradeSyncHandler(), sdk::SDK_RET_OK);
    EXPECT_EQ(log_.count("eth0: peer lif not found"), 1u);
    EXPECT_EQ(devapi_.count("lif_init"), 0u);
}

// LIF 1 is still in CREATED, so there are no services to resume. The request is skipped with
// success, and not one recorded call is made.
TEST_F(EthLifUpgradeTest, ServiceControlOfALifNeverInitialisedIsSkipped)
{
    callrecord::log_start();
    EXPECT_EQ(lif(1).ServiceControl(true), sdk::SDK_RET_OK);
    EXPECT_EQ(log_.count("eth0: skipping Lif service control"), 1u);
    EXPECT_TRUE(callrecord::calls().empty());
}

TEST_F(EthLifUpgradeTest, ServiceControlStopsAndResumesTheServices)
{
    EthLif &l = initialised_lif();
    // The timer is started by hand, so that the stop below has something to end.
    ev_timer_start(loop_, &l.stats_timer);
    callrecord::log_start();
    EXPECT_EQ(l.ServiceControl(false), sdk::SDK_RET_OK);
    EXPECT_FALSE(ev_is_active(&l.stats_timer));
    EXPECT_EQ(callrecord::calls("AdminQ::PollStop").size(), 1u);

    // The admin queue resumes from the record only once the last process
    // started it: here the stateful resume fails, and the rest still runs.
    EXPECT_EQ(l.ServiceControl(true), sdk::SDK_RET_ERR);
    EXPECT_TRUE(ev_is_active(&l.stats_timer));
    EXPECT_EQ(l.admin_cosA, 1);
    EXPECT_EQ(l.admin_cosB, 1);
    // One initialisation each for the synchronous and the asynchronous copy queue.
    EXPECT_EQ(callrecord::calls("edma_q_init").size(), 2u);
    EXPECT_EQ(callrecord::calls("AdminQ::StatefulInit").size(), 1u);
    EXPECT_EQ(callrecord::calls("NotifyQ::StatefulInit").size(), 1u);
    EXPECT_EQ(log_.count("eth0: Failed to restore AdminQ service"), 1u);

    // For this function a return of 0 means failure. Only the next call gets it, hence a single
    // message in the log.
    callrecord::fail_next("edma_q_init", 0);
    EXPECT_EQ(l.ServiceControl(true), sdk::SDK_RET_ERR);
    EXPECT_EQ(log_.count("eth0: Failed to initialize EdmaQ service"), 1u);
    // The call log still runs from before the first resume, so 2 means one call for each of the
    // two resumes. An early failure must not leave the later services stopped; the error is
    // returned after all steps were tried.
    EXPECT_EQ(callrecord::calls("NotifyQ::StatefulInit").size(), 2u) << "every step runs";
}

// The pipeline's name decides how the admin and notify queues come back: "tesca" uses HitlessInit
// in place of StatefulInit. The same name is needed for the save.
TEST_F(EthLifUpgradeTest, ThePipelineWithHitlessAdminQueuesResumesAndSavesThem)
{
    EthLif &l = initialised_lif();
    dm_->pipeline = "tesca";
    callrecord::log_start();
    l.ServiceControl(true);
    EXPECT_EQ(callrecord::calls("AdminQ::HitlessInit").size(), 1u);
    EXPECT_EQ(callrecord::calls("NotifyQ::HitlessInit").size(), 1u);
    EXPECT_TRUE(callrecord::calls("AdminQ::StatefulInit").empty());

    // A save needs both the right pipeline and an initialised LIF. "tesca" in INITING saves
    // nothing, as the queue isn't complete yet, and "vamir" saves nothing even when the LIF is UP.
    struct {
        const char *pipeline;
        uint32_t state;
        size_t saves;
    } cases[] = {{"tesca", LIF_STATE_INIT, 1},
                 {"tesca", LIF_STATE_INITING, 0},
                 {"vamir", LIF_STATE_UP, 0}};
    for (const auto &c : cases) {
        dm_->pipeline = c.pipeline;
        l.lif_pstate->state = c.state;
        callrecord::log_start();
        l.AdminqHitlessSave();
        EXPECT_EQ(callrecord::calls("AdminQ::HitlessSave").size(), c.saves)
            << c.pipeline << " " << c.state;
    }
}

TEST_F(EthLifUpgradeTest, QstateReportListsTheQueueTypesInUse)
{
    EthLif &l = initialised_lif();
    // A size of 0 marks a queue type as unused. Types 3 to 6 are switched off this way, so the
    // report has to skip them and still list type 7, which comes after the gap.
    for (uint32_t t = 3; t <= 6; t++) {
        l.qinfo[t].size = 0;
    }
    boost::property_tree::ptree out;
    EXPECT_EQ(l.GenerateQstateInfoJson(out), 0);
    ASSERT_EQ(out.size(), 1u);
    const boost::property_tree::ptree &rec = out.front().second;
    // A property tree writes children without a key as elements of a JSON array, so several LIFs
    // can add their entries to the same tree.
    EXPECT_EQ(out.front().first, "");
    EXPECT_EQ(rec.get<uint32_t>("lif_id"), 70u);
    std::vector<uint32_t> types;
    for (const auto &[key, q] : rec.get_child("qstates")) {
        const uint32_t t = q.get<uint32_t>("qtype");
        types.push_back(t);
        const uint64_t addr = l.hal_lif_info.qstate_addr[t];
        EXPECT_EQ(q.get<uint64_t>("qaddr"), addr);
        char hex[24];
        // The address is reported twice, as a number and as hexadecimal text, and both must come
        // from the same queue state address.
        snprintf(hex, sizeof(hex), "0x%lx", (unsigned long)addr);
        EXPECT_EQ(q.get<std::string>("qaddr_hex"), hex);
        EXPECT_EQ(q.get<uint32_t>("qsize"), l.qinfo[t].size);
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{0, 1, 2, 7}));
}

}    // namespace
}    // namespace devemu_test
