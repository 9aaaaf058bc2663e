// The upgrade stage handlers acting for an upgrade-manager client: the
// graceful stages' waits on the test clock, the hitless stages and what
// repeal and rollback undo, the ready stage and the periodic sync.
#include <gtest/gtest.h>

#include <optional>

#include "eth/test/eth_fixture.hpp"
#include "rareva/eth_lif.hpp"
#include "upg_fixture.hpp"

namespace devemu_test {
namespace {

using namespace rareva::upg;
using events_t = std::vector<UpgradeEvent>;

// Steps the upgrade stage handlers through a test clock, with recorders listening to the events
// sent to the devices. A stage either answers at once or returns "in progress" and answers later
// through the callback given to upg_ev_init(), which therefore has to run first. Timers fire when
// the test advances the clock, and advancing by 0 ms runs the tick that is already due. The
// graceful waits use the short tick, the periodic sync and the ready stage the long one.
constexpr uint64_t TICK_MS = 100;
// The timer behind the periodic sync and the ready stage ticks every 10 s.
constexpr uint64_t SHARED_TICK_MS = 10000;

// Two pass-through devices whose quiesced and reset answers the tests control, with the manager
// starting in the active state.
class UpgStagesTest : public UpgradeTest {
protected:
    void SetUp() override
    {
        UpgradeTest::SetUp();
        // Chosen before any stage starts a timer, so that each wait runs on the test's time.
        timer_test::use_test_clock();
        devices_ = {add_device("kyv0"), add_device("kyv1")};
        dm_->upg_state = UPG_STATE_DEVICES_ACTIVE;
        ASSERT_EQ(init(), sdk::SDK_RET_OK);
    }
    void TearDown() override
    {
        timer_test::use_real_clock();
        UpgradeTest::TearDown();
    }

    // Installs the reset-status source and the response callback. Each response must carry the
    // context pointer its stage was given, so the tests using this pass &ctx_.
    sdk::sdk_ret_t init(void)
    {
        return upg_ev_init([this] { return reset_status_; },
                           [this](sdk::sdk_ret_t ret, void *ctx) {
                               responses_.push_back(ret);
                               EXPECT_EQ(ctx, &ctx_);
                           });
    }
    // The devices do what the graceful events ask of them.
    void follow_events(void)
    {
        // A second subscriber beside the recorder. The flags are only ever switched on here, so a
        // device stays quiesced or reset until a test clears it.
        graceful_follow_ = DeviceManager::SubscribeGracefulUpg([this](UpgradeEvent e) {
            for (DataPathDevice *d : devices_) {
                d->quiesced |= e == UPG_EVENT_QUIESCE;
                d->reset |= e == UPG_EVENT_DEVICE_RESET;
            }
            return sdk::SDK_RET_OK;
        });
    }

