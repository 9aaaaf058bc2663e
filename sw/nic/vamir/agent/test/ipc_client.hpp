// A requester of the agent's IPC requests on a libev loop of its own.
#pragma once

#include <ev.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "agent/svc/ipc_server.hpp"
#include "ipc/ipc.hpp"

namespace agent_test {

using bytes_t = std::vector<uint8_t>;

class ipc_client {
public:
    static constexpr uint32_t CLIENT_ID = 78;
    static constexpr double TIMEOUT_S = 5.0;

    ipc_client()
    {
        loop_ = ev_loop_new(0);
        EXPECT_EQ(sdk::ipc::ipc_init_ev(CLIENT_ID, loop_), sdk::SDK_RET_OK);
    }
    ~ipc_client()
    {
        sdk::ipc::ipc_exit();
        ev_loop_destroy(loop_);
    }

    // The reply to a request of the ipc thread, asked again while no reply
    // comes (the thread is not attached yet, here or in another process);
    // none when none came within the attempts.
    std::optional<bytes_t> request(uint32_t msg_id, const void *data, size_t len)
    {
        for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
            if (auto reply = request_once(msg_id, data, len)) {
                return reply;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    static constexpr int ATTEMPTS = 250;

    std::optional<bytes_t> request_once(uint32_t msg_id, const void *data, size_t len)
    {
        done_ = false;
        reply_.reset();
        EXPECT_EQ(sdk::ipc::request(core::IPC_SERVER_CLIENT_ID, msg_id, data, len, on_reply,
                                    this, TIMEOUT_S),
                  sdk::SDK_RET_OK);
        ev_timer guard;
        ev_timer_init(&guard, [](struct ev_loop *l, ev_timer *, int) { ev_break(l); },
                      TIMEOUT_S * 2, 0);
        ev_timer_start(loop_, &guard);
        while (!done_ && ev_is_active(&guard)) {
            ev_run(loop_, EVRUN_ONCE);
        }
        ev_timer_stop(loop_, &guard);
        return reply_;
    }

    static void on_reply(sdk::ipc::ipc_msg_ptr reply, const void *cookie)
    {
        auto *self = static_cast<ipc_client *>(const_cast<void *>(cookie));
        self->done_ = true;
        if (reply) {
            const auto *p = static_cast<const uint8_t *>(reply->data());
            self->reply_ = p ? bytes_t(p, p + reply->length()) : bytes_t();
        }
    }

    struct ev_loop *loop_;
    bool done_ = false;
    std::optional<bytes_t> reply_;
};

}    // namespace agent_test
