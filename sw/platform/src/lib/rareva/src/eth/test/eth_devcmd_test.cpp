// Serving the device-command page: the mailbox protocol, the commands
// refused before they run, the access rules and the hand-over to a LIF.
#include <algorithm>
#include <cstring>

#include "eth_fixture.hpp"

namespace devemu_test {
namespace {

// The fixture loads one host PF with two LIFs and one VF and keeps a pointer to each device,
// because the access rules differ between the two.
class EthDevcmdTest : public EthTest {
protected:
    void SetUp() override
    {
        EthTest::SetUp();
        load_host(host_pf("eth0", 2, 1));
        pf_ = eth("eth0");
        ASSERT_NE(pf_, nullptr);
        vf_ = eth("eth0_vf_0");
        ASSERT_NE(vf_, nullptr);
        // Firmware has to be marked up on both devices first: while it is down a command is
        // dropped with VORTA_RC_ERROR before it runs, as CommandsNotRunAreAnswered29 shows.
        for (Eth *dev : {pf_, vf_}) {
            dev->SetFwStatus(true, false);
        }
    }

    // The command is value-initialised, so each field not set here is zero, and leaving out
    // lif_index addresses LIF 0.
    static vorta_dev_cmd command (uint8_t opcode, uint16_t lif_index = 0)
    {
        vorta_dev_cmd cmd{};
        cmd.opcode = opcode;
        cmd.lif_index = lif_index;
        return cmd;
    }

