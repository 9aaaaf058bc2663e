// A service's stage handlers, reached over IPC from another client.
#include <ev.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "sdk/test/support.hpp"
#include "upgrade/upg_ev.hpp"

namespace {

namespace upg = sdk::upg;

constexpr uint32_t SERVICE_ID = 2;
constexpr uint32_t MANAGER_ID = 9;

// Atomic because the handler writes it on the service's thread while the test reads it on its own.
std::atomic<uint32_t> g_backup_mode{0};

// Succeeds only for mode 1, so a test picks the handler's result through the mode it sends.
sdk::sdk_ret_t
backup (upg::upg_ev_params_t *ev)
{
    g_backup_mode = ev->mode;
    return ev->mode == 1 ? sdk::SDK_RET_OK : sdk::SDK_RET_ERR;
}

// The service on a loop of its own thread, until the test ends.
class service_thread {
public:
    service_thread()
    {
        // Started in the constructor body, when all members are already initialised, since the
        // thread uses them at once.
        thread_ = std::thread([this] {
            loop_ = ev_loop_new(0);
            // An async watcher is libev's way to wake a loop from another thread. It is started
            // before ready_ is set, so the destructor's send finds it active.
            ev_async_init(&stop_, [](struct ev_loop *l, ev_async *, int) { ev_break(l); });
            ev_async_start(loop_, &stop_);
            upg::upg_ev_hdlr_t reg = {};
            reg.svc_name = "pciemgr";
            reg.svc_ipc_id = SERVICE_ID;
            reg.handlers[upg::UPG_STAGE_BACKUP] = backup;
            result_ = sdk::ipc::ipc_init_ev(SERVICE_ID, loop_) == sdk::SDK_RET_OK
                          ? upg::upg_ev_hdlr_register(reg)
                          : sdk::SDK_RET_ERR;
            // Set last: the constructor spins on this flag, and seeing it true also makes loop_
            // and result_ visible to the test's thread.
            ready_ = true;
            ev_run(loop_, 0);
            // Runs on the thread that set up the client, and before the loop it was given is
            // destroyed.
            sdk::ipc::ipc_exit();
            ev_loop_destroy(loop_);
        });
        while (!ready_) {
            std::this_thread::yield();
        }
    }
    ~service_thread()
    {
        ev_async_send(loop_, &stop_);
        thread_.join();
    }
    sdk::sdk_ret_t result(void) const { return result_; }

private:
    std::thread thread_;
    struct ev_loop *loop_ = nullptr;
    ev_async stop_;
    std::atomic<bool> ready_{false};
    sdk::sdk_ret_t result_ = sdk::SDK_RET_ERR;
};

// came says that the callback ran; empty stays true when it ran with no reply or with a payload
// that is not four bytes.
struct reply_s {
    bool came = false;
    bool empty = true;
    uint32_t result = 0;
};

void
keep_reply (sdk::ipc::ipc_msg_ptr reply, const void *cookie)
{
    auto *r = static_cast<reply_s *>(const_cast<void *>(cookie));
    r->came = true;
    if (reply && reply->length() == sizeof(uint32_t)) {
        r->empty = false;
        memcpy(&r->result, reply->data(), sizeof(r->result));
    }
    // Ends the ev_run in deliver, which would otherwise keep waiting.
    ev_break(EV_DEFAULT, EVBREAK_ALL);
}

// Makes the asynchronous request look like a call: it sends, then runs the default loop until
// keep_reply stops it. The reply can be a local because this function does not return before then.
reply_s
deliver (uint32_t id, uint8_t kind, uint32_t mode)
{
    upg::upg_ev_params_t ev = {};
    ev.id = id;
    ev.kind = kind;
    ev.mode = mode;
    reply_s reply;
    EXPECT_EQ(upg::test::send_stage_event(SERVICE_ID, ev, keep_reply, &reply, 2.0),
              sdk::SDK_RET_OK);
    ev_run(EV_DEFAULT, 0);
    return reply;
}

class StageHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZOVIPC_RUN_DIR", (scratch_.path() + "/run").c_str(), 1);
        ASSERT_EQ(sdk::ipc::ipc_init_ev_default(MANAGER_ID), sdk::SDK_RET_OK);
    }
    void TearDown() override
    {
        sdk::ipc::ipc_exit();
        upg::test::reset();
        unsetenv("ZOVIPC_RUN_DIR");
    }
    sdk::test::temp_dir scratch_{"stagehooks"};
};

TEST_F(StageHooksTest, EachStageReachesItsHandlerAndAnswersItsResult)
{
    service_thread service;
    ASSERT_EQ(service.result(), sdk::SDK_RET_OK);
    const upg::upg_ev_hdlr_t *reg = upg::test::registration("pciemgr");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->svc_ipc_id, SERVICE_ID);

    reply_s r = deliver(upg::UPG_STAGE_BACKUP, 1, 1);
    ASSERT_TRUE(r.came && !r.empty);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(g_backup_mode, 1u);
    // Mode 0 makes the handler fail, and its error code must come back as the payload.
    r = deliver(upg::UPG_STAGE_BACKUP, 1, 0);
    EXPECT_EQ(r.result, static_cast<uint32_t>(sdk::SDK_RET_ERR));
    // A stage without a handler is answered 0.
    r = deliver(upg::UPG_STAGE_SYNC, 1, 0);
    EXPECT_EQ(r.result, 0u);
    EXPECT_FALSE(r.empty);
}

TEST_F(StageHooksTest, AServiceNameIsRegisteredOnce)
{
    service_thread service;
    upg::upg_ev_hdlr_t again = {};
    again.svc_name = "pciemgr";
    // A different client id does not help: the name alone decides.
    again.svc_ipc_id = MANAGER_ID;
    EXPECT_NE(upg::upg_ev_hdlr_register(again), sdk::SDK_RET_OK);
}

}    // namespace
