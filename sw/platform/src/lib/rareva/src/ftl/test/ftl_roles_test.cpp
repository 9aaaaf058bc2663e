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

using sdk::test::unpacked;

// Plays a second process, or the same one after a restart, by forking and giving the child its own
// manager over the card and store that the parent set up. Children report through their exit
// status, where 0 is success and each other number names the step that failed, since a failed
// expectation in a child would not reach the parent's result. In the secondary test two pipes fix
// the order of steps between the processes. The last test needs no child: it converts records
// between two stores directly.
class FtlRolesTest : public FtlTest {
protected:
    // A new process's device manager on the same card and store.
    void new_manager(void)
    {
        // release() gives up the pointer without running the destructor, so the child does not
        // tear down what the first process still uses.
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
    // The primary's timeouts, which the secondary reads rather than resets.
    lif_setattr_cmd tmo = {};
    tmo.opcode = FTL_DEVCMD_OPCODE_LIF_SETATTR;
    tmo.attr = FTL_LIF_ATTR_NORMAL_AGE_TMO;
    // 600 s becomes 71525 ticks and reads back as 599. A record reset to the 300 s default would
    // read 299, so the child can tell the two apart.
    tmo.normal_tmo = {600, 900};
    ASSERT_EQ(cmd(tmo), FTL_RC_SUCCESS);
    // ready tells the parent that the child has seen the LIF uninitialised; go tells the child
    // that the parent has initialised it.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    uint32_t lif_id = primary.lif_id();
    pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so the role changes in the child alone and the parent stays the
        // primary.
        setenv("QDX_SYSINIT_ROLE", "1", 1);
        new_manager();
        dm_->SoftInit(&cfg_);
        auto *dev = static_cast<FtlDev *>(dm_->GetDevice("ftl"));
        if (dev == nullptr || !dev->soft() || dev->lif_base() != lif_id) {
            // _exit leaves without the exit handlers and buffered output inherited from the
            // parent, which would otherwise run or appear twice.
            _exit(1);
        }
        // The fixture's helpers now act on the secondary's device instead of the inherited one.
        dev_ = dev;
        // The primary has not run its own LIF_INIT yet, so the secondary is told to try again.
        if (op(FTL_DEVCMD_OPCODE_LIF_INIT) != FTL_RC_EAGAIN) {
            _exit(2);
        }
        lif_getattr_cmd get = {};
        get.opcode = FTL_DEVCMD_OPCODE_LIF_GETATTR;
        get.attr = FTL_LIF_ATTR_NORMAL_AGE_TMO;
        qdx_ftl_flow_age_timeout_s seen = {};
        if (cmd(get, &seen) != FTL_RC_SUCCESS || seen.session_stateless_tmo != 599) {
            _exit(7);
        }
        char byte = 1;
        // The child blocks here until the parent's LIF_INIT is done; without the wait the next
        // attempt could still get EAGAIN.
        if (::write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) {
            _exit(3);
        }
        if (op(FTL_DEVCMD_OPCODE_LIF_INIT) != FTL_RC_SUCCESS ||
            lif().qstate_addr_base(FTL_QTYPE_POLLER) == 0) {
            _exit(4);
        }
        auto p = pollers_init();
        // The operands run left to right, so the reset comes before the pollers are set up again.
        if (op(FTL_DEVCMD_OPCODE_LIF_RESET) != FTL_RC_SUCCESS || cmd(p) != FTL_RC_SUCCESS) {
            _exit(5);
        }
        // The scanners post to the ring the two processes share.
        uint64_t q0 = lif().qstate_addr_base(FTL_QTYPE_POLLER);
        for (uint8_t tag = 1; tag <= 3; tag++) {
            ftl_chip_actor::post(q0, rings_addr(), POLLER_DEPTH, tag);
        }
        pollers_deq_burst_cmd deq = {};
        deq.opcode = FTL_DEVCMD_OPCODE_POLLERS_DEQ_BURST;
        deq.qtype = FTL_QTYPE_POLLER;
        deq.burst_count = 8;
        deq.buf_sz = 8 * 64;
        uint8_t buf[8 * 64] = {};
        // The burst allows eight entries but gets the three that were posted. Entries are 64
        // bytes, so buf[0] is the first one's tag and buf[128] the third's.
        if (cmd(deq, buf) != FTL_RC_SUCCESS || cpl_.num_entries != 3 || buf[0] != 1 ||
            buf[128] != 3) {
            _exit(6);
        }
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    // An expectation rather than an assertion: on failure the test still goes on to release the
    // child and collect it.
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
    uint8_t kept = 0x5a;
    // A mark in the first scanner's state. Setting the queue states up afresh would lose it, so
    // finding it later shows they were left alone.
    sdk::lib::pal_mem_wr(session + 200, &kept, 1, 0);
    ftl_devspec spec = dev_->devspec();

    int status = sdk::test::in_child([&] {
        new_manager();
        dm_->PlatformInit(&cfg_);
        // Drops the calls recorded so far, so the count below covers the restore alone.
        api_.calls.clear();
        FtlDevInfo info = {&lif_base, &spec};
        dm_->dev_api = &api_;
        dm_->RestoreDeviceHitless(FTL, &info);
        auto *dev = static_cast<FtlDev *>(dm_->GetDevice("ftl"));
        if (dev == nullptr) {
            return 1;
        }
        FtlLif &l = *dev->LifFind(0);
        // The pollers were up before the restart, yet the restored record has them as not set up,
        // and nothing goes further until the HAL is up.
        if (l.lif_pstate()->pollers_init_done != 0 || l.state() != FTL_LIF_ST_WAIT_HAL) {
            return 2;
        }
        DeviceManager::hal_signal(true);
        // The HAL's signal alone creates the LIF, once and without a LIF_INIT, over the queue
        // states it had before.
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
        // The same saved information as above, but this path does not take up the old LIF, even
        // once the HAL is up.
        dm_->RestoreDeviceGraceful(FTL, &info);
        auto *dev = static_cast<FtlDev *>(dm_->GetDevice("ftl"));
        if (dev == nullptr) {
            return 1;
        }
        FtlLif &l = *dev->LifFind(0);
        DeviceManager::hal_signal(true);
        // A fresh record: the LIF waits for its LIF_INIT.
        return l.lif_pstate()->init_done == 0 && api_.count("lif_create") == 0 ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

// The scanners and pollers would run on whatever queue states the record
// names: a record naming another queue's is refused, and the LIF waits for
// its LIF_INIT as a new one does.
TEST_F(FtlRolesTest, ARecordNamingQueueStatesNotTheLifsIsNotRestored)
{
    start_manager();
    make_dev();
    bring_up_pollers();
    uint32_t lif_base = dev_->lif_base();
    const uint64_t session = lif().qstate_addr_base(FTL_QTYPE_SCANNER_SESSION);
    const uint64_t other = session + 256;    // the next scanner's state
    // Changes the record itself, which the child's restore then reads; the queue states on the
    // card stay as they are.
    lif().lif_pstate()->qstate_addr[FTL_QTYPE_SCANNER_SESSION] = other;
    ftl_devspec spec = dev_->devspec();

    const int status = sdk::test::in_child([&] {
        new_manager();
        dm_->PlatformInit(&cfg_);
        api_.calls.clear();
        log_.clear();
        FtlDevInfo info = {&lif_base, &spec};
        dm_->dev_api = &api_;
        dm_->RestoreDeviceHitless(FTL, &info);
        dev_ = static_cast<FtlDev *>(dm_->GetDevice("ftl"));
        if (dev_ == nullptr) {
            return 1;
        }
        DeviceManager::hal_signal(true);
        // The whole message is matched, both addresses included, so a refusal for another reason
        // does not pass.
        const std::string refused =
            fmt::format(": the record names queue states {:#x} for qtype 0, the LIF's "
                        "are at {:#x}",
                        other, session);
        // Refused means that no LIF was created, the record is back to uninitialised, and no queue
        // state address is left in use.
        if (api_.count("lif_create") != 0 || lif().lif_pstate()->init_done != 0 ||
            lif().qstate_addr_base(FTL_QTYPE_SCANNER_SESSION) != 0 ||
            log_.count(refused) != 1) {
            return 2;
        }
        // The LIF's queue states are set up again where the LIF manager puts
        // them (the scanners' programs are not loaded in this process).
        op(FTL_DEVCMD_OPCODE_LIF_INIT);
        // The address is the LIF's own again, not the one the altered record named.
        if (api_.count("lif_create") != 1 ||
            lif().qstate_addr_base(FTL_QTYPE_SCANNER_SESSION) != session) {
            return 3;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// Both records across a restart: kept when the minor versions match,
// converted into the new store when they differ.
TEST_F(FtlRolesTest, RecordsAreKeptOnTheSameMinorVersionAndCopiedAcrossAChange)
{
    sdk::lib::shmstore *old_store = sdk::lib::shmstore::factory();
    ASSERT_EQ(old_store->create("ftl_test_old", 64 * 1024), sdk::SDK_RET_OK);
    std::unique_ptr<ftl_devspec> spec(new_spec());
    // Builds the record in place inside the old store's segment, so its fields start from the
    // spec; lif_base is then given a value that can be recognised after the copy.
    auto *dev_rec = new (old_store->create_segment("ftl", sizeof(ftldev_pstate_v1_s), 0))
        ftldev_pstate_v1_s(spec.get());
    dev_rec->lif_base = 71;
    auto *lif_rec = static_cast<ftllif_pstate_v1_s *>(
        old_store->create_segment("ftl_lif", sizeof(ftllif_pstate_v1_s), 0));
    lif_rec->set_creation_values();
    lif_rec->init_done = 1;
    strcpy(lif_rec->name, "aging0");

    const module_version_t v1_0 = {1, 0}, v1_1 = {1, 1};
    // The versions go in as current then previous, the stores as target then source. Equal
    // versions succeed without creating a segment in the target.
    EXPECT_EQ(ftldev_pstate_v1_s::xform("ftl", v1_0, v1_0, store_, old_store), sdk::SDK_RET_OK);
    EXPECT_EQ(ftllif_pstate_v1_s::xform("ftl_lif", v1_0, v1_0, store_, old_store),
              sdk::SDK_RET_OK);
    EXPECT_FALSE(store_->segment_exists("ftl")) << "nothing to convert";

    EXPECT_EQ(ftldev_pstate_v1_s::xform("ftl", v1_1, v1_0, store_, old_store), sdk::SDK_RET_OK);
    EXPECT_EQ(ftllif_pstate_v1_s::xform("ftl_lif", v1_1, v1_0, store_, old_store),
              sdk::SDK_RET_OK);
    auto *dev_new = static_cast<ftldev_pstate_v1_s *>(store_->open_segment("ftl"));
    auto *lif_new = static_cast<ftllif_pstate_v1_s *>(store_->open_segment("ftl_lif"));
    ASSERT_NE(dev_new, nullptr);
    ASSERT_NE(lif_new, nullptr);
    // unpacked() passes a plain value, since a field of a packed struct cannot bind to the
    // reference the macro takes.
    EXPECT_EQ(unpacked(dev_new->version), 1u);
    EXPECT_EQ(unpacked(dev_new->lif_base), 71u);
    EXPECT_EQ(unpacked(dev_new->sw_pollers), POLLERS);
    EXPECT_STREQ(dev_new->name, "ftl");
    EXPECT_EQ(lif_new->init_done, 1);
    EXPECT_STREQ(lif_new->name, "aging0");
    // Comes from set_creation_values() and is not touched here, so it shows that fields the test
    // never set are carried over too.
    EXPECT_EQ(unpacked(lif_new->tx_sched[0]), sdk::platform::LIF_TX_SCHED_NONE);
    sdk::lib::shmstore::destroy(old_store);
}

}    // namespace
}    // namespace devemu_test
