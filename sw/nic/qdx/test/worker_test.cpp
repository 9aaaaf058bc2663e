/*
 * Runs the real worker thread on a test clock and checks its messages, service reports and
 * heartbeat. The suite starts one worker with a recording pipeline; a test fills a message from
 * the worker's slab, sends it and calls drain, after which the callbacks' record in seen can be
 * read. The worker, its clock and the pipeline's record carry over from test to test; SetUp resets
 * nothing but seen.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "api/impl/impl_base.hpp"
#include "api/impl/pipeline_impl.hpp"
#include "qdx/trace_cb.hpp"
#include "qdx/worker.hpp"
#include "sarnet/events.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"
#include "sdk/lib/event_thread/test_clock.hpp"
#include "sdk/lib/slab/slab.hpp"
#include "sdk/test/eventually.hpp"
#include "sysmgr/client.hpp"

namespace {

using sdk::event_thread::event_thread;

using sdk::test::eventually;

// What the worker's callbacks saw, for the test thread to read.
struct seen_s {
    // Guards the other members: callbacks write them on the worker's thread, while the test thread
    // clears and reads them.
    std::mutex lock;
    std::vector<void *> args;
    std::vector<uint8_t> data;
    uint32_t calls = 0;
};
seen_s seen;

void
record_args (void *arg1, void *arg2)
{
    std::lock_guard<std::mutex> lk(seen.lock);
    seen.args = {arg1, arg2};
    seen.calls++;
}

void
record_data (void *arg1, void *arg2)
{
    std::lock_guard<std::mutex> lk(seen.lock);
    seen.args = {arg1, arg2};
    // The bytes are copied because the handler returns the message to the slab as soon as the
    // callback ends. arg1 must point to at least 32 readable bytes.
    seen.data.assign(static_cast<uint8_t *>(arg1), static_cast<uint8_t *>(arg1) + 32);
    seen.calls++;
}

std::atomic<uint32_t> done;

// The lines of the pipeline code's trace hook, with their module and level.
std::vector<std::string> traced;

int
trace_keep (uint32_t mod_id, sdk::types::trace_level_e level, const char *fmt, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    traced.push_back(std::to_string(mod_id) + " " + std::to_string(level) + " " + buf);
    return 0;
}

void
mark_done (void *, void *)
{
    done++;
}

// The pipeline as the worker sees it: what it heard, for the test to read.
class heard_pipeline : public api::impl::pipeline_impl {
public:
    sdk::sdk_ret_t handle_zhc_svc_down(const std::string &svc) override
    {
        down.push_back(svc);
        // The error shows that the worker's status callback drops the pipeline's answer.
        return sdk::SDK_RET_ERR;
    }
    void subscribe_to_events(void) override { subscriptions++; }

    std::vector<std::string> down;
    // Raised on the worker's thread by worker_thread_init, read on the test thread.
    std::atomic<uint32_t> subscriptions = 0;
};
heard_pipeline pipeline;

// One worker for the whole program, as in the agent: it is started once,
// on the test clock, and its slab and heartbeat live as long as it.
class WorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The clock is switched before the worker starts, since worker_thread_init starts the
        // heartbeat timer; the pipeline is set by then too, because the worker fetches it once, at
        // its start.
        sdk::event_thread::timer_test::use_test_clock();
        api::impl::impl_base::pipeline_impl_ = &pipeline;
        worker_ = event_thread::factory("worker", core::WORKER_THREAD_ID,
                                        sdk::lib::THREAD_ROLE_CONTROL, 0, core::worker_thread_init,
                                        core::worker_thread_exit, core::worker_msg_handler,
                                        sched_get_priority_max(SCHED_OTHER), SCHED_OTHER, 1);
        ASSERT_NE(worker_, nullptr);
        EXPECT_FALSE(core::is_worker_thread_ready());
        ASSERT_EQ(worker_->start(), sdk::SDK_RET_OK);
        // start() may return before the new thread has finished its init function, so the suite
        // waits for readiness before a test asks for a message.
        ASSERT_TRUE(eventually(core::is_worker_thread_ready));
    }
    void SetUp() override
    {
        ASSERT_NE(worker_, nullptr);
        std::lock_guard<std::mutex> lk(seen.lock);
        seen.args.clear();
        seen.data.clear();
        seen.calls = 0;
    }

    static core::worker_msg_s *msg(uint32_t type, core::worker_msg_cb_t cb)
    {
        core::worker_msg_s *m = core::work_msg_alloc();
        // EXPECT, because the fatal ASSERT macros need a function that returns void.
        EXPECT_NE(m, nullptr);
        if (m) {
            m->type = type;
            m->cb = cb;
        }
        return m;
    }
    static void send(core::worker_msg_s *m)
    {
        // From here the message is the worker's, which frees it after handling; the sender must
        // not free it.
        ASSERT_EQ(sdk::event_thread::message_send(core::WORKER_THREAD_ID, m), sdk::SDK_RET_OK);
    }
    // Returns once the worker has run every message sent before and
    // returned them all to the slab.
    static void drain(void)
    {
        // Read before the marker is sent: read later, it could already include this marker, and
        // the wait would never end.
        uint32_t before = done;
        send(msg(core::WORKER_MSG_CALL, mark_done));
        ASSERT_TRUE(eventually([before] { return done > before; }));
        // The marker raises done inside its callback, before the handler frees the message, so the
        // slab's count needs a wait of its own.
        ASSERT_TRUE(eventually([] { return core::g_worker_msg_slab->num_in_use() == 0; }));
    }

    static event_thread *worker_;
};

event_thread *WorkerTest::worker_ = nullptr;

TEST_F(WorkerTest, MessagesComeFromTheWorkersSlab)
{
    sdk::lib::slab *slab = core::g_worker_msg_slab;
    ASSERT_NE(slab, nullptr);
    EXPECT_STREQ(slab->name(), "worker-msg");
    EXPECT_EQ(slab->slab_id(), 69u);
    EXPECT_EQ(slab->elem_sz(), 48u);
    EXPECT_EQ(slab->elems_per_block(), 512u);
    // Zero-filled, also after an element has been used and returned.
    core::worker_msg_s *m = core::work_msg_alloc();
    ASSERT_NE(m, nullptr);
    // Dirties the whole element, so that zeros seen in a reused one cannot be left over from its
    // first use.
    memset(m, 0xff, sizeof(*m));
    ASSERT_EQ(slab->free(m), sdk::SDK_RET_OK);
    m = core::work_msg_alloc();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(m->data, m->data + sizeof(m->data)),
              std::vector<uint8_t>(sizeof(m->data), 0));
    EXPECT_EQ(slab->free(m), sdk::SDK_RET_OK);
}

TEST_F(WorkerTest, ACallWithTwoArguments)
{
    int first = 0, second = 0;
    core::worker_msg_s *m = msg(core::WORKER_MSG_CALL, record_args);
    m->args.arg1 = &first;
    m->args.arg2 = &second;
    send(m);
    drain();
    std::lock_guard<std::mutex> lk(seen.lock);
    EXPECT_EQ(seen.calls, 1u);
    EXPECT_EQ(seen.args, (std::vector<void *>{&first, &second}));
}

TEST_F(WorkerTest, ACallSeesTheMessagesInlineBytes)
{
    core::worker_msg_s *m = msg(core::WORKER_MSG_CALL_INLINE, record_data);
    std::vector<uint8_t> bytes(32);
    for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = static_cast<uint8_t>(0xa0 + i);
    }
    memcpy(m->data, bytes.data(), bytes.size());
    send(m);
    drain();
    std::lock_guard<std::mutex> lk(seen.lock);
    EXPECT_EQ(seen.calls, 1u);
    EXPECT_EQ(seen.args, (std::vector<void *>{m->data, nullptr}));
    EXPECT_EQ(seen.data, bytes);
}

TEST_F(WorkerTest, OtherTypesRunNothingAndAreFreed)
{
    // These values take the handler's default branch; drain then proves that their messages went
    // back to the slab.
    for (uint32_t type : {0u, 3u, UINT32_MAX}) {
        send(msg(type, record_args));
    }
    drain();
    std::lock_guard<std::mutex> lk(seen.lock);
    EXPECT_EQ(seen.calls, 0u);
}

// At its start the worker subscribes to the live-migration library's
// events and has the pipeline subscribe, once, to its own.
TEST_F(WorkerTest, ItsStartSubscribesToTheLiveMigrationAndPipelineEvents)
{
    EXPECT_TRUE(sarnet::test::subscribed());
    EXPECT_EQ(pipeline.subscriptions, 1u);
}

TEST_F(WorkerTest, AServiceDownIsReportedAndAServiceUpIsNot)
{
    traced.clear();
    g_trace_cb = trace_keep;
    EXPECT_EQ(sysmgr::test::report_service_status("svc1", true), 1u);
    EXPECT_TRUE(traced.empty());
    // SetUp does not clear down, so this check relies on no earlier test reporting a service as
    // down.
    EXPECT_TRUE(pipeline.down.empty());
    EXPECT_EQ(sysmgr::test::report_service_status("svc1", false), 1u);
    g_trace_cb = nullptr;
    EXPECT_EQ(pipeline.down, std::vector<std::string>{"svc1"});
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].rfind("11 2 [", 0), 0u) << traced[0];
    EXPECT_NE(traced[0].find("worker.cpp:"), std::string::npos) << traced[0];
    EXPECT_NE(traced[0].find("] Rcvd svc svc1 down msg"), std::string::npos) << traced[0];
}

TEST_F(WorkerTest, HeartbeatAfterTenSecondsThenEverySecond)
{
    auto punched = [] {
        timespec ts = worker_->heartbeat_ts();
        return std::make_pair(ts.tv_sec, ts.tv_nsec);
    };
    const auto never = std::make_pair(time_t{0}, long{0});
    // The clock now stands at 9999 ms, one short of the first punch at 10000; the second is due at
    // 11000, which 10999 does not reach. No other test may advance the clock, or these sums fail.
    sdk::event_thread::timer_test::advance_ms(9999);
    EXPECT_EQ(punched(), never);
    sdk::event_thread::timer_test::advance_ms(1);
    auto first = punched();
    EXPECT_NE(first, never);
    sdk::event_thread::timer_test::advance_ms(999);
    EXPECT_EQ(punched(), first);
    sdk::event_thread::timer_test::advance_ms(1);
    EXPECT_NE(punched(), first);
}

}    // namespace
