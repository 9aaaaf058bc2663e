// The device manager's thread run as the agent runs it, on the bundled
// configuration: one process per case, since the role, the start-up mode
// and the manager are the process's own.
#include <ev.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "api/qdx_state.hpp"
#include "api/upg.hpp"
#include "chipprog/fresh_chip.hpp"
#include "ipc/event_ids.hpp"
#include "ipc/ipc.hpp"
#include "qdx/threads.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/ftl_dev_info.hpp"
#include "rareva/rareva_thread.hpp"
#include "sdk/lib/syslog_sink.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/event_thread/test_clock.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/lib/thread/thread.hpp"
#include "sdk/test/eventually.hpp"
#include "sdk/test/support.hpp"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t TEST_CLIENT_ID = 200;
constexpr uint32_t CHILD_CLIENT_ID = 201;

// The device manager's lines, kept.
struct syslog_lines {
    syslog_lines()
    {
        utils::syslog_sink::set_writer([this](const std::string &, int, const std::string &text) {
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(text);
        });
    }
    bool has(const std::string &part)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto &line : lines) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

using sdk::test::eventually;

// Asks the thread for the flow-aging information from a client of this
// process's own; the reply's bytes, empty when none came.
std::string
ask_ftl_info (uint32_t client_id)
{
    struct ev_loop *loop = ev_loop_new(0);
    sdk::ipc::ipc_init_ev(client_id, loop);
    struct box_s {
        bool done = false;
        std::string reply;
    } box;
    auto on_reply = [](sdk::ipc::ipc_msg_ptr reply, const void *cookie) {
        auto *b = static_cast<box_s *>(const_cast<void *>(cookie));
        if (reply) {
            b->reply.assign(static_cast<const char *>(reply->data()), reply->length());
        }
        b->done = true;
    };
    sdk::ipc::request(core::THREAD_ID_RAREVA, sdk::ipc::MSG_ID_FTL_DEV_INFO, nullptr, 0, on_reply,
                      &box, 5.0);
    // The reply, or none once the request's 5 s are out: the wait ends
    // either way.
    eventually(
        [&] {
            ev_run(loop, EVRUN_NOWAIT);
            return box.done;
        },
        10s);
    sdk::ipc::ipc_exit();
    ev_loop_destroy(loop);
    return box.reply;
}

bool
is_retry_answer (const std::string &reply)
{
    rareva::ftl_dev_info_rsp_s want = {};
    want.rsp_code = rareva::FTL_DEV_INFO_RETRY;
    return reply.size() == sizeof(want) && memcmp(reply.data(), &want, sizeof(want)) == 0;
}

class RarevaThreadRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZOVIPC_RUN_DIR", (dir_.path() + "/ipc").c_str(), 1);
        setenv("SHMSTORE_DIR", dir_.path().c_str(), 1);
        // The manager writes below its configuration directory: a copy.
        std::filesystem::copy(CONF_DIR, conf_dir(), std::filesystem::copy_options::recursive);
        unsetenv("QDX_SYSINIT_ROLE");
        unsetenv("QDX_UPG_INIT_MODE");
    }
    void TearDown() override { sdk::lib::runenv::catalog_db = nullptr; }

    // The state as the API core leaves it on a simulated 8 GiB board.
    void state_init(uint32_t asic_type = sdk::lib::CATALOG_ASIC_TYPE_HALDE)
    {
        catalog_.memory_size = 8;
        catalog_.asics[0].type = asic_type;
        catalog_.board_type = "Sim Board";
        state_.cfg_path_ = conf_dir() + "/";
        state_.catalog_ = &catalog_;
        // The run environment's feature queries (HII at HAL up) read the
        // same board.
        sdk::lib::runenv::catalog_db = &catalog_;
        state_.set_pipeline("vamir");
        core::qdx_state_base::platform_type_ = sdk::platform::PLATFORM_TYPE_SIM;
    }

    // The thread as the skeleton starts it; false when it never got ready.
    bool spawn(void)
    {
        // The DMA programs' tables, as the pipeline's bring-up leaves them.
        p4pd_cfg_t rx = {"vamir/rxdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                         CONF_DIR};
        p4pd_cfg_t tx = {"vamir/txdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                         CONF_DIR};
        if (!chipprog::fresh_chip(CONF_DIR).empty() || p4pluspd_rxdma_init(&rx) != P4PD_SUCCESS ||
            p4pluspd_txdma_init(&tx) != P4PD_SUCCESS) {
            return false;
        }
        sdk::event_thread::timer_test::use_test_clock();
        core::service_entries_register({.rareva = rareva::rarevaapi::rareva_thread_entries()});
        core::spawn_rareva_thread(&state_);
        return eventually(core::is_rareva_ready);
    }

    std::string conf_dir(void) const { return dir_.path() + "/conf"; }

    sdk::test::temp_dir dir_{"rareva_thread"};
    sdk::lib::catalog catalog_{};
    api::qdx_state state_;
    syslog_lines log_;
};

// The other process's side: it waits for the thread to listen, asks, and
// reports its result back (0 for the retry answer).
int
ftl_info_from_another_process (int ready_fd, int result_fd)
{
    char byte;
    if (read(ready_fd, &byte, 1) != 1) {
        return 10;
    }
    byte = is_retry_answer(ask_ftl_info(CHILD_CLIENT_ID)) ? 0 : 11;
    return write(result_fd, &byte, 1) == 1 ? 0 : 12;
}

TEST_F(RarevaThreadRun, PrimaryStartsFromTheBundledProfilesAndComesUpOnEvent49)
{
    int ready[2], result[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(result), 0);
    // Forked before any thread of this case runs.
    pid_t asker = fork();
    if (asker == 0) {
        // Only the ends it uses, so that it sees the end of the pipe when
        // the thread's side gives up.
        close(ready[1]);
        close(result[0]);
        _exit(ftl_info_from_another_process(ready[0], result[1]));
    }
    int status = sdk::test::in_child([&] {
        // The chip's coming up starts the device manager's workers: the
        // skeleton's teardown ends the thread, and the manager joins them.
        struct ends_threads {
            ~ends_threads() { core::teardown(); }
        } ends;
        state_init();
        if (!spawn()) {
            return 1;
        }
        if (!log_.has("DeviceManager Init Done") ||
            !log_.has("Device json - Platform: " + conf_dir() +
                      "//vamir/halde/platform_device.json") ||
            !log_.has("Creating uplink: id: 1090584576 port_no: 285278208") ||
            !log_.has("ftl: dev_pstate created with version: 1") ||
            !log_.has("lif_pstate created with version: 1")) {
            return 2;
        }
        if (rareva::rareva_init_done()) {
            return 3;
        }
        sdk::ipc::broadcast(sdk::ipc::EVENT_ID_ASIC_INIT_DONE, nullptr, 0);
        if (!eventually(rareva::rareva_init_done)) {
            return 4;
        }
        // The heartbeat: first after 10 s, then every second.
        sdk::lib::thread *thr = sdk::lib::thread::find(core::THREAD_ID_RAREVA);
        timespec before = thr->heartbeat_ts();
        sdk::event_thread::timer_test::advance_ms(9999);
        if (thr->heartbeat_ts().tv_nsec != before.tv_nsec) {
            return 5;
        }
        sdk::event_thread::timer_test::advance_ms(1);
        timespec first = thr->heartbeat_ts();
        if (first.tv_sec == before.tv_sec && first.tv_nsec == before.tv_nsec) {
            return 6;
        }
        if (!is_retry_answer(ask_ftl_info(TEST_CLIENT_ID))) {
            return 7;
        }
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1 || read(result[0], &byte, 1) != 1) {
            return 8;
        }
        return byte == 0 ? 0 : 20 + byte;
    });
    EXPECT_EQ(status, 0);
    // An asker still waiting for the thread reads the end of the pipe.
    for (int fd : {ready[0], ready[1], result[0], result[1]}) {
        close(fd);
    }
    int asked = 0;
    ASSERT_EQ(waitpid(asker, &asked, 0), asker);
    EXPECT_TRUE(WIFEXITED(asked) && WEXITSTATUS(asked) == 0) << asked;
}