    std::vector<DataPathDevice *> devices_;
    boost::signals2::scoped_connection graceful_follow_;
    // What the stages read as the reset status; at -1 the reset wait goes on even though the
    // devices are reset.
    int reset_status_ = 0;
    // The late answers in the order they came; a stage's direct return value is not among them.
    std::vector<sdk::sdk_ret_t> responses_;
    int ctx_ = 0;
};

TEST_F(UpgStagesTest, GracefulWaits)
{
    struct {
        const char *what;
        sdk::sdk_ret_t (*stage)(void *);
        uint32_t start_state;
        bool devices_follow;
        int reset_status_before, reset_status_after;
        // Left empty, the clock is not moved before the answer is awaited. A value of 0 differs:
        // it runs the first tick and checks that this one gives no answer.
        std::optional<uint64_t> quiet_ms;    // no answer as long
        uint64_t answer_ms;                  // then one answer by this much later
        sdk::sdk_ret_t response;
        events_t events;
    } const cases[] = {
        {"already quiesced answers at the first tick", upg_link_down_handler,
         UPG_STATE_DEVICES_ACTIVE, true, 0, 0, {}, 0, sdk::SDK_RET_OK, {UPG_EVENT_QUIESCE}},
        {"never quiesced gives 44 after 600 ticks", upg_link_down_handler,
         UPG_STATE_DEVICES_ACTIVE, false, 0, 0, 599 * TICK_MS - 1, 1, sdk::SDK_RET_ERR,
         {UPG_EVENT_QUIESCE}},
        {"a reset status of -1 delays the response", upg_host_down_handler,
         UPG_STATE_DEVICES_QUIESCED, true, -1, 0, 50 * TICK_MS, TICK_MS, sdk::SDK_RET_OK,
         {UPG_EVENT_DEVICE_RESET}},
        {"pre-respawn goes on to the reset wait", upg_pre_respawn_handler,
         UPG_STATE_DEVICES_ACTIVE, true, 0, 0, 0, TICK_MS, sdk::SDK_RET_OK,
         {UPG_EVENT_QUIESCE, UPG_EVENT_DEVICE_RESET}},
        {"pre-respawn whose quiesce times out still resets, then answers 44",
         upg_pre_respawn_handler, UPG_STATE_DEVICES_ACTIVE, false, 0, 0,
         1199 * TICK_MS - 1, 1, sdk::SDK_RET_ERR, {UPG_EVENT_QUIESCE}},
    };
    // Ticks fall at 0, 100, 200 ms and so on, so tick 600 comes at 59900 ms: silence for 59899 ms,
    // then the answer 1 ms later. Pre-respawn with devices that do not follow waits twice, 600
    // ticks each, and answers at 1199 * 100 = 119900 ms.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(init(), sdk::SDK_RET_OK);
        // The devices keep their flags from the case before, which would let a case meant to time
        // out finish at once.
        for (DataPathDevice *d : devices_) {
            d->quiesced = d->reset = false;
        }
        if (c.devices_follow) {
            follow_events();
        }
        // Set directly, so a case can start at the reset stage without going through the quiesce.
        dm_->upg_state = c.start_state;
        graceful_events_.events.clear();
        responses_.clear();
        reset_status_ = c.reset_status_before;

        EXPECT_EQ(c.stage(&ctx_), sdk::SDK_RET_IN_PROGRESS);
        EXPECT_TRUE(responses_.empty()) << "the first tick comes from the loop";
        if (c.quiet_ms) {
            timer_test::advance_ms(*c.quiet_ms);
            EXPECT_TRUE(responses_.empty());
        }
        // Changed between the two advances: the reset-delay case stays silent for 50 ticks at -1
        // and answers one tick after the status becomes 0.
        reset_status_ = c.reset_status_after;
        timer_test::advance_ms(c.answer_ms);
        EXPECT_EQ(responses_, std::vector<sdk::sdk_ret_t>{c.response});
        // In the double timeout the reset event is absent from the list, because the manager
        // refuses a reset while the devices are not quiesced.
        EXPECT_EQ(graceful_events_.events, c.events);
        // A further 100 ticks would bring a second answer if the timer were still running.
        timer_test::advance_ms(100 * TICK_MS);
        EXPECT_EQ(responses_.size(), 1u) << "the wait timer stopped";
        // Disconnected so that the next case's devices follow the events only if it asks for that.
        graceful_follow_.disconnect();
    }
    // State 2 times out in both cases whose devices do not follow, state 3 in the pre-respawn one,
    // which goes on to the reset wait.
    EXPECT_EQ(log_.count("Timeout occurred while waiting for all devices to go in 2 state"), 2u);
    EXPECT_EQ(log_.count("Timeout occurred while waiting for all devices to go in 3 state"), 1u);
}

TEST_F(UpgStagesTest, GracefulSequenceFromLinkDownToExit)
{
    follow_events();
    EXPECT_EQ(upg_link_down_handler(&ctx_), sdk::SDK_RET_IN_PROGRESS);
    // The first tick finds both devices quiesced and moves the manager on, which the host-down
    // stage needs.
    timer_test::advance_ms(0);
    EXPECT_EQ(dm_->upg_state, uint32_t(UPG_STATE_DEVICES_QUIESCED));
    EXPECT_EQ(upg_host_down_handler(&ctx_), sdk::SDK_RET_IN_PROGRESS);
    timer_test::advance_ms(0);
    EXPECT_EQ(dm_->upg_state, uint32_t(UPG_STATE_DEVICES_RESET));
    EXPECT_EQ(responses_, (std::vector<sdk::sdk_ret_t>{sdk::SDK_RET_OK, sdk::SDK_RET_OK}));
    // No compatibility check started this upgrade: nothing to clean up.
    EXPECT_EQ(upg_graceful_exit_handler(&ctx_), sdk::SDK_RET_OK);
    // The exit adds no clean-up event to the two stages' events.
    EXPECT_EQ(graceful_events_.events, (events_t{UPG_EVENT_QUIESCE, UPG_EVENT_DEVICE_RESET}));
}

TEST_F(UpgStagesTest, GracefulStageFailures)
{
    // With the quiesce event failing, both stages return an error directly and start no timer.
    graceful_events_.fail_event = UPG_EVENT_QUIESCE;
    EXPECT_EQ(upg_link_down_handler(&ctx_), sdk::SDK_RET_DEVICE_QUIESCE_START_ERR);
    EXPECT_EQ(upg_pre_respawn_handler(&ctx_), sdk::SDK_RET_DEVICE_QUIESCE_START_ERR);
    EXPECT_EQ(log_.count("UPG_EVENT_QUIESCE event Failed! Cannot continue upgrade FSM"), 2u);
    // The manager refuses a reset before the devices are quiesced.
    EXPECT_EQ(upg_host_down_handler(&ctx_), sdk::SDK_RET_DEVICE_RESET_ERR);
    timer_test::advance_ms(100 * TICK_MS);
    EXPECT_TRUE(responses_.empty()) << "no wait started";

    graceful_events_.fail_event = UPG_EVENT_CLEANUP;
    // Unlike the exit, a graceful repeal reports a failed clean-up to its caller.
    EXPECT_EQ(upg_graceful_repeal_handler(&ctx_), sdk::SDK_RET_DEVICE_QUIESCE_STOP_ERR);
    EXPECT_EQ(log_.count("UPG_EVENT_CLEANUP event Failed!"), 1u);
}

TEST_F(UpgStagesTest, FailedCompatCheckIsNamedAndStillCleanedUpAtExit)
{
    // The pass-through devices block the upgrade.
    EXPECT_EQ(upg_compat_check_handler(sdk::platform::SYSINIT_MODE_GRACEFUL),
              sdk::SDK_RET_UPG_CC_NON_ETH_DEVICE_ERR);
    EXPECT_EQ(log_.count("Compat check failed, err SDK_RET_UPG_CC_NON_ETH_DEVICE_ERR"), 1u);
    // The exit ignores its clean-up's result.
    graceful_events_.fail_event = UPG_EVENT_CLEANUP;
    EXPECT_EQ(upg_graceful_exit_handler(&ctx_), sdk::SDK_RET_OK);
    // The first exit uses up the pending clean-up, so this one sends nothing and the list holds a
    // single event.
    EXPECT_EQ(upg_graceful_exit_handler(&ctx_), sdk::SDK_RET_OK);
    EXPECT_EQ(graceful_events_.events, events_t{UPG_EVENT_CLEANUP});
}

TEST_F(UpgStagesTest, StagesWithoutAManagerFailInsteadOfCrashing)
{
    // Kept so that it can be put back before the fixture's teardown; meanwhile each handler has to
    // return its error code without sending an event.
    DeviceManager *dm = DeviceManager::instance;
    DeviceManager::instance = nullptr;
    EXPECT_EQ(init(), sdk::SDK_RET_ERR);
    EXPECT_EQ(upg_link_down_handler(&ctx_), sdk::SDK_RET_ERR);
    EXPECT_EQ(upg_compat_check_handler(sdk::platform::SYSINIT_MODE_GRACEFUL), sdk::SDK_RET_ERR);
    EXPECT_EQ(upg_switchover_handler(&ctx_), sdk::SDK_RET_ERR);
    EXPECT_EQ(upg_pstate_sync_handler(true), sdk::SDK_RET_UPG_PSTATE_SYNC_ERR);
    DeviceManager::instance = dm;
    EXPECT_TRUE(graceful_events_.events.empty());
    EXPECT_TRUE(hitless_events_.events.empty());
}

TEST_F(UpgStagesTest, HitlessSwitchoverAndItsFailures)
{
    EXPECT_EQ(upg_pre_switchover_handler(&ctx_), sdk::SDK_RET_OK);
    EXPECT_EQ(upg_switchover_handler(&ctx_), sdk::SDK_RET_OK);
    EXPECT_EQ(hitless_events_.events,
              (events_t{UPG_EVENT_DISABLEQ, UPG_EVENT_SERVICE_STOP, UPG_EVENT_SYNC,
                        UPG_EVENT_SERVICE_START, UPG_EVENT_ENABLEQ}));

    // The failing event returns the same code in every row. A failed queue disable passes that
    // code on, while the other steps replace it with their own.
    struct {
        sdk::sdk_ret_t (*stage)(void *);
        UpgradeEvent failing;
        sdk::sdk_ret_t ret;
    } const cases[] = {
        {upg_pre_switchover_handler, UPG_EVENT_DISABLEQ, sdk::SDK_RET_HW_PROGRAM_ERR},
        {upg_pre_switchover_handler, UPG_EVENT_SERVICE_STOP, sdk::SDK_RET_ERR},
        {upg_switchover_handler, UPG_EVENT_SYNC, sdk::SDK_RET_UPG_PSTATE_SYNC_ERR},
        {upg_switchover_handler, UPG_EVENT_SERVICE_START, sdk::SDK_RET_DEVICE_QUIESCE_STOP_ERR},
        {upg_switchover_handler, UPG_EVENT_ENABLEQ, sdk::SDK_RET_DEVICE_QUIESCE_STOP_ERR},
    };
    for (const auto &c : cases) {
        // The recorder is subscribed by reference, so this takes effect without subscribing again.
        hitless_events_.fail_event = c.failing;
        hitless_events_.fail_ret = sdk::SDK_RET_HW_PROGRAM_ERR;
        EXPECT_EQ(c.stage(&ctx_), c.ret) << DeviceManager::upgrade_event_to_str(c.failing);
    }
}

TEST_F(UpgStagesTest, RollbackUndoesOnlyTheStepsReached)
{
    // The first step fails, so the service stop is not reached and the rollback sends the queue
    // event alone.
    hitless_events_.fail_event = UPG_EVENT_DISABLEQ;
    EXPECT_EQ(upg_pre_switchover_handler(&ctx_), sdk::SDK_RET_ERR);
    // Resets the recorder in place: the subscription stays, the list is emptied and no event fails
    // any more.
    hitless_events_ = {};
    EXPECT_EQ(upg_rollback_handler(&ctx_), sdk::SDK_RET_OK);
    EXPECT_EQ(hitless_events_.events, events_t{UPG_EVENT_DISABLEQ});

    // This time both steps complete, so the rollback sends both events. Its second one fails,
    // which the stage reports as a quiesce start error.
    EXPECT_EQ(upg_pre_switchover_handler(&ctx_), sdk::SDK_RET_OK);
    hitless_events_ = {};
    hitless_events_.fail_event = UPG_EVENT_SERVICE_STOP;
    EXPECT_EQ(upg_rollback_handler(&ctx_), sdk::SDK_RET_DEVICE_QUIESCE_START_ERR);
    EXPECT_EQ(hitless_events_.events, (events_t{UPG_EVENT_DISABLEQ, UPG_EVENT_SERVICE_STOP}));
}

TEST_F(UpgStagesTest, RepealRestartsWhatTheSwitchoverReachedAndExitThenResets)
{
    EXPECT_EQ(upg_hitless_exit_handler(&ctx_), sdk::SDK_RET_OK);
    // The switchover stops at the service start, before the queues are enabled.
    hitless_events_.fail_event = UPG_EVENT_SERVICE_START;
    EXPECT_EQ(upg_switchover_handler(&ctx_), sdk::SDK_RET_DEVICE_QUIESCE_STOP_ERR);
    // The events so far are dropped, so the list below holds what the repeal sends.
    hitless_events_ = {};
    EXPECT_EQ(upg_hitless_repeal_handler(&ctx_), sdk::SDK_RET_OK);
    EXPECT_EQ(hitless_events_.events, events_t{UPG_EVENT_SERVICE_START})
        << "the queues were never enabled";
    EXPECT_EQ(upg_hitless_exit_handler(&ctx_), sdk::SDK_RET_OK);
    // A second exit also succeeds and, like the first, adds nothing to the repeal's single event.
    EXPECT_EQ(upg_hitless_exit_handler(&ctx_), sdk::SDK_RET_OK);
    EXPECT_EQ(hitless_events_.events.size(), 1u) << "exits send no upgrade event";
}

TEST_F(UpgStagesTest, PstateSyncOnceOrEveryTenSeconds)
{
    // True means one sync now and no periodic one, so three further periods add nothing.
    EXPECT_EQ(upg_pstate_sync_handler(true), sdk::SDK_RET_OK);
    timer_test::advance_ms(3 * SHARED_TICK_MS);
    EXPECT_EQ(hitless_events_.events, events_t{UPG_EVENT_SYNC}) << "stop with no sync running";

    hitless_events_ = {};
    // False syncs at once and also starts the periodic timer.
    EXPECT_EQ(upg_pstate_sync_handler(false), sdk::SDK_RET_OK);
    EXPECT_EQ(upg_pstate_sync_handler(false), sdk::SDK_RET_OK) << "one periodic sync";
    timer_test::advance_ms(2 * SHARED_TICK_MS);    // ticks at 0, 10 and 20 s
    // Two direct syncs and three ticks make five. A second timer started by the second call would
    // have made eight.
    EXPECT_EQ(hitless_events_.events.size(), 5u);
    hitless_events_.fail_event = UPG_EVENT_SYNC;
    // The last sync is tried and fails, giving the sixth event, yet the periodic timer is stopped
    // all the same.
    EXPECT_EQ(upg_pstate_sync_handler(true), sdk::SDK_RET_UPG_PSTATE_SYNC_ERR);
    timer_test::advance_ms(3 * SHARED_TICK_MS);
    EXPECT_EQ(hitless_events_.events.size(), 6u);
    EXPECT_EQ(log_.count("switchover sync config failed ret: SDK_RET_ERR"), 1u);

    // A repeal ends the periodic sync too.
    hitless_events_ = {};
    EXPECT_EQ(upg_pstate_sync_handler(false), sdk::SDK_RET_OK);
    EXPECT_EQ(upg_hitless_repeal_handler(&ctx_), sdk::SDK_RET_OK);
    // The one event is the direct sync: the repeal came before the first tick, at 0 ms, could run.
    timer_test::advance_ms(3 * SHARED_TICK_MS);
    EXPECT_EQ(hitless_events_.events, events_t{UPG_EVENT_SYNC});
}

// A card-side cpu device whose LIF the ready stage waits for.
constexpr const char *CPU_PROFILE = R"({
    "network": {"uplink": [{"port": 1}]},
    "mnic_dev": [
      {"name": "m_cpu", "dev_uuid": 2, "type": "cpu",
       "platform": {"lif_count": 1, "lif_spec": {"rxq_count": 1, "txq_count": 1,
                    "adminq_count": 1}, "intr_count": 2}}]})";

