// The agent's skeleton: the hardware timers, the core masks of the
// pipeline description and the walkers over the core threads.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "api/api_entries.hpp"
#include "callrecord/callrecord.hpp"
#include "qdx/pipeline_config.hpp"
#include "qdx/qdx_state_base.hpp"
#include "qdx/service_entries.hpp"
#include "qdx/threads.hpp"
#include "qdx/timers.hpp"
#include "qdx/trace_cb.hpp"
#include "qdx_ms/routing.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/periodic/periodic.hpp"
#include "sdk/lib/periodic/test_clock.hpp"
#include "sdk/lib/thread/thread.hpp"
#include "sdk/test/eventually.hpp"
#include "sdk/test/support.hpp"

namespace {

// The card services' thread entries, as the agent hands them down, and the
// pipeline API's own.
std::atomic<int> g_pciemgr_waits{0};
// Raised on the rareva thread and read by the test, hence atomic. Neither this counter nor
// g_pciemgr_waits is reset between tests, so another test that spawns these threads has to count
// from the value it finds.
std::atomic<int> g_rareva_suspends{0};

// A minimal pciemgr thread: it reports ready, then once a millisecond copies the suspend request
// into its suspended flag until it is asked to stop. Copying the value, rather than only setting
// it, lets the flag drop again when the request is withdrawn.
void *
pciemgr_thread_start (void *ctxt)
{
    auto *self = static_cast<sdk::lib::thread *>(ctxt);
    self->set_ready(true);
    while (!self->stop_requested()) {
        self->set_suspended(self->suspend_requested());
        usleep(1000);
    }
    return nullptr;
}

// SetUp registers this table, and the registration copies it. The api entries come from the API
// itself; the rareva and pciemgr ones are local and do little more than count, so a test can tell
// that the core called them.
const core::service_entries_s TEST_ENTRIES = {
    .api = api::api_thread_entries(),
    .rareva =
        {
            .init = [](void *) {},
            .exit = [](void *) {},
            .event = [](void *, void *) {},
            .suspend =
                [](void *) {
                    g_rareva_suspends++;
                    return sdk::SDK_RET_OK;
                },
            .resume = [](void *) { return sdk::SDK_RET_OK; },
        },
    .pciemgr =
        {
            .thread_start = pciemgr_thread_start,
            .wait_for_startup = [] { g_pciemgr_waits++; },
        },
};

using sdk::test::eventually;

class test_state : public core::qdx_state_base {};

// Guards g_lines, since keep_line can be called from the periodic thread and the core threads
// while a test reads the lines.
std::mutex g_lines_lock;
std::vector<std::string> g_lines;

// Trace callback that formats a message as printf does and keeps it for lines_with. The formatting
// uses a local buffer, so only the append needs the lock. A message longer than 1023 characters is
// cut.
int
keep_line (uint32_t mod_id, sdk::types::trace_level_e level, const char *fmt, ...)
{
    (void)mod_id, (void)level;
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> lk(g_lines_lock);
    g_lines.emplace_back(buf);
    return 0;
}

void
lines_clear (void)
{
    std::lock_guard<std::mutex> lk(g_lines_lock);
    g_lines.clear();
}

// The lines that contain text, in order.
std::vector<std::string>
lines_with (const std::string &text)
{
    std::lock_guard<std::mutex> lk(g_lines_lock);
    std::vector<std::string> found;
    for (const std::string &l : g_lines) {
        if (l.find(text) != std::string::npos) {
            // Drops the prefix up to and including the first "] ", so that tests compare the
            // message alone: "[x] Deleting timer 3" gives "Deleting timer 3". The search itself
            // covers the whole line, prefix included.
            found.push_back(l.substr(l.find("] ") + 2));
        }
    }
    return found;
}

// Sends the trace to keep_line, starts the call record and gives each test a new state with its
// own configuration directory. Threads, the periodic thread and the clock are not handled here: a
// test that starts or switches them must undo it before it ends.
class SkeletonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lines_clear();
        // Done before a test spawns anything, so that the spawned threads get these callbacks.
        core::service_entries_register(TEST_ENTRIES);
        g_trace_cb = keep_line;
        callrecord::log_start();
        // Must come before the state is created, because its constructor takes the configuration
        // path from the environment.
        setenv("CONFIG_PATH", conf_.path().c_str(), 1);
        state_ = std::make_unique<test_state>();
    }
    void TearDown() override
    {
        // Releases the catalog, while the object itself still belongs to the unique_ptr. Tests
        // that have already destroyed the state come through here a second time, which destroy
        // allows.
        core::qdx_state_base::destroy(state_.get());
        // Static, so HW or RTL would otherwise carry over into the next test.
        core::qdx_state_base::platform_type_ = sdk::platform::PLATFORM_TYPE_NONE;
        g_trace_cb = nullptr;
        callrecord::reset();
    }
    // A catalog whose first ASIC has the given name.
    void catalog_with_asic(const std::string &asic)
    {
        std::ifstream in(std::string(CONF_DIR) + "/halde/catalog.json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Seven characters are the five letters and their two quotes. Only the first match is
        // replaced; if the catalog had none, replace would throw out_of_range.
        text.replace(text.find("\"halde\""), 7, "\"" + asic + "\"");
        std::ofstream(conf_.path() + "/catalog.json") << text;
        // The state holds the catalog from here on and destroy releases it, so a loop over several
        // chips must destroy the state before it comes back here.
        state_->catalog_ = sdk::lib::catalog::factory("catalog.json", "");
        ASSERT_NE(state_->catalog_, nullptr);
    }
    std::vector<uint32_t> timer_ids(void) const
    {
        std::vector<uint32_t> ids;
        // Counting upwards gives a sorted list that can be compared directly with the expected
        // one. The bound is inclusive so that a timer with the highest id is seen too.
        for (uint32_t id = 0; id <= core::TIMER_ID_MAX; id++) {
            if (state_->timers_.count(id)) {
                ids.push_back(id);
            }
        }
        return ids;
    }

    // Declared before state_, so it is destroyed after it.
    sdk::test::temp_dir conf_{"skeleton-conf"};
    std::unique_ptr<test_state> state_;
};