    Eth *pf_ = nullptr;
    Eth *vf_ = nullptr;
};

TEST_F(EthDevcmdTest, CommandsAnsweredOnThePage)
{
    // The PF has two LIFs, so indexes 0 and 1 are valid and 2 is the first one out of range. The
    // unknown opcode keeps index 0 and is thus refused for its opcode, not for its index.
    struct {
        const char *what;
        vorta_dev_cmd cmd;
        uint8_t status;
    } const cases[] = {
        {"nop", command(VORTA_CMD_NOP), VORTA_RC_SUCCESS},
        {"unknown LIF opcode", command(6), VORTA_RC_EOPCODE},
        {"lif_index = lif_count", command(VORTA_CMD_Q_IDENTIFY, 2), VORTA_RC_ERROR},
        {"FW_DOWNLOAD_V1 on the page", command(VORTA_CMD_FW_DOWNLOAD_V1), VORTA_RC_ENOSUPP},
        {"FW_CONTROL_V1 on the page", command(VORTA_CMD_FW_CONTROL_V1), VORTA_RC_ENOSUPP},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(post(pf_, c.cmd).status, c.status) << c.what;
    }
    // VORTA_RC_ERROR is also the answer to other refusals, so the log line is what ties this one
    // to the index check.
    EXPECT_EQ(log_.count("eth0: bad lif index 2"), 1u);
}

TEST_F(EthDevcmdTest, LifCommandsReachTheLifOfTheirIndex)
{
    // The second LIF answers as a LIF does: byte 1 of the completion 0xFF.
    vorta_dev_cmd_comp comp = post(pf_, command(6, 1));
    // The status alone would not show which side answered, as an unknown opcode gets
    // VORTA_RC_EOPCODE at index 0 too. The mark in the version byte shows that a LIF did.
    EXPECT_EQ(comp.status, VORTA_RC_EOPCODE);
    EXPECT_EQ(comp.ver, VORTA_COMP_LIF_MARK);
}

TEST_F(EthDevcmdTest, CommandsNotRunAreAnswered29)
{
    // A command posted without clearing done after the previous one.
    post(pf_, command(VORTA_CMD_NOP));
    // The planted byte is the witness: opcode 6 handed to a LIF would leave VORTA_COMP_LIF_MARK
    // here, so 0x5A still standing means that only the status was written.
    pf_->devcmd->comp.ver = 0x5A;
    EXPECT_EQ(post(pf_, command(6), false).status, VORTA_RC_ERROR);
    EXPECT_EQ(pf_->devcmd->comp.ver, 0x5A) << "the command ran";
    EXPECT_EQ(log_.count("eth0: Devcmd done is set before processing command, opcode UNKNOWN"), 1u);

    // Firmware marked down.
    pf_->SetFwStatus(false, false);
    // This post clears done first, so the check on done cannot be what refuses the command; the
    // firmware status is.
    EXPECT_EQ(post(pf_, command(VORTA_CMD_IDENTIFY)).status, VORTA_RC_ERROR);
    EXPECT_EQ(pf_->devcmd->comp.ver, 0x5A);
    EXPECT_EQ(log_.count("eth0: FW_DOWN, dropping devcmd VORTA_CMD_IDENTIFY"), 1u);
}

TEST_F(EthDevcmdTest, NothingIsServedWithoutTheDoorbellOrWhileStopped)
{
    // The page is filled by hand instead of through post(), so that a command is in place and done
    // is clear while the doorbell stays unrung.
    vorta_dev_cmd_regs &regs = *pf_->devcmd;
    regs.cmd = command(VORTA_CMD_NOP);
    devcmd_store(regs.done, 0);
    ev_run(loop_, EVRUN_NOWAIT);
    EXPECT_EQ(devcmd_load(regs.done), 0u);

    // A command posted while serving is stopped is neither answered nor lost. The doorbell stays
    // at 1, and the first loop pass after DevcmdStart() finds it and sets done without a second
    // post.
    pf_->DevcmdStop();
    devcmd_post(regs);
    ev_run(loop_, EVRUN_NOWAIT);
    EXPECT_EQ(devcmd_load(regs.done), 0u);
    EXPECT_EQ(devcmd_load(regs.doorbell), 1u);
    pf_->DevcmdStart();
    ev_run(loop_, EVRUN_NOWAIT);
    EXPECT_EQ(devcmd_load(regs.done), 1u);
}

// A function reset clears the mailbox and leaves the information block.
TEST_F(EthDevcmdTest, RegsResetKeepsTheInformationBlock)
{
    // The NOP leaves the mailbox non-zero, with done set, so that the all-zero check below has
    // something to prove.
    post(pf_, command(VORTA_CMD_NOP));
    pf_->SetFwStatus(true, true);
    // The copy is taken after the status change, so it holds 0x11 and shows whether the reset put
    // an older status back.
    const vorta_dev_info_regs info = *pf_->regs;
    pf_->DevcmdRegsReset();
    const auto *bytes = reinterpret_cast<const uint8_t *>(pf_->devcmd);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(vorta_dev_cmd_regs),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(memcmp(&info, pf_->regs, sizeof(info)), 0);
    EXPECT_EQ(pf_->regs->fw_status, 0x11);
}

// The host can write its whole page, the information block too: the device
// goes on by its own firmware status, and a function reset puts the block
// back as the card wrote it.
TEST_F(EthDevcmdTest, AHostWritingOverTheInformationBlock)
{
    pf_->SetFwStatus(true, true);
    const vorta_dev_info_regs info = *pf_->regs;
    // This wipes the firmware status in the page as well. The NOP still succeeds, which it could
    // not if the device took its status from what the host can write.
    memset(pf_->regs, 0, sizeof(*pf_->regs));
    EXPECT_EQ(post(pf_, command(VORTA_CMD_NOP)).status, VORTA_RC_SUCCESS);
    memset(pf_->regs, 0xA5, sizeof(*pf_->regs));
    pf_->DevcmdRegsReset();
    vorta_dev_info_regs want = info;
    want.fw_heartbeat = 0xA5A5A5A5;    // the counter goes on from where it is
    EXPECT_EQ(memcmp(&want, pf_->regs, sizeof(want)), 0);
    // The comparison above only shows that the block equals the earlier copy; these two checks pin
    // it to fixed values.
    EXPECT_EQ(pf_->regs->signature, VORTA_DEV_INFO_SIGNATURE);
    EXPECT_EQ(pf_->regs->fw_status, 0x11);
}

TEST_F(EthDevcmdTest, AccessRules)
{
    // A want of 0 lets the command through. The VF rows are all host managed, where the PF may run
    // FW_CONTROL, so their refusals come from being a VF and not from who manages the card.
    struct {
        const char *what;
        bool vf;
        bool network_managed;
        bool fw_update;
        uint16_t opcode;
        uint8_t want;
    } const cases[] = {
        {"nw managed FW_CONTROL", false, true, false, VORTA_CMD_FW_CONTROL, 4},
        {"nw managed FW_DOWNLOAD", false, true, false, VORTA_CMD_FW_DOWNLOAD, 4},
        {"nw managed, fw_update", false, true, true, VORTA_CMD_FW_CONTROL, 0},
        {"host managed FW_CONTROL", false, false, false, VORTA_CMD_FW_CONTROL, 0},
        {"nw managed IDENTIFY", false, true, false, VORTA_CMD_IDENTIFY, 0},
        {"VF VF_GETATTR", true, false, false, VORTA_CMD_VF_GETATTR, 4},
        {"VF VF_SETATTR", true, false, false, VORTA_CMD_VF_SETATTR, 4},
        {"VF HII_IDENTIFY", true, false, false, VORTA_CMD_HII_IDENTIFY, 4},
        {"VF QOS_RESET", true, false, false, VORTA_CMD_QOS_RESET, 4},
        {"VF FW_DOWNLOAD", true, false, false, VORTA_CMD_FW_DOWNLOAD, 4},
        {"VF FW_CONTROL", true, false, false, VORTA_CMD_FW_CONTROL, 4},
        {"VF IDENTIFY", true, false, false, VORTA_CMD_IDENTIFY, 0},
        {"VF KYV_MESSAGE", true, false, false, VORTA_CMD_KYV_MESSAGE, 0},
        {"VF FW_CONTROL_V1", true, false, false, VORTA_CMD_FW_CONTROL_V1, 0},
    };
    for (const auto &c : cases) {
        Eth *dev = c.vf ? vf_ : pf_;
        // The management mode belongs to the device manager that both devices share, while
        // fw_update is per device, so each row sets both again and inherits nothing from the row
        // before.
        dm_->host_managed = !c.network_managed;
        dev->spec->fw_update = c.fw_update;
        EXPECT_EQ(dev->_CmdAccessCheck(c.opcode), c.want) << c.what;
    }
    // The last row left the card host managed, where the PF may run FW_CONTROL. Both settings are
    // put back to the refused case, to see that a posted command goes through the same check.
    dm_->host_managed = false;
    pf_->spec->fw_update = false;
    EXPECT_EQ(post(pf_, command(VORTA_CMD_FW_CONTROL)).status, VORTA_RC_EPERM);
    EXPECT_EQ(log_.count("eth0: not permitted to execute VORTA_CMD_FW_CONTROL"), 1u);
}

TEST_F(EthDevcmdTest, LoggingRule)
{
    struct {
        uint8_t opcode;
        bool logged;
    } const cases[] = {
        {VORTA_CMD_NOP, false},         {VORTA_CMD_IDENTIFY, true},
        {VORTA_CMD_Q_INIT, true},       {99, true},
        {VORTA_CMD_KYV_MESSAGE, true},  {VORTA_CMD_HII_INIT, true},
        {VORTA_CMD_FW_DOWNLOAD, false}, {VORTA_CMD_FW_CONTROL, true},
        {VORTA_CMD_FW_DOWNLOAD_V1, false}, {VORTA_CMD_FW_CONTROL_V1, true},
    };
    for (const auto &c : cases) {
        vorta_dev_cmd cmd = command(c.opcode);
        // The opcode is a uint8_t, which a stream prints as a character, hence the int in the
        // message.
        EXPECT_EQ(pf_->_PrintDevcmdLog(&cmd), c.logged) << int(c.opcode);
    }
}

}    // namespace
}    // namespace devemu_test
