// The monitor as a host process starts it: its thread, timers and IPC
// events on the event threads' test clock, and a thermal trip reported at
// the next start.
#include <atomic>

#include "ipc/ipc.hpp"
#include "sdk/lib/event_thread/test_clock.hpp"
#include "sdk/test/eventually.hpp"
#include "sysmon_fixture.hpp"

namespace {

using namespace sysmon_test;
using sdk::event_thread::timer_test::advance_ms;
using sdk::test::eventually;

// Atomic because the callbacks count on the monitor's thread while the test reads from its own.
std::atomic<int> g_liveness;
std::atomic<int> g_periodic;
std::atomic<int> g_cattrip;

class Run : public Monitor {
protected:
    // The base SetUp() resets cfg_, so the callbacks and the interval are filled in after it. The
    // test clock is switched on before start() creates the monitor's timers.
    void SetUp() override
    {
        Monitor::SetUp();
        sdk::event_thread::timer_test::use_test_clock();
        g_liveness = g_periodic = g_cattrip = 0;
        cfg_.liveness_cb = [] { g_liveness++; };
        cfg_.periodic_cb = [] { g_periodic++; };
        cfg_.cattrip_event_cb = [] { g_cattrip++; };
        cfg_.periodic_interval_secs = 30;
    }
    // The thread is stopped and waited for first, because it uses the clock, the catalog and the
    // log, which are put back or destroyed afterwards.
    void TearDown() override
    {
        sysmon_thread_stop();
        sysmon_thread_wait();
        sdk::event_thread::timer_test::use_real_clock();
        Monitor::TearDown();
    }
    // Starts the monitor and returns once its thread has run its start-up.
    void start()
    {
        // Recording has to be on before sysmon_init(), or the start-up calls would be missed.
        callrecord::log_start();
        ASSERT_EQ(sysmon_init(&cfg_), 0);
        // Waits for exactly 1, so a test that starts the monitor again must set g_liveness back to
        // 0 first.
        ASSERT_TRUE(eventually([] { return g_liveness == 1; }));
        // Both subscriptions must be in place before a test broadcasts, since an event sent
        // earlier would find no receiver.
        ASSERT_TRUE(eventually([] { return callrecord::calls("subscribe").size() == 2; }));
    }
    // Stops the monitor and waits until its thread has ended. Starting it again is left to the
    // caller, who can change the board's state in between.
    static void restart()
    {
        sysmon_thread_stop();
        sysmon_thread_wait();
    }
};

// Gives the position of the first call with this name, or the list's size when there is none,
// which places a missing name behind all that were found.
size_t
first_of (const std::vector<std::string> &names, const std::string &name)
{
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i] == name) {
            return i;
        }
    }
    return names.size();
}

TEST_F(Run, ChecksRunAtStartThenEveryIntervalInListOrder)
{
    start();
    const std::vector<std::string> names = call_names();
    const std::vector<std::string> order = {"asicpd_core_freq_get", "pal_cpld_increment_liveness",
                                            "pciehdev_open", "smbus_read", "pal_system_set_led"};
    // Comparing each name with the one before it is enough to check the whole order, and other
    // calls may lie in between.
    for (size_t i = 1; i < order.size(); i++) {
        EXPECT_LT(first_of(names, order[i - 1]), first_of(names, order[i])) << order[i];
    }
    EXPECT_EQ(callrecord::calls("pal_system_set_led")[0].args, "1 0");
    EXPECT_EQ(cpld(sdk::lib::CPLD_REG_CARD_STATUS), 1);
    EXPECT_EQ(cpld(sdk::lib::CPLD_REG_LIVENESS), 1);
    EXPECT_EQ(cpld(sdk::lib::CPLD_REG_BOARD_TEMP), 40);
    EXPECT_EQ(cpld(sdk::lib::CPLD_REG_CORE_TEMP), 50);
    EXPECT_EQ(cpld(sdk::lib::CPLD_REG_HBM_TEMP), 50);

    die_temp(62);
    for (int second = 1; second <= 3; second++) {
        // The expectations follow without waiting, so they rely on advance_ms() returning after
        // the checks that fell due have run.
        advance_ms(1000);
        // The check at the start counts as 1, so after three seconds the value is 4.
        EXPECT_EQ(g_liveness, 1 + second);
        EXPECT_EQ(cpld(sdk::lib::CPLD_REG_LIVENESS), 1 + second);
    }
    EXPECT_EQ(cpld(sdk::lib::CPLD_REG_CORE_TEMP), 62);
    EXPECT_EQ(log_.find("Monitoring system temperatures").mod, 3u);
    EXPECT_EQ(log_.find("Monitoring system resources").mod, 4u);
    EXPECT_EQ(log_.count("no pciemgr: health check disabled"), 1u) << "no manager's region";
}