TEST_F(SkeletonTest, TimersByPlatformPipelineAndChip)
{
    const struct {
        sdk::platform::platform_type_t platform;
        const char *pipeline;
        const char *asic;
        // In ascending order, as timer_ids returns them. On the same chip, skerro has timer 4
        // where vamir has 11; on SIM nothing is scheduled and the result is still OK.
        std::vector<uint32_t> timers;
    } cases[] = {
        {sdk::platform::PLATFORM_TYPE_HW, "vamir", "vesk", {3, 5, 11}},
        {sdk::platform::PLATFORM_TYPE_HW, "skerro", "vesk", {3, 4, 5}},
        {sdk::platform::PLATFORM_TYPE_HW, "tesca", "halde", {3, 5, 11}},
        {sdk::platform::PLATFORM_TYPE_SIM, "vamir", "vesk", {}},
    };
    // The clock is switched before the periodic thread starts and switched back after it stops, so
    // the thread does not see it change. Nothing advances it here, as only the presence of the
    // timers is checked.
    ASSERT_TRUE(sdk::lib::timer_test::use_test_clock());
    ASSERT_EQ(sdk::lib::periodic_thread_start(), sdk::SDK_RET_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pipeline) + " on " + c.asic);
        catalog_with_asic(c.asic);
        core::qdx_state_base::platform_type_ = c.platform;
        EXPECT_EQ(core::schedule_timers(state_.get(), c.pipeline), sdk::SDK_RET_OK);
        EXPECT_EQ(timer_ids(), c.timers);
        core::delete_timers(state_.get());
        EXPECT_TRUE(state_->timers_.empty());
        // Releases this row's catalog before the next row loads another.
        core::qdx_state_base::destroy(state_.get());
    }
    sdk::lib::periodic_thread_stop();
    ASSERT_TRUE(sdk::lib::timer_test::use_real_clock());
}

