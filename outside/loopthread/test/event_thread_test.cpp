/*
 * Tests the life of an event thread from the outside: factory, start, message delivery, suspend
 * and resume, stop. Messages are jobs that the thread runs, so on_thread doubles as a barrier:
 * messages are delivered in order, and once its job has run, the ones sent before it have run too.
 * The tests lean on this to read plain variables that the thread wrote. Callbacks without a useful
 * context report through the globals g_seen and g_susp, which a test sets up before it starts its
 * thread.
 */
#include <pthread.h>

#include <string>
#include <vector>

#include "loop_fixture.hpp"

using sdk::event_thread::event_thread;

namespace loop_test {
namespace {

// What the init and exit callbacks saw, for the tests to read.
struct seen_s {
    void *init_ctxt = nullptr;
    pthread_t init_thread = {};
    bool init_saw_current = false;
    tally exited;
};
// Points at a local of the running test, so the thread has to be over, exit callback included,
// before that test returns.
seen_s *g_seen = nullptr;

void
record_init (void *ctxt)
{
    g_seen->init_ctxt = ctxt;
    g_seen->init_thread = pthread_self();
    // Works because the tests pass the thread itself as the context of start; it shows that
    // current() is already set when init runs.
    g_seen->init_saw_current = event_thread::current() == ctxt;
}

void
record_exit (void *)
{
    g_seen->exited.bump();
}

TEST_F(LoopTest, MessagesRunOnTheThreadInOrderAfterInit)
{
    seen_s seen;
    g_seen = &seen;
    ASSERT_NE(make(record_init, record_exit), nullptr);
    EXPECT_NE(thr_->loop(), nullptr);    // there before the thread runs
    EXPECT_FALSE(thr_->ready());
    // Sent before the start: they wait for the loop.
    std::vector<int> order;
    std::vector<job_t> jobs;
    for (int i = 0; i < 50; i++) {
        jobs.push_back([&order, i] {
            EXPECT_TRUE(pthread_equal(pthread_self(), g_seen->init_thread));
            order.push_back(i);
        });
    }
    // Addresses are taken only once the vector is full: a push_back that reallocates would move
    // the jobs and leave queued pointers dangling.
    for (job_t &job : jobs) {
        ASSERT_EQ(thr_->send(&job), sdk::SDK_RET_OK);
    }
    ASSERT_EQ(thr_->start(thr_), sdk::SDK_RET_OK);
    // Queued behind the 50 jobs, so its return means they have all run and `order` can be read
    // without a lock.
    on_thread([] {});
    EXPECT_EQ(g_seen->init_ctxt, thr_);
    EXPECT_TRUE(g_seen->init_saw_current);
    EXPECT_TRUE(thr_->ready());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_EQ(event_thread::current(), nullptr);

    EXPECT_EQ(thr_->stop(), sdk::SDK_RET_OK);
    EXPECT_EQ(thr_->wait(), sdk::SDK_RET_OK);
    EXPECT_EQ(g_seen->exited.count(), 1u);
    EXPECT_FALSE(thr_->ready());
}

TEST_F(LoopTest, SendRefusesWhatCannotBeDelivered)
{
    // No thread has this id yet, so the lookup fails and the pointer, which is no job, is never
    // called.
    EXPECT_EQ(sdk::event_thread::message_send(k_thread_id, this),
              sdk::SDK_RET_ENTRY_NOT_FOUND);
    started();
    job_t job = [] {};
    EXPECT_EQ(thr_->send(nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(sdk::event_thread::message_send(k_thread_id, &job),
              sdk::SDK_RET_OK);
    // A plain thread with the id is no event thread.
    auto *plain = sdk::lib::thread::factory(
        "plain", 7, sdk::lib::THREAD_ROLE_CONTROL, 0,
        [](void *) -> void * { return nullptr; }, 0, SCHED_OTHER, 0);
    EXPECT_EQ(sdk::event_thread::message_send(7, &job),
              sdk::SDK_RET_ENTRY_NOT_FOUND);
    sdk::lib::thread::destroy(plain);

    thr_->stop();
    thr_->wait();
    // After wait the loop has ended but the object lives on until TearDown, so send can still be
    // called and refuses by loop_ended_.
    EXPECT_EQ(thr_->send(&job), sdk::SDK_RET_INVALID_OP);

    auto *silent = event_thread::factory("sidebandd_ev", 46,
                                         sdk::lib::THREAD_ROLE_CONTROL, 0,
                                         nullptr, nullptr, nullptr, 0,
                                         SCHED_OTHER, 0);
    ASSERT_NE(silent, nullptr);
    // Refused for its missing event callback even though its loop has not ended.
    EXPECT_EQ(silent->send(&job), sdk::SDK_RET_INVALID_OP);
    sdk::lib::thread::destroy(silent);
}

TEST_F(LoopTest, FactoryRefusesAsThePlainFactoryDoes)
{
    EXPECT_EQ(event_thread::factory(nullptr, 1, sdk::lib::THREAD_ROLE_CONTROL,
                                    0, nullptr, nullptr, run_job, 0,
                                    SCHED_OTHER, 0),
              nullptr);
    callrecord::fail_next("event_thread::factory", 1);
    EXPECT_EQ(make(), nullptr);
    // The same id works right after the refusal, so the failed attempt has not kept it taken.
    EXPECT_NE(make(), nullptr);
    EXPECT_EQ(event_thread::find(k_thread_id), thr_);
}

// The stop signals the loop before it runs. libev keeps the signal, so the first pass of ev_run
// sees the stop and breaks out; init and exit run all the same.
TEST_F(LoopTest, StopBeforeStartEndsTheLoopAtOnce)
{
    seen_s seen;
    g_seen = &seen;
    ASSERT_NE(make(record_init, record_exit), nullptr);
    EXPECT_EQ(thr_->stop(), sdk::SDK_RET_OK);
    ASSERT_EQ(thr_->start(thr_), sdk::SDK_RET_OK);
    EXPECT_EQ(thr_->wait(), sdk::SDK_RET_OK);
    EXPECT_EQ(g_seen->exited.count(), 1u);
}

// The suspend and resume callbacks, as a thread that saves its state
// before an upgrade would have them.
struct suspend_log_s {
    std::vector<std::string> calls;
    pthread_t where = {};
    sdk::sdk_ret_t suspend_result = sdk::SDK_RET_OK;
};
suspend_log_s g_susp;

sdk::sdk_ret_t
on_suspend (void *)
{
    g_susp.calls.push_back("suspend");
    g_susp.where = pthread_self();
    return g_susp.suspend_result;
}

sdk::sdk_ret_t
on_resume (void *)
{
    g_susp.calls.push_back("resume");
    g_susp.where = pthread_self();
    return sdk::SDK_RET_OK;
}

TEST_F(LoopTest, SuspendRunsCallbacksOnTheThreadAndHoldsMessages)
{
    // The log is global and outlives a test, so each test that uses it clears it first.
    g_susp = {};
    started();
    thr_->set_suspend_resume_cbs(on_suspend, on_resume);
    pthread_t loop_thread = {};
    on_thread([&] { loop_thread = pthread_self(); });

    tally ran;
    job_t job = [&ran] { ran.bump(); };
    // Suspend comes before the send, so whichever pass first sees the job also sees the unserved
    // suspend, and the job waits even if the callback has yet to run.
    ASSERT_EQ(thr_->suspend(), sdk::SDK_RET_OK);
    ASSERT_EQ(thr_->send(&job), sdk::SDK_RET_OK);
    // The flag is set on the thread once the callback has run.
    ASSERT_TRUE(eventually([this] { return thr_->suspended(); }));
    EXPECT_TRUE(pthread_equal(g_susp.where, loop_thread));
    EXPECT_EQ(ran.count(), 0u);

    ASSERT_EQ(thr_->resume_req(), sdk::SDK_RET_OK);
    // The pass that resumes runs the callback, clears the suspended flag and only then delivers,
    // so once the job has run the checks below need no waiting.
    ASSERT_TRUE(ran.reaches(1));
    EXPECT_FALSE(thr_->suspended());
    EXPECT_TRUE(pthread_equal(g_susp.where, loop_thread));
    EXPECT_EQ(g_susp.calls, (std::vector<std::string>{"suspend", "resume"}));
}

TEST_F(LoopTest, RefusedSuspendLeavesTheThreadRunning)
{
    g_susp = {};
    g_susp.suspend_result = sdk::SDK_RET_ERR;
    started();
    thr_->set_suspend_resume_cbs(on_suspend, on_resume);
    ASSERT_EQ(thr_->suspend(), sdk::SDK_RET_OK);
    // The suspend was asked first, so it has been served and refused by the time this job runs.
    on_thread([] {});    // still delivered
    EXPECT_FALSE(thr_->suspended());
    EXPECT_EQ(g_susp.calls, std::vector<std::string>{"suspend"});
    on_thread([] {});    // not tried again on its own
    EXPECT_EQ(g_susp.calls, std::vector<std::string>{"suspend"});
    // Asked again, the callback is asked again.
    g_susp.suspend_result = sdk::SDK_RET_OK;
    ASSERT_EQ(thr_->suspend(), sdk::SDK_RET_OK);
    // The test ends with the thread suspended. TearDown can still stop it, because a pass looks at
    // stop before anything else.
    ASSERT_TRUE(eventually([this] { return thr_->suspended(); }));
    EXPECT_EQ(g_susp.calls,
              (std::vector<std::string>{"suspend", "suspend"}));
}

TEST_F(LoopTest, SuspendOfAThreadNotRunningIsRefused)
{
    ASSERT_NE(make(), nullptr);
    // The refusal comes from the base class; the thread has been made but not started.
    EXPECT_EQ(thr_->suspend(), sdk::SDK_RET_INVALID_OP);
    EXPECT_EQ(thr_->resume_req(), sdk::SDK_RET_INVALID_OP);
}

}    // namespace
}    // namespace loop_test