TEST_F(Run, HeartbeatPunchedEverySecondAfterTen)
{
    start();
    // Counts the punches since start() began recording.
    auto punches = [] { return callrecord::calls("thread::punch_heartbeat").size(); };
    advance_ms(9000);
    EXPECT_EQ(punches(), 0u);
    // The tenth second brings the first punch, and each second after it one more, so twelve
    // seconds make three.
    advance_ms(1000);
    EXPECT_EQ(punches(), 1u);
    advance_ms(2000);
    EXPECT_EQ(punches(), 3u);
    EXPECT_NE(callrecord::calls("thread::punch_heartbeat")[0].args.find("name=sysmon id=7"),
              std::string::npos);
}

TEST_F(Run, PeriodicCallbackFirstAt120SecondsThenEveryPeriod)
{
    start();
    // One second short of the first call. It comes at 120 s, and the next 30 s later by the
    // interval set in SetUp().
    advance_ms(119000);
    EXPECT_EQ(g_periodic, 0);
    advance_ms(1000);
    EXPECT_EQ(g_periodic, 1);
    advance_ms(30000);
    EXPECT_EQ(g_periodic, 2);
    // One liveness call from the start and one for each of the 150 seconds that have passed.
    EXPECT_EQ(g_liveness, 151);
}

TEST_F(Run, SecondInitWhileRunningIsRefused)
{
    start();
    // A copy with another interval, so that the checks below can tell which configuration is in
    // force.
    sysmon_cfg_s other = cfg_;
    other.monitor_interval_secs = 60;
    EXPECT_EQ(sysmon_init(&other), -1);
    EXPECT_EQ(g_sysmon_cfg.monitor_interval_secs, 1u) << "the running configuration stays";
    EXPECT_EQ(log_.count("already running"), 1u);
    advance_ms(1000);
    EXPECT_EQ(g_liveness, 2);

    EXPECT_EQ(sysmon_thread_suspend(), sdk::SDK_RET_OK);
    sysmon_thread_resume();
    // One interval after resuming brings one more call, from 2 to 3.
    advance_ms(1000);
    EXPECT_EQ(g_liveness, 3) << "running again";

    restart();
    // With the thread already gone, suspending still returns 0.
    EXPECT_EQ(sysmon_thread_suspend(), 0);
    EXPECT_EQ(log_.find("Stopping thread sysmon").level, 4u);
    EXPECT_EQ(log_.count("Waiting thread sysmon to exit"), 1u);
}

TEST_F(Run, HiiLedEventArrivesOnTheMonitorsThread)
{
    start();
    // Starts the record afresh, so that the LED call made at start-up is not taken for the
    // event's.
    callrecord::log_start();
    // The last of the five bytes carries the LED state, which shows up as the second argument of
    // the LED call.
    const uint8_t hii_on[] = {0, 0, 0, 0, 1};
    ASSERT_EQ(sdk::ipc::broadcast(SYSMON_IPC_HII_LED, hii_on, sizeof(hii_on)), sdk::SDK_RET_OK);
    ASSERT_TRUE(eventually([] { return !callrecord::calls("pal_system_set_led").empty(); }));
    EXPECT_EQ(callrecord::calls("pal_system_set_led")[0].args, "1 1");
    const uint8_t hii_off[] = {0, 0, 0, 0, 0};
    sdk::ipc::broadcast(SYSMON_IPC_HII_LED, hii_off, sizeof(hii_off));
    // Waits for two calls before index 1 is read, because the event is handled on another thread.
    ASSERT_TRUE(eventually([] { return callrecord::calls("pal_system_set_led").size() == 2; }));
    EXPECT_EQ(callrecord::calls("pal_system_set_led")[1].args, "1 0");
}

TEST_F(Run, ThermalTripIsReportedOnceAtTheNextStart)
{
    start();
    die_temp(106);    // 1 °C past the die's fatal limit
    advance_ms(1000);
    EXPECT_EQ(palsim::power_cycles(), 1u);
    EXPECT_TRUE(exists("/obfl/trip_fatal.log"));
    // The run in which the trip happens does not report it; that is left to the next start.
    EXPECT_EQ(g_cattrip, 0);

    restart();
    // Cooled down before the start, or the first check would trip again.
    die_temp(50);
    g_liveness = 0;
    start();
    EXPECT_EQ(g_cattrip, 1);
    // Renaming the file is what makes the report happen once: the third start finds no
    // trip_fatal.log, and the callback count stays at 1.
    EXPECT_FALSE(exists("/obfl/trip_fatal.log"));
    EXPECT_TRUE(exists("/obfl/trip_fatal.log.1"));
    EXPECT_EQ(log_.count("File /obfl/trip_fatal.log found, cattrip/thermtrip on the last boot"), 1u);

    restart();
    g_liveness = 0;
    start();
    EXPECT_EQ(g_cattrip, 1) << "no new trip";
}

}    // namespace