// Loads a card-side cpu device whose LIF starts out not up, and records the ready stage's syncs
// and answers.
class UpgReadyTest : public EthTest {
protected:
    void SetUp() override
    {
        EthTest::SetUp();
        timer_test::use_test_clock();
        write("platform.json", CPU_PROFILE);
        ASSERT_EQ(dm_->LoadPlatformDevProfile(dir_.path() + "/platform.json"), sdk::SDK_RET_OK);
        // No reset-status source is given, as these tests run no graceful stage.
        ASSERT_EQ(upg_ev_init(nullptr, [this](sdk::sdk_ret_t ret, void *) {
                      responses_.push_back(ret);
                  }),
                  sdk::SDK_RET_OK);
        hitless_ = DeviceManager::SubscribeHitlessUpg(std::ref(hitless_events_));
    }
    void TearDown() override
    {
        hitless_.disconnect();
        timer_test::use_real_clock();
        EthTest::TearDown();
    }

    upg_event_recorder hitless_events_;
    boost::signals2::scoped_connection hitless_;
    std::vector<sdk::sdk_ret_t> responses_;
};

TEST_F(UpgReadyTest, ManagementLifsNeverUpTimeOutAfterTheFurtherTicks)
{
    // With 3 further ticks the ticks fall at 0, 10, 20 and 30 s, so the answer comes at 30 s after
    // 4 syncs. With 12 it comes at 120 s after 13.
    struct {
        sdk::platform::platform_type_t platform;
        uint64_t further_ticks;
    } const cases[] = {
        {sdk::platform::PLATFORM_TYPE_HW, 3},
        {sdk::platform::PLATFORM_TYPE_HAPS, 3},
        {sdk::platform::PLATFORM_TYPE_SIM, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.platform));
        // Changed on the running manager, so the number of retries must follow the platform found
        // when the stage starts.
        dm_->platform_type = c.platform;
        log_.clear();
        responses_.clear();
        hitless_events_ = {};
        EXPECT_EQ(upg_ready_handler(nullptr), sdk::SDK_RET_IN_PROGRESS);
        // Stops 1 ms short of the last tick, so the next step pins the timeout to that very tick.
        timer_test::advance_ms(c.further_ticks * SHARED_TICK_MS - 1);
        EXPECT_TRUE(responses_.empty());
        timer_test::advance_ms(1);
        // Answering "in progress" would leave the client waiting for good.
        EXPECT_EQ(responses_, std::vector<sdk::sdk_ret_t>{sdk::SDK_RET_TIMEOUT});
        EXPECT_EQ(hitless_events_.events.size(), c.further_ticks + 1) << "a sync each tick";
        // The wait has ended: ten more periods bring no second answer.
        timer_test::advance_ms(10 * SHARED_TICK_MS);
        EXPECT_EQ(responses_.size(), 1u);
        EXPECT_EQ(log_.count("ready stage: management LIFs still not up after " +
                             std::to_string(c.further_ticks) + " retries"),
                  1u);
    }
}

