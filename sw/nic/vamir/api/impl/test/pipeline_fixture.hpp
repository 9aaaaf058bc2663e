// Pipeline bring-up on a cleared simulated card with a scratch copy of the
// build's configuration directory. Every start runs in a process of its
// own: the role, the API state and the memory partition are the process's.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "chipprog/pipeline_readings.hpp"
#include "chipsim/chipsim.hpp"
#include "qdx/trace_cb.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"
#include "sdk/test/sim_conf.hpp"

namespace pipeline_test {

// A message of the pipeline trace hook.
struct impl_trace_s {
    uint32_t mod_id;
    sdk::types::trace_level_e level;
    std::string text;
};

inline std::vector<impl_trace_s> &
impl_traces (void)
{
    static std::vector<impl_trace_s> traces;
    return traces;
}

// Kept under a lock, as the tables log from the threads that read them too;
// read impl_traces() once those threads are done.
inline int
impl_trace_keep (uint32_t mod_id, sdk::types::trace_level_e level, const char *fmt, ...)
{
    static std::mutex lock;
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(lock);
    impl_traces().push_back({mod_id, level, buf});
    return 0;
}

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conf_ = std::make_unique<sdk::test::temp_dir>("pipeline-conf");
        // A real copy: the links of the build's directory are followed.
        sdk::test::copy_conf_for_simulation(CONF_DIR, conf_->path());
        setenv("CONFIG_PATH", conf_->path().c_str(), 1);
        unsetenv("QDX_SYSINIT_ROLE");
        std::string err;
        ASSERT_NE(cardsim::card::instance(), nullptr);
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        chipsim::reset();
        chipprog::chip_state_clear();
    }
    void TearDown() override
    {
        unsetenv("CONFIG_PATH");
        unsetenv("QDX_SYSINIT_ROLE");
    }

    // Runs fn in a child process, with the messages of both trace hooks
    // kept; the test fails when fn fails a check or the child does not exit.
    template <typename Fn>
    void in_own_process(Fn fn)
    {
        int status = sdk::test::in_child([&] {
            sdk::test::trace_capture sdk_traces;
            impl_traces().clear();
            g_trace_cb = impl_trace_keep;
            fn();
            fflush(stdout);
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(status, 0) << (status < 0 ? "the child did not exit" : "a check failed");
    }

    std::string conf_dir(void) const { return conf_->path(); }

private:
    std::unique_ptr<sdk::test::temp_dir> conf_;
};

}    // namespace pipeline_test
