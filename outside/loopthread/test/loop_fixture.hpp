// An event thread for tests whose messages are jobs: each message is a
// std::function that the thread runs, so a test can do things on the
// thread and wait until they are done.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"
#include "sdk/test/eventually.hpp"

namespace loop_test {

using sdk::event_thread::event_thread;

// Counts what happened, for threads to report and the test to wait on.
class tally {
public:
    void bump(void)
    {
        std::lock_guard<std::mutex> lk(lock_);
        count_++;
        cv_.notify_all();
    }
    // False when the count has not reached `n` within seconds: the test
    // fails instead of hanging.
    bool reaches(uint32_t n)
    {
        std::unique_lock<std::mutex> lk(lock_);
        return cv_.wait_for(lk, std::chrono::seconds(10),
                            [this, n] { return count_ >= n; });
    }
    uint32_t count(void)
    {
        std::lock_guard<std::mutex> lk(lock_);
        return count_;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    uint32_t count_ = 0;
};

using sdk::test::eventually;

using job_t = std::function<void(void)>;

inline void
run_job (void *msg, void *)
{
    (*static_cast<job_t *>(msg))();
}

class LoopTest : public ::testing::Test {
protected:
    static constexpr uint32_t k_thread_id = 43;

    void SetUp() override { callrecord::reset(); }
    void TearDown() override
    {
        if (thr_) {
            thr_->stop();
            thr_->wait();
            sdk::lib::thread::destroy(thr_);
        }
        callrecord::reset();
    }

    event_thread *make(sdk::event_thread::loop_init_func_t init = nullptr,
                       sdk::event_thread::loop_exit_func_t exit = nullptr)
    {
        thr_ = event_thread::factory("worker", k_thread_id,
                                     sdk::lib::THREAD_ROLE_CONTROL, 0, init,
                                     exit, run_job,
                                     sched_get_priority_max(SCHED_OTHER),
                                     SCHED_OTHER, 1);
        return thr_;
    }
    event_thread *started(void)
    {
        make();
        EXPECT_NE(thr_, nullptr);
        EXPECT_EQ(thr_->start(thr_), sdk::SDK_RET_OK);
        return thr_;
    }
    // Runs `job` on the thread and returns when it has run.
    void on_thread(job_t job)
    {
        tally done;
        job_t wrapped = [&] {
            job();
            done.bump();
        };
        ASSERT_EQ(thr_->send(&wrapped), sdk::SDK_RET_OK);
        ASSERT_TRUE(done.reaches(1));
    }

    event_thread *thr_ = nullptr;
};

}    // namespace loop_test
