// The fixture of the IPC tests: a private run directory for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "callrecord/callrecord.hpp"
#include "ipc/ipc.hpp"
#include "loop_thread.hpp"
#include "sdk/test/support.hpp"

namespace ipc_test {

class IpcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char *given = getenv("ZOVIPC_RUN_DIR")) {
            given_run_dir_ = given;
        }
        run_dir_ = scratch_.path() + "/run";
        setenv("ZOVIPC_RUN_DIR", run_dir_.c_str(), 1);
    }
    // The test program's own run directory again, when it was given one.
    void TearDown() override
    {
        if (given_run_dir_) {
            setenv("ZOVIPC_RUN_DIR", given_run_dir_->c_str(), 1);
        } else {
            unsetenv("ZOVIPC_RUN_DIR");
        }
        callrecord::reset();
    }
    static void subscribe(loop_thread &t, uint32_t id, inbox *box)
    {
        ASSERT_EQ(t.run([&] { return sdk::ipc::subscribe(id, inbox::file, box); }),
                  sdk::SDK_RET_OK);
    }

    sdk::test::temp_dir scratch_{"ipc"};
    std::string run_dir_;
    std::optional<std::string> given_run_dir_;
};

}    // namespace ipc_test
