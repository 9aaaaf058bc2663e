// The pipeline's IPC broadcasts of some ids, as a subscriber on its own
// libev loop receives them.
#pragma once

#include <gtest/gtest.h>
#include <ev.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "ipc/ipc.hpp"
#include "sdk/test/support.hpp"

namespace ipc_test {

// Sets up IPC on a private loop and subscribes keep() to each id. Broadcasts are delivered only
// while take() runs that loop, and keep() copies them into events_ for take() to hand over.
class ipc_events {
public:
    static constexpr uint32_t TEST_CLIENT = 77;

    explicit ipc_events(std::initializer_list<uint32_t> ids)
    {
        // Has to come before ipc_init_ev for the IPC set-up to find this object's own directory.
        setenv("ZOVIPC_RUN_DIR", run_dir_.path().c_str(), 1);
        loop_ = ev_loop_new(0);
        EXPECT_EQ(sdk::ipc::ipc_init_ev(TEST_CLIENT, loop_), sdk::SDK_RET_OK);
        for (uint32_t id : ids) {
            EXPECT_EQ(sdk::ipc::subscribe(id, keep, this), sdk::SDK_RET_OK);
        }
    }
    ~ipc_events()
    {
        // IPC was set up on loop_, so it is shut down before the loop is destroyed.
        sdk::ipc::ipc_exit();
        ev_loop_destroy(loop_);
    }

    struct event_s {
        uint32_t msg_id;
        std::vector<uint8_t> payload;
    };
    // What has arrived since the last call.
    std::vector<event_s> take(void)
    {
        // Each pass handles only what is ready and does not wait; several passes let a delivery
        // that needs more than one step finish.
        for (int i = 0; i < 10; i++) {
            ev_run(loop_, EVRUN_NOWAIT);
        }
        return std::move(events_);
    }

private:
    static void keep(sdk::ipc::ipc_msg_ptr msg, const void *ctx)
    {
        auto *self = static_cast<ipc_events *>(const_cast<void *>(ctx));
        const auto *data = static_cast<const uint8_t *>(msg->data());
        self->events_.push_back({msg->code(), {data, data + msg->length()}});
    }

    sdk::test::temp_dir run_dir_{"zovipc-run"};
    struct ev_loop *loop_;
    std::vector<event_s> events_;
};

}    // namespace ipc_test
