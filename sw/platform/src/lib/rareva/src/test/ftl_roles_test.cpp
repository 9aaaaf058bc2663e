// The flow-aging device across processes: a secondary process that finds
// the primary's LIF through the state store and drains the shared rings,
// and a restart that restores the LIF from its records.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ftl_fixture.hpp"

namespace devemu_test {
namespace {

// Drives the flow-aging device from several processes that share one card and state store. Each
// child process replaces the inherited manager through new_manager() before it touches a device,
// then reports through its exit status which step failed, with 0 for success. The first test keeps
// primary and secondary in step with two pipes, while the others' restarts run one after the other
// from the state the parent set up.
class FtlRolesTest : public FtlTest {
protected:
    // A new process's device manager on the same card and store.
    void new_manager(void)
    {
        // Releasing instead of resetting keeps the destructor of the inherited manager from
        // running in the child.
        dm_.release();    // the first process's, left to it
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        ftl_role_forget();
    }
};

TEST_F(FtlRolesTest, ASecondaryTakesThePrimarysLifOnceItIsInitialised)
{
    start_manager();
    FtlLif &primary = make_dev();
    // What the primary's programs' information leaves for a secondary.
    std::filesystem::create_directories(dir_.path() + "/gen");
    std::ofstream(dir_.path() + "/gen/mpu_prog_info.json") << R"({"programs": []})";
    // The child writes to ready once it has been refused, and the parent writes to go once it has
    // initialised the LIF. Without both, the order of the two LIF_INIT commands would be left to
    // the scheduler.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    uint32_t lif_id = primary.lif_id();
    pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so the parent's environment keeps its own role.
        setenv("QDX_SYSINIT_ROLE", "1", 1);
        new_manager();
        dm_->SoftInit(&cfg_);
        auto *dev = static_cast<FtlDev *>(dm_->GetDevice("ftl"));
        if (dev == nullptr || !dev->soft() || dev->lif_base() != lif_id) {
            // _exit ends the child without running gtest's reporting or the destructors of objects
            // copied from the parent. Each failing step has its own code, 1 to 6.
            _exit(1);
        }
        dev_ = dev;
        // The primary has not run its own LIF_INIT yet, so the secondary is told to try again.
        if (op(FTL_DEVCMD_OPCODE_LIF_INIT) != FTL_RC_EAGAIN) {
            _exit(2);
        }
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) {
            _exit(3);
        }
        if (op(FTL_DEVCMD_OPCODE_LIF_INIT) != FTL_RC_SUCCESS ||
            lif().qstate_addr_base(FTL_QTYPE_POLLER) == 0) {
            _exit(4);
        }
        auto p = pollers_init();
        if (op(FTL_DEVCMD_OPCODE_LIF_RESET) != FTL_RC_SUCCESS || cmd(p) != FTL_RC_SUCCESS) {
            _exit(5);
        }
        // The scanners post to the ring the two processes share.
        uint64_t q0 = lif().qstate_addr_base(FTL_QTYPE_POLLER);
        // Three entries are posted and up to eight asked for, so the dequeue has to stop at what
        // is there.
        for (uint8_t tag = 1; tag <= 3; tag++) {
            ftl_chip_actor::post(q0, rings_addr(), POLLER_DEPTH, tag);
        }
        pollers_deq_burst_cmd deq = {};
        deq.opcode = FTL_DEVCMD_OPCODE_POLLERS_DEQ_BURST;
        deq.qtype = FTL_QTYPE_POLLER;
        deq.burst_count = 8;
        deq.buf_sz = 8 * 64;
        uint8_t buf[8 * 64] = {};
        // Entries are 64 bytes apart, so buf[0] holds the tag of the first and buf[128] that of
        // the third, which also checks their order.
        if (cmd(deq, buf) != FTL_RC_SUCCESS || cpl_.num_entries != 3 || buf[0] != 1 ||
            buf[128] != 3) {
            _exit(6);
        }
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(op(FTL_DEVCMD_OPCODE_LIF_INIT), FTL_RC_SUCCESS);
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) {
        close(fd);
    }
}

TEST_F(FtlRolesTest, AStatefulStartRestoresTheLifAtHalUpAndARecoveryStartsAfresh)
{
    start_manager();
    make_dev();
    bring_up_pollers();
    uint32_t lif_base = dev_->lif_base();
    uint64_t session = lif().qstate_addr_base(FTL_QTYPE_SCANNER_SESSION);
    // A marker byte inside the scanner session queue state; the restored LIF must find it
    // unchanged at the same address.
    uint8_t kept = 0x5a;
    sdk::lib::pal_mem_wr(session + 200, &kept, 1, 0);
    ftl_devspec spec = dev_->devspec();

    int status = sdk::test::in_child([&] {
        new_manager();
        dm_->PlatformInit(&cfg_);
        // Calls made during PlatformInit are dropped, so the count below covers the restore and
        // the HAL signal.
        api_.calls.clear();
        FtlDevInfo info = {&lif_base, &spec};
        dm_->dev_api = &api_;
        dm_->RestoreDeviceHitless(FTL, &info);
        auto *dev = static_cast<FtlDev *>(dm_->GetDevice("ftl"));
        if (dev == nullptr) {
            return 1;
        }
        FtlLif &l = *dev->LifFind(0);
        // After the restore the LIF waits for the HAL, with its pollers counted as not initialised
        // although the parent had brought them up.
        if (l.lif_pstate()->pollers_init_done != 0 || l.state() != FTL_LIF_ST_WAIT_HAL) {
            return 2;
        }
        DeviceManager::hal_signal(true);
        // HAL up creates the LIF once more with the device API, yet the session queue state keeps
        // its old address.
        if (l.state() != FTL_LIF_ST_PRE_INIT || api_.count("lif_create") != 1 ||
            l.qstate_addr_base(FTL_QTYPE_SCANNER_SESSION) != session) {
            return 3;
        }
        uint8_t byte = 0;
        sdk::lib::pal_mem_rd(session + 200, &byte, 1, 0);
        return byte == kept ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << "the queue states stay where and as they were";

    status = sdk::test::in_child([&] {
        new_manager();
        dm_->PlatformInit(&cfg_);
        api_.calls.clear();
        FtlDevInfo info = {&lif_base, &spec};
        dm_->dev_api = &api_;
        dm_->RestoreDeviceGraceful(FTL, &info);
        auto *dev = static_cast<FtlDev *>(dm_->GetDevice("ftl"));
        if (dev == nullptr) {
            return 1;
        }
        FtlLif &l = *dev->LifFind(0);
        // The same signal that made the hitless restore create its LIF leads to no create call
        // here.
        DeviceManager::hal_signal(true);
        // A fresh record: the LIF waits for its LIF_INIT.
        return l.lif_pstate()->init_done == 0 && api_.count("lif_create") == 0 ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

}    // namespace
}    // namespace devemu_test