TEST_F(UpgReadyTest, AnswersOnceTheCpuLifIsUpOrTheSyncFails)
{
    EXPECT_EQ(upg_ready_handler(nullptr), sdk::SDK_RET_IN_PROGRESS);
    // Runs the ticks at 0 and 10 s, both of which find the LIF down.
    timer_test::advance_ms(SHARED_TICK_MS);
    EXPECT_TRUE(responses_.empty());
    // Written straight into the LIF's persistent state, as no driver brings it up here; the tick
    // at 20 s sees it.
    eth("m_cpu")->GetLifByIndex(0)->lif_pstate->state = LIF_STATE_UP;
    timer_test::advance_ms(SHARED_TICK_MS);
    EXPECT_EQ(responses_, std::vector<sdk::sdk_ret_t>{sdk::SDK_RET_OK});

    responses_.clear();
    // The LIF is still up, so the error can only come from the failed sync, and it is answered at
    // the first tick without retries.
    hitless_events_.fail_event = UPG_EVENT_SYNC;
    EXPECT_EQ(upg_ready_handler(nullptr), sdk::SDK_RET_IN_PROGRESS);
    timer_test::advance_ms(0);
    EXPECT_EQ(responses_, std::vector<sdk::sdk_ret_t>{sdk::SDK_RET_ERR});
    EXPECT_EQ(log_.count("ready stage sync config failed ret: SDK_RET_ERR"), 1u);
}

