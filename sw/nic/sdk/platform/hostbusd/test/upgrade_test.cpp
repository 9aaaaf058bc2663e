// The state kept across an upgrade: saved, restored, removed.
#include <sys/stat.h>

#include "hostbus/pciehdev.hpp"
#include "hostbusd/mgmtkeys.hpp"
#include "hostbusd/upgrade.hpp"
#include "hostbusd_fixture.hpp"
#include "upgrade/upg_ev.hpp"

namespace {

using namespace hostbusd_test;

// Both sizes are whole pages of 4096 bytes, 5 here and 2371 for the hardware state. That is why
// SetUp insists on the page size.
constexpr size_t PORT_FILE_SIZE = 20480;
constexpr size_t HW_FILE_SIZE = 9711616;

// An error gives 0 and no exception, so a missing file simply fails the comparison with the
// expected size.
size_t
file_size (const std::string &path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<size_t>(size);
}

class UpgradeTest : public HostbusdTest {
protected:
    void SetUp() override
    {
        HostbusdTest::SetUp();
        ASSERT_EQ(sysconf(_SC_PAGESIZE), 4096);
        pciemgrenv_get()->params.cap_gen = 3;
        pciemgrenv_get()->params.cap_width = 4;
        ASSERT_EQ(pciehdev_open(&pciemgrenv_get()->params), 0);
    }
    void TearDown() override
    {
        pciehdev_close();
        HostbusdTest::TearDown();
    }
};

TEST_F(UpgradeTest, BackupSavesPortsHardwareAndKeysUntilTheUpgradeEnds)
{
    write_file(mgmtkeys_path(), "{\n    \"mnic0\" : \"V0-00\"\n}\n");
    ASSERT_EQ(upgrade_state_save(), 0);
    EXPECT_EQ(file_size(card("/update/pcieport_upgdata")), PORT_FILE_SIZE);
    EXPECT_EQ(file_size(card("/update/pciemgr_upgdata")), HW_FILE_SIZE);
    EXPECT_EQ(read_file(card("/update/mgmtkeys")), read_file(mgmtkeys_path()));
    struct stat st;
    ASSERT_EQ(stat(card("/update/mgmtkeys").c_str(), &st), 0);
    // The saved copy holds the same keys as the key file, so it has to be as private.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // True from the save until upgrade_complete or upgrade_failed ends the upgrade.
    EXPECT_EQ(upgrade_in_progress(), 1);

    upgrade_complete();
    EXPECT_EQ(callrecord::calls("pciemgr_upgrade_complete").size(), 1u);
    EXPECT_EQ(upgrade_in_progress(), 0);
    for (const char *f : {"/update/pcieport_upgdata", "/update/pciemgr_upgdata", "/update/mgmtkeys"}) {
        EXPECT_FALSE(std::filesystem::exists(card(f))) << f;
    }
}

TEST_F(UpgradeTest, BackupWithoutKeyFileSavesNoKeys)
{
    std::filesystem::remove(mgmtkeys_path());
    // Having no keys is a normal state: the save still succeeds and just leaves that file out.
    ASSERT_EQ(upgrade_state_save(), 0);
    EXPECT_FALSE(std::filesystem::exists(card("/update/mgmtkeys")));
    upgrade_failed();
    EXPECT_EQ(upgrade_in_progress(), 0);
}

TEST_F(UpgradeTest, RestoreTakesATargetOfExactlyTheSavedSize)
{
    // resize_file works only on a file that exists, and fills what it adds with zeros. The target
    // thus gets its exact size without 9 MB being written out.
    std::filesystem::resize_file(card("/tlvr/run/pciemgr_data"), HW_FILE_SIZE);
    write_file(card("/var/run/pcieport_data"), std::string(PORT_FILE_SIZE, '\0'));
    EXPECT_EQ(upgrade_state_restore(), 0);
    EXPECT_TRUE(logged("I file_state_restore: found " + card("/var/run/pcieport_data") + "\n"));

    // One byte short, 20479 instead of 20480, is enough for the restore to be refused.
    std::filesystem::resize_file(card("/var/run/pcieport_data"), PORT_FILE_SIZE - 1);
    EXPECT_EQ(upgrade_state_restore(), -1);
}

TEST_F(UpgradeTest, RestoredKeysAreTheOwnersAlone)
{
    // Both targets need their exact size here, or the restore would fail for a reason that has
    // nothing to do with the keys.
    write_file(card("/var/run/pcieport_data"), std::string(PORT_FILE_SIZE, '\0'));
    std::filesystem::resize_file(card("/tlvr/run/pciemgr_data"), HW_FILE_SIZE);
    write_file(card("/update/mgmtkeys"), "keys");
    write_file(mgmtkeys_path(), "old");
    // A key file with a wider mode is already in place. The restore must narrow it to 0600 and not
    // just replace the text.
    chmod(mgmtkeys_path(), 0644);
    ASSERT_EQ(upgrade_state_restore(), 0);
    EXPECT_EQ(read_file(mgmtkeys_path()), "keys");
    struct stat st;
    ASSERT_EQ(stat(mgmtkeys_path(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HostbusdTest, AFailedRestoreForcesFullInitAndKeepsRestart)
{
    pciemgrenv_t *env = pciemgrenv_get();
    env->params.initmode = PCIEMGR_INITMODE_INHERIT_OK;
    env->params.start_flags = PCIEMGR_START_RESTART;
    // Without its target for the port state the restore cannot succeed.
    std::filesystem::remove(card("/var/run/pcieport_data"));
    ASSERT_EQ(upgrade_rollback_begin(), 0);
    EXPECT_EQ(upgrade_rollback_in_progress(), 1);
    // This call does the restore, because a rollback has been marked as under way. On failure it
    // trades INHERIT_OK for a full init but leaves the restart flag set.
    hostbusd_params(env);
    EXPECT_TRUE(logged("E restore failed, forcing full init\n"));
    EXPECT_EQ(env->params.initmode, PCIEMGR_INITMODE_FORCE_INIT);
    EXPECT_TRUE(pciemgr_restart_set(env));
    // The rollback is over either way.
    EXPECT_EQ(upgrade_rollback_in_progress(), 0);
}

TEST_F(HostbusdTest, FileHelpersReportWhatTheyMoved)
{
    const std::string a = card("/a");
    const std::string b = card("/b");
    EXPECT_EQ(writefile(a.c_str(), "12345", 5), 5);
    char buf[8] = {};
    EXPECT_EQ(readfile(a.c_str(), buf, sizeof(buf)), 5);
    EXPECT_EQ(copyfile(a.c_str(), b.c_str()), 5);
    EXPECT_EQ(read_file(b), "12345");
    // A source that cannot be opened must be noticed before the target is touched: b still holds
    // its five bytes afterwards.
    EXPECT_EQ(copyfile(card("/none").c_str(), b.c_str()), -1);
    EXPECT_EQ(read_file(b), "12345");
    EXPECT_EQ(writefile(card("/no/dir/file").c_str(), "x", 1), -1);
    EXPECT_EQ(readfile(card("/none").c_str(), buf, sizeof(buf)), -1);
}

// Calls a handler the way the upgrade manager would, through the registered table. With kind 0 the
// id is an event number and no index into that table, so the compatibility check's handler is
// used, which only logs.
sdk::sdk_ret_t
stage (uint32_t id, uint8_t kind, uint32_t mode)
{
    // A static initializer runs once in a process, so the handlers are registered on the first
    // call and never again.
    static bool registered = [] {
        upg_ev_init();
        return true;
    }();
    (void)registered;
    const sdk::upg::upg_ev_hdlr_t *reg = sdk::upg::test::registration("pciemgr");
    EXPECT_NE(reg, nullptr);
    EXPECT_EQ(reg->svc_ipc_id, 2u);
    sdk::upg::upg_ev_params_t ev = {};
    ev.id = id;
    ev.kind = kind;
    ev.mode = mode;
    return reg->handlers[kind ? id : sdk::upg::UPG_STAGE_COMPAT_CHECK](&ev);
}

TEST_F(UpgradeTest, StageHandlersSaveOnBackupAndOnARollbackRespawnOnly)
{
    // Mode 0 is no rollback: the handler succeeds, but nothing is saved or marked.
    EXPECT_EQ(stage(sdk::upg::UPG_STAGE_PRE_RESPAWN, 1, 0), sdk::SDK_RET_OK);
    EXPECT_TRUE(logged("I Upgrade handler, event UPGMGR_MSG_ID_PRE_RESPAWN mode 0\n"));
    EXPECT_EQ(upgrade_in_progress(), 0);
    EXPECT_EQ(upgrade_rollback_in_progress(), 0);

    EXPECT_EQ(stage(sdk::upg::UPG_STAGE_PRE_RESPAWN, 1, 1), sdk::SDK_RET_OK);
    EXPECT_EQ(upgrade_in_progress(), 1);
    EXPECT_EQ(upgrade_rollback_in_progress(), 1);
    // A repeal gives the upgrade up, which ends the progress that the save before it began.
    EXPECT_EQ(stage(sdk::upg::UPG_STAGE_REPEAL, 1, 0), sdk::SDK_RET_OK);
    EXPECT_EQ(upgrade_in_progress(), 0);

    // The service's own events are named from their own list.
    EXPECT_EQ(stage(2, 0, 0), sdk::SDK_RET_OK);
    // As a stage, number 2 would be COMPAT_CHECK. With kind 0 it has to come out as SVC_UP.
    EXPECT_TRUE(logged("I Upgrade handler, event UPGMGR_EVENT_ID_SVC_UP mode 0\n"));

    // With the directory gone the save has nowhere to write, and the handler must pass that
    // failure on.
    std::filesystem::remove_all(card("/update"));
    EXPECT_EQ(stage(sdk::upg::UPG_STAGE_BACKUP, 1, 0), sdk::SDK_RET_ERR);
    EXPECT_TRUE(logged("E Upgrade handler, state save failed\n"));
}

}    // namespace