TEST_F(SkeletonTest, TimersRunTheirWorkAndAreDeletedInIdOrder)
{
    ASSERT_TRUE(sdk::lib::timer_test::use_test_clock());
    catalog_with_asic("halde");
    core::qdx_state_base::platform_type_ = sdk::platform::PLATFORM_TYPE_HW;
    ASSERT_EQ(sdk::lib::periodic_thread_start(), sdk::SDK_RET_OK);
    ASSERT_EQ(core::schedule_timers(state_.get(), "vamir"), sdk::SDK_RET_OK);
    // Ten seconds of test time: twenty port readings are one every 500 ms, and two interrupt
    // checks one every 5000 ms.
    sdk::lib::timer_test::advance_ms(10000);
    // Twenty port readings, one transceiver update; the system interrupt
    // timer has no chip object to monitor and says so, twice.
    EXPECT_EQ(callrecord::calls("port_periodic_get").size(), 20u);
    EXPECT_EQ(callrecord::calls("port_xcvr_dom_update").size(), 1u);
    EXPECT_EQ(lines_with("system interrupt check skipped").size(), 2u);

    lines_clear();
    core::delete_timers(state_.get());
    EXPECT_EQ(lines_with("Deleting timer"),
              (std::vector<std::string>{"Deleting timer 3", "Deleting timer 5",
                                        "Deleting timer 11"}));
    lines_clear();
    // The first call emptied timers_, so this one finds nothing to delete and logs nothing.
    core::delete_timers(state_.get());
    EXPECT_TRUE(lines_with("Deleting timer").empty());
    sdk::lib::periodic_thread_stop();
    ASSERT_TRUE(sdk::lib::timer_test::use_real_clock());
}

TEST_F(SkeletonTest, ATimerThatCannotStartIsReported)
{
    catalog_with_asic("halde");
    core::qdx_state_base::platform_type_ = sdk::platform::PLATFORM_TYPE_HW;
    ASSERT_EQ(sdk::lib::periodic_thread_start(), sdk::SDK_RET_OK);
    // The failure hits the system interrupt timer, the first to be started. Scheduling gives up
    // there: the log has a single failure and no timer is left registered.
    callrecord::fail_next("timer_schedule", 1);
    EXPECT_EQ(core::schedule_timers(state_.get(), "vamir"), sdk::SDK_RET_ERR);
    EXPECT_EQ(lines_with("Failed to start"),
              std::vector<std::string>{"Failed to start system interrupt timer"});
    EXPECT_TRUE(state_->timers_.empty());
    sdk::lib::periodic_thread_stop();
}

TEST_F(SkeletonTest, CoreMasksFromThePipelineDescription)
{
    // One mask has the 0x prefix and the other does not; both are read as hexadecimal, so "fc" is
    // 0xfc.
    std::ofstream(conf_.path() + "/pipeline.json")
        << R"({"pipeline": "vamir", "control_cores_mask": "0x3", "data_cores_mask": "fc"})";
    ASSERT_EQ(core::parse_pipeline_config("vamir", state_.get()), sdk::SDK_RET_OK);
    EXPECT_EQ(state_->control_cores_mask_, 0x3u);
    // The counts are the bits set in the masks: 0x3 has two, and 0xfc, cores 2 to 7, has six.
    EXPECT_EQ(state_->num_control_cores_, 2u);
    EXPECT_EQ(state_->data_cores_mask_, 0xfcu);
    EXPECT_EQ(state_->num_data_cores_, 6u);
    EXPECT_EQ(sdk::lib::thread::control_cores_mask_, 0x3u);
    EXPECT_EQ(sdk::lib::thread::data_cores_mask_, 0xfcu);
    // Right after parsing, every data core is free to be given to a thread.
    EXPECT_EQ(sdk::lib::thread::data_cores_free_, 0xfcu);

    std::filesystem::remove(conf_.path() + "/pipeline.json");
    EXPECT_EQ(core::parse_pipeline_config("vamir", state_.get()), sdk::SDK_RET_ERR);
    EXPECT_EQ(lines_with("pipeline.json doesn't exist or not accessible").size(), 1u);
}

// A thread that serves until it is asked to stop; the one with the id
// TEARDOWN_ID tears the others down first.
constexpr uint32_t TEARDOWN_ID = 43;
// Set by the worker once its teardown has returned, which tells the test that the threads and the
// log can be looked at.
std::atomic<int> g_torn_down{0};