// Card-side devices of the two upgrade domains; the exit after a repeal
// resets those of the domain this instance does not run in.
class UpgExitDomainTest : public EthTest {
protected:
    // Profile entry for one cpu device in the given domain. The two differ in name and domain
    // alone.
    static std::string device(const char *name, const char *domain)
    {
        return std::string(R"({"name": ")") + name + R"(", "dev_uuid": 1, "type": "cpu",
            "platform": {"lif_count": 1, "lif_spec": {"rxq_count": 1, "txq_count": 1,
                         "adminq_count": 1}, "intr_count": 2, "domain": ")" + domain + "\"}}";
    }
    void SetUp() override
    {
        EthTest::SetUp();
        write("platform.json", R"({"network": {"uplink": [{"port": 1}]}, "mnic_dev": [)" +
                                   device("a_dev", "dom_a") + "," + device("b_dev", "dom_b") +
                                   "]}");
        ASSERT_EQ(dm_->LoadPlatformDevProfile(dir_.path() + "/platform.json"), sdk::SDK_RET_OK);
    }
    void TearDown() override
    {
        unsetenv("QDX_UPG_INIT_MODE");
        // The file lies outside the manager's state, so it is removed here before another test can
        // read its domain.
        std::filesystem::remove(sdk::card_path(sdk::upg::INIT_DOMAIN_FILE));
        EthTest::TearDown();
    }
    // Looks for a log line with both the LIF's name and "RESET". It sees everything since the log
    // was last cleared, so clear it before the step under test.
    bool reset(const char *dev)
    {
        const std::string lif = std::string(eth(dev)->GetLifByIndex(0)->Name()) + ": ";
        for (const auto &l : log_.lines()) {
            if (l.text.find(lif) != std::string::npos &&
                l.text.find("RESET") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(UpgExitDomainTest, ExitAfterRepealResetsTheOtherDomain)
{
    // The device to be reset is the one outside the instance's own domain: running as dom_b resets
    // a_dev. The first row's trailing newline must not spoil the name, and the last row shows that
    // a normal start disregards the file.
    struct {
        const char *mode;    // null: a normal start, always domain A
        const char *domain_file;
        bool a_reset, b_reset;
    } const cases[] = {
        {"2", "dom_b\n", true, false},
        {"2", "dom_a", false, true},
        {nullptr, "dom_b", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode ? c.mode : "normal") + " " + c.domain_file);
        if (c.mode) {
            setenv("QDX_UPG_INIT_MODE", c.mode, 1);
        } else {
            unsetenv("QDX_UPG_INIT_MODE");
        }
        // The mode and the file must both be in place before upg_ev_init(), which settles the
        // domain.
        write_file(sdk::card_path(sdk::upg::INIT_DOMAIN_FILE), c.domain_file);
        ASSERT_EQ(upg_ev_init(nullptr, nullptr), sdk::SDK_RET_OK);
        // The exit resets devices only after a repeal, so this call comes first.
        EXPECT_EQ(upg_hitless_repeal_handler(nullptr), sdk::SDK_RET_OK);
        // Cleared so that only resets logged by the exit are counted.
        log_.clear();
        EXPECT_EQ(upg_hitless_exit_handler(nullptr), sdk::SDK_RET_OK);
        EXPECT_EQ(reset("a_dev"), c.a_reset);
        EXPECT_EQ(reset("b_dev"), c.b_reset);
    }
}

// A hitless instance that cannot tell its domain would run over the
// instance still serving in the other one.
TEST_F(UpgExitDomainTest, HitlessStartWithoutADomainEndsTheProcess)
{
    setenv("QDX_UPG_INIT_MODE", "2", 1);
    // Run in a child because the call ends its process; -1 stands for a child that did not return
    // a result. Here the domain file is absent.
    EXPECT_EQ(sdk::test::in_child([] { return int(upg_ev_init(nullptr, nullptr)); }), -1);
    // A file with an unknown domain name ends the process just like a missing one.
    write_file(sdk::card_path(sdk::upg::INIT_DOMAIN_FILE), "dom_c");
    EXPECT_EQ(sdk::test::in_child([] { return int(upg_ev_init(nullptr, nullptr)); }), -1);
    // With a valid name the same start returns normally, so the two failures above come from the
    // domain and not from the hitless mode.
    write_file(sdk::card_path(sdk::upg::INIT_DOMAIN_FILE), "dom_a");
    EXPECT_EQ(sdk::test::in_child([] { return int(upg_ev_init(nullptr, nullptr)); }), 0);
}

}    // namespace
}    // namespace devemu_test
