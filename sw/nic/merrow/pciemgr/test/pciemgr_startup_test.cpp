// The pciemgr thread's start and the wait for it, as the skeleton spawns
// it; the start-up report is the process's own, so each case has one.
#include <gtest/gtest.h>

#include <cstring>

#include "pciemgr/pciemgr_thread.hpp"
#include "qdx/qdx_state_base.hpp"
#include "qdx/threads.hpp"
#include "sdk/lib/syslog_sink.hpp"
#include "sdk/lib/thread/thread.hpp"
#include "sdk/test/support.hpp"

namespace pm = qdxpciemgr::pciemgrapi;

namespace {

TEST(PciemgrStartup, SpawnReturnsOnceTheServerHasStarted)
{
    int status = sdk::test::in_child([] {
        utils::syslog_sink::set_writer([](const std::string &, int, const std::string &) {});
        core::qdx_state_base::platform_type_ = sdk::platform::PLATFORM_TYPE_SIM;
        setenv("CONFIG_PATH", CONF_DIR, 1);
        // As root the server's thread would really get FIFO priority.
        setenv("PCIE_FIFOPRI", "0", 1);
        core::service_entries_register({.pciemgr = pm::pciemgr_thread_entries()});
        if (core::spawn_pciemgr_thread(nullptr) != sdk::SDK_RET_OK) {
            return 1;
        }
        sdk::lib::thread *thr = sdk::lib::thread::find(core::THREAD_ID_PCIEMGR);
        char name[16] = {};
        if (thr == nullptr || pthread_getname_np(thr->pthread_id(), name, sizeof(name)) != 0 ||
            strcmp(name, "pciemgr") != 0) {
            return 2;
        }
        // The thread stays in the server's loop; the process goes on.
        return thr->is_running() && pm::g_pciemgr_logger != nullptr ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
}

TEST(PciemgrStartup, ASecondReportEndsTheProcess)
{
    int status = sdk::test::in_child([] {
        pm::pciemgr_started();
        pm::pciemgr_wait_for_startup();
        pm::pciemgr_started();
        return 0;
    });
    EXPECT_NE(status, 0);
}

}    // namespace