void *
serve (void *ctxt)
{
    // The context is the thread itself, because start_thread passes it to start.
    auto *self = static_cast<sdk::lib::thread *>(ctxt);
    self->set_ready(true);
    if (self->thread_id() == TEARDOWN_ID) {
        // Called on a core thread, so teardown has to leave out its caller: a thread that waited
        // for its own exit would wait for ever.
        core::teardown();
        g_torn_down = 1;
    }
    // The teardown thread comes here too: its own teardown skipped it, so it serves on until
    // someone else stops it.
    while (!self->stop_requested()) {
        usleep(1000);
    }
    return nullptr;
}

// Creates a control thread that runs serve and starts it. It returns without waiting for the
// thread to be ready, so a test that depends on that must wait for threads_ready.
sdk::lib::thread *
start_thread (const char *name, uint32_t id, uint32_t flags = 1)
{
    auto *thr = sdk::lib::thread::factory(name, id, sdk::lib::THREAD_ROLE_CONTROL, 0, serve, 0,
                                          SCHED_OTHER, flags);
    EXPECT_NE(thr, nullptr);
    thr->start(thr);
    return thr;
}

TEST_F(SkeletonTest, TeardownFromACoreThreadStopsTheOthersOnly)
{
    // With no core thread running there is none left to wait for, so the answer is true.
    EXPECT_TRUE(core::threads_ready());
    // Id 50 is not among those the walkers visit, so both teardowns must leave this thread running
    // and the test ends it by hand.
    sdk::lib::thread *outside_range = start_thread("agent", 50);
    start_thread("api", 34);
    start_thread("routing", 39, 3);
    // Cleared before the worker starts, because the worker may set it before start_thread even
    // returns.
    g_torn_down = 0;
    sdk::lib::thread *worker = start_thread("worker", TEARDOWN_ID);
    ASSERT_TRUE(eventually([] { return g_torn_down.load() != 0; }))
        << "the worker's teardown never returned";
    EXPECT_EQ(sdk::lib::thread::find(34), nullptr);
    EXPECT_EQ(sdk::lib::thread::find(39), nullptr);
    EXPECT_EQ(sdk::lib::thread::find(TEARDOWN_ID), worker);
    EXPECT_EQ(sdk::lib::thread::find(50), outside_range);
    // Teardown walks the threads twice, once to stop them and once to see them exit, and the
    // caller is skipped in both walks.
    EXPECT_EQ(lines_with("Skipping thread"), std::vector<std::string>(
                                                 {"Skipping thread worker from stop",
                                                  "Skipping thread worker from exit"}));
    // The api and routing threads.
    EXPECT_EQ(lines_with("Stopping thread").size(), 2u);
    EXPECT_TRUE(lines_with("agent").empty());

    // The caller of the walkers is not a core thread here: both go.
    core::teardown();
    EXPECT_EQ(sdk::lib::thread::find(TEARDOWN_ID), nullptr);
    EXPECT_EQ(sdk::lib::thread::find(50), outside_range);
    // The order matters: serve reads the stop request from the thread object, so the object may go
    // only after wait has seen the function return.
    outside_range->stop();
    outside_range->wait();
    sdk::lib::thread::destroy(outside_range);
}

TEST_F(SkeletonTest, SuspendAndResumeLeaveOutTheRoutingThread)
{
    sdk::lib::thread *api = start_thread("api", 34);
    sdk::lib::thread *routing = start_thread("routing", 39, 3);
    ASSERT_TRUE(eventually(core::threads_ready)) << "the threads never became ready";
    // The serve function does not act on a suspend request, so the test checks which threads were
    // asked and does not wait for them to be suspended.
    EXPECT_EQ(core::threads_suspend(), sdk::SDK_RET_OK);
    EXPECT_EQ(lines_with("Suspending thread"),
              std::vector<std::string>{"Suspending thread api"});
    EXPECT_EQ(core::threads_resume(), sdk::SDK_RET_OK);
    EXPECT_EQ(lines_with("Resuming thread"), std::vector<std::string>{"Resuming thread api"});
    (void)api, (void)routing;
    core::teardown();
}