// Host profiles that come by message: none at start-up, the agent's own
// on every event 50, and one the manager cannot read leaves the thread
// running.
TEST_F(RarevaThreadRun, HostProfileByMessageReloadsOnEvent50)
{
    int status = sdk::test::in_child([&] {
        state_init();
        state_.set_host_profiles_by_msg(true);
        if (!spawn()) {
            return 1;
        }
        if (!log_.has("Loading Platform device Config") ||
            log_.has("Loading Host device Config")) {
            return 2;
        }
        uint32_t update[3] = {sdk::ipc::EVENT_ID_HOST_DEV_PROFILE_UPD, 0, 7};
        sdk::ipc::broadcast(sdk::ipc::EVENT_ID_HOST_DEV_PROFILE_UPD, update, sizeof(update));
        if (!eventually([&] { return log_.has("Loading Host device Config Done"); })) {
            return 3;
        }
        std::ofstream(conf_dir() + "/vamir/halde/device.json") << "{ not json";
        testing::internal::CaptureStdout();
        sdk::ipc::broadcast(sdk::ipc::EVENT_ID_HOST_DEV_PROFILE_UPD, update, sizeof(update));
        // The thread still answers, after its line on the profile.
        bool answers = is_retry_answer(ask_ftl_info(TEST_CLIENT_ID));
        std::string out = testing::internal::GetCapturedStdout();
        if (out.find("/vamir/halde/device.json not loaded") == std::string::npos) {
            return 4;
        }
        return answers ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
}

// A queue configuration update reaches the devices, whose first failure
// is the answer.
TEST_F(RarevaThreadRun, QueueConfigUpdateAsksTheDevices)
{
    int status = sdk::test::in_child([&] {
        if (rareva::rareva_queue_config_update()) {
            return 1;    // no manager yet
        }
        state_init();
        if (!spawn()) {
            return 2;
        }
        sdk::sdk_ret_t answer = sdk::SDK_RET_OK;
        std::vector<UpgradeEvent> asked;
        DeviceManager::SubscribeHitlessUpg([&](UpgradeEvent event) {
            asked.push_back(event);
            return answer;
        });
        bool ok = rareva::rareva_queue_config_update();
        answer = sdk::SDK_RET_ERR;
        bool failed = !rareva::rareva_queue_config_update();
        return ok && failed && asked == std::vector<UpgradeEvent>(2, UPG_EVENT_QUEUE_CONFIG) ? 0
                                                                                            : 3;
    });
    EXPECT_EQ(status, 0);
}

// Suspending the thread for an upgrade saves the devices' state once into
// the store the next instance reads.
TEST_F(RarevaThreadRun, SuspendSyncsTheDevicesOnce)
{
    int status = sdk::test::in_child([&] {
        state_init();
        if (!spawn()) {
            return 1;
        }
        if (api::target_shmstore(api::QDX_SHMSTORE_ID_DEVMGR) == nullptr) {
            return 2;
        }
        std::atomic<int> syncs{0};
        DeviceManager::SubscribeHitlessUpg([&](UpgradeEvent event) {
            syncs += event == UPG_EVENT_SYNC;
            return sdk::SDK_RET_OK;
        });
        sdk::lib::thread *thread = sdk::lib::thread::find(core::THREAD_ID_RAREVA);
        if (thread == nullptr || thread->suspend() != sdk::SDK_RET_OK) {
            return 3;
        }
        if (!eventually([&] { return syncs.load() == 1; })) {
            return 4;
        }
        return log_.has("upgrade pstate sync handler started") ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
}

// Several SIGUSR2 between two ticks toggle the debug lines once.
TEST_F(RarevaThreadRun, TwoSigusr2BeforeATickToggleOnce)
{
    int status = sdk::test::in_child([&] {
        setenv("RAREVA_LOG_LEVEL", "info", 1);
        state_init();
        if (!spawn()) {
            return 1;
        }
        sdk::event_thread::timer_test::advance_ms(10000);
        raise(SIGUSR2);
        raise(SIGUSR2);
        testing::internal::CaptureStdout();
        sdk::event_thread::timer_test::advance_ms(1000);
        sdk::event_thread::timer_test::advance_ms(1000);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        size_t first = out.find("SIGUSR2 received\n");
        if (first == std::string::npos || out.find("SIGUSR2 received", first + 1) != out.npos) {
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(RarevaThreadRun, StartPathByInitMode)
{
    const struct {
        const char *mode;
        const char *done_line;
    } cases[] = {
        {"1", "DeviceManager Graceful Init Done"},
        {"4", "DeviceManager Graceful Init Done"},
        {"2", "DeviceManager Hitless Init Done"},
        {"3", "DeviceManager Hitless Init Done"},
        {"0", "DeviceManager Init Done"},
    };
    for (const auto &c : cases) {
        int status = sdk::test::in_child([&] {
            setenv("QDX_UPG_INIT_MODE", c.mode, 1);
            state_init();
            if (!spawn()) {
                return 1;
            }
            return log_.has(c.done_line) ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << "mode " << c.mode;
    }
}

// A manager that cannot be built ends the process with a message and a
// status a supervisor sees, instead of an exception through the loop.
TEST_F(RarevaThreadRun, StartFailureEndsTheProcessWithStatusOne)
{
    int status = sdk::test::in_child([&] {
        state_init(3);    // an ASIC type the manager does not know
        testing::internal::CaptureStderr();
        spawn();
        return 0;
    });
    EXPECT_EQ(status, 1);
}

TEST_F(RarevaThreadRun, SecondaryRunsOnlyTheHeartbeat)
{
    int status = sdk::test::in_child([&] {
        setenv("QDX_SYSINIT_ROLE", "1", 1);
        // The flow-aging device's secondary form waits for a primary's
        // device (the device manager's own tests run that); here the
        // secondary runs without it.
        setenv("SYSINIT_SECONDARY_DEVICES", "nvme", 1);
        // What the primary leaves: its store and its programs' information.
        std::filesystem::create_directories(conf_dir() + "/gen");
        std::ofstream(conf_dir() + "/gen/mpu_prog_info.json") << R"({"programs": []})";
        if (api::backup_shmstore(api::QDX_SHMSTORE_ID_DEVMGR) == nullptr) {
            return 1;
        }
        state_init();
        if (!spawn()) {
            return 2;
        }
        if (!log_.has("DeviceManager SoftInit Done")) {
            return 3;
        }
        // Nobody listens for requests or events there. Were the thread a
        // client, the request would reach it after the event, on its loop,
        // and the answer (or its lack) would come after the event's
        // handler had run.
        sdk::ipc::broadcast(sdk::ipc::EVENT_ID_ASIC_INIT_DONE, nullptr, 0);
        if (!ask_ftl_info(TEST_CLIENT_ID).empty()) {
            return 4;
        }
        if (rareva::rareva_init_done()) {
            return 5;
        }
        sdk::lib::thread *thr = sdk::lib::thread::find(core::THREAD_ID_RAREVA);
        timespec before = thr->heartbeat_ts();
        sdk::event_thread::timer_test::advance_ms(10000);
        timespec after = thr->heartbeat_ts();
        return after.tv_sec != before.tv_sec || after.tv_nsec != before.tv_nsec ? 0 : 6;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(RarevaThreadRun, SecondaryWithoutThePrimarysStoreGivesUp)
{
    int status = sdk::test::in_child([&] {
        setenv("QDX_SYSINIT_ROLE", "1", 1);
        state_init();
        testing::internal::CaptureStderr();
        spawn();
        return 0;
    });
    EXPECT_EQ(status, 1);
}

}    // namespace