// The routing stack's metrics hook goes down with the threads for an
// upgrade and comes back once they resume; a teardown takes it down too.
TEST_F(SkeletonTest, SuspendAndTeardownTakeTheMetricsHookDownAndResumeBringsItBack)
{
    // No thread is started in this test: the hook must follow suspend, resume and teardown even
    // when there is nothing to walk.
    qdx_ms::qdx_ms_metrics_hal_init();
    ASSERT_TRUE(qdx_ms::test::metrics_hal_up());
    EXPECT_EQ(core::threads_suspend(), sdk::SDK_RET_OK);
    EXPECT_FALSE(qdx_ms::test::metrics_hal_up());
    EXPECT_EQ(core::threads_resume(), sdk::SDK_RET_OK);
    EXPECT_TRUE(qdx_ms::test::metrics_hal_up());
    core::teardown();
    EXPECT_FALSE(qdx_ms::test::metrics_hal_up());
}

TEST_F(SkeletonTest, CardServiceThreadsAreLeftOutOnRtl)
{
    core::qdx_state_base::platform_type_ = sdk::platform::PLATFORM_TYPE_RTL;
    // On RTL the spawn functions return OK without creating a thread, so success does not mean
    // that the thread exists.
    EXPECT_EQ(core::spawn_rareva_thread(state_.get()), sdk::SDK_RET_OK);
    EXPECT_EQ(core::spawn_pciemgr_thread(state_.get()), sdk::SDK_RET_OK);
    EXPECT_EQ(sdk::lib::thread::find(core::THREAD_ID_RAREVA), nullptr);
    EXPECT_EQ(sdk::lib::thread::find(core::THREAD_ID_PCIEMGR), nullptr);
    EXPECT_FALSE(core::is_rareva_ready());
    // The wait for the manager's start must be left out as well, as there is no manager to start.
    EXPECT_EQ(g_pciemgr_waits, 0);

    core::qdx_state_base::platform_type_ = sdk::platform::PLATFORM_TYPE_SIM;
    EXPECT_EQ(core::spawn_rareva_thread(state_.get()), sdk::SDK_RET_OK);
    EXPECT_EQ(core::spawn_pciemgr_thread(state_.get()), sdk::SDK_RET_OK);
    // The pciemgr spawn has waited for the manager's start.
    EXPECT_EQ(g_pciemgr_waits, 1);
    sdk::lib::thread *rareva = sdk::lib::thread::find(core::THREAD_ID_RAREVA);
    ASSERT_NE(rareva, nullptr);
    EXPECT_EQ(rareva->flags(), 0x10001u);
    EXPECT_EQ(rareva->data(), state_.get());
    // The threads report ready from their own context, so the test has to poll; a single check
    // could come too early.
    ASSERT_TRUE(eventually(core::threads_ready)) << "the threads never became ready";
    EXPECT_TRUE(core::is_rareva_ready());
    // The rareva thread suspends through its own callback, on its loop.
    EXPECT_EQ(core::threads_suspend(), sdk::SDK_RET_OK);
    // Suspending only places the request, and the pciemgr thread answers on its next pass, up to
    // about a millisecond later. The count below is read after all have answered.
    ASSERT_TRUE(eventually(core::threads_suspended)) << "the threads never suspended";
    EXPECT_EQ(g_rareva_suspends, 1);
    EXPECT_EQ(core::threads_resume(), sdk::SDK_RET_OK);
    core::teardown();
    EXPECT_EQ(sdk::lib::thread::find(core::THREAD_ID_RAREVA), nullptr);
}

TEST_F(SkeletonTest, SignalHandlersNeedAHandler)
{
    // A null handler is refused with an error.
    EXPECT_EQ(core::sig_init(SIGUSR2, nullptr), sdk::SDK_RET_ERR);
    // Static because the lambda below must be a plain function pointer and so cannot capture;
    // atomic because a signal handler writes it.
    static std::atomic<int> seen{0};
    EXPECT_EQ(core::sig_init(SIGUSR2, [](int signo, siginfo_t *, void *) { seen = signo; }),
              sdk::SDK_RET_OK);
    // raise returns only after the handler has run on this thread, so the value can be checked at
    // once.
    raise(SIGUSR2);
    EXPECT_EQ(seen, SIGUSR2);
    // The handler belongs to the process and would otherwise stay in place for later tests.
    signal(SIGUSR2, SIG_DFL);
}

}    // namespace
