// LIF command dispatch: misrouted and unknown commands, the firmware
// commands' access rules, admin-queue commands for a sibling LIF or for no
// LIF, and the timing of admin commands.
#include <gtest/gtest.h>

#include "eth_lif_fixture.hpp"

namespace devemu_test {
namespace {

// Everything beyond the opcode and index is zero, which the firmware rows below rely on: a control
// then carries operation 0 and a download address 0.
vorta_dev_cmd
command (uint8_t opcode, uint16_t lif_index)
{
    vorta_dev_cmd cmd{};
    cmd.opcode = opcode;
    cmd.lif_index = lif_index;
    return cmd;
}

// Calls the LIFs' handlers directly, with no device page or host queue between, so that each test
// can choose which LIF receives a command independently of the lif_index the command carries.
class EthLifCmdTest : public EthLifTest {
protected:
    // Runs the command on LIF `on` as its admin queue would; the completion.
    vorta_dev_cmd_comp admin_cmd(uint32_t on, const vorta_dev_cmd &cmd)
    {
        // The handler takes a pointer to a modifiable command, so it gets a copy and the caller's
        // stays const.
        vorta_dev_cmd c = cmd;
        vorta_dev_cmd_comp comp{};
        uint8_t req[64] = {}, resp[64] = {};
        EthLif::AdminCmdHandler(&lif(on), &c, req, &comp, resp);
        return comp;
    }
};

// The index is checked before the opcode is dispatched: LIF 0 answers EINVAL to a firmware control
// meant for LIF 1. The LIF_IDENTIFY, LIF_INIT and LIF_RESET rows show that the LIF's own handler
// does not know these opcodes.
TEST_F(EthLifCmdTest, MisroutedAndUnknownCommandsRunNoHandler)
{
    make_lifs(&api_);
    struct {
        uint8_t opcode;
        uint16_t lif_index;
        status_code_t status;
        const char *line;
    } cases[] = {
        {VORTA_CMD_FW_CONTROL, 1, VORTA_RC_EINVAL,
         "eth0: Incorrect LIF with index 0 for command with lif_index 1"},
        {VORTA_CMD_NOP, 0, VORTA_RC_SUCCESS, nullptr},
        {VORTA_CMD_LIF_IDENTIFY, 0, VORTA_RC_EOPCODE, "eth0: Unknown Opcode 20"},
        {VORTA_CMD_LIF_INIT, 0, VORTA_RC_EOPCODE, "eth0: Unknown Opcode 21"},
        {VORTA_CMD_LIF_RESET, 0, VORTA_RC_EOPCODE, "eth0: Unknown Opcode 22"},
        {77, 0, VORTA_RC_EOPCODE, "eth0: Unknown Opcode 77"},
    };
    for (const auto &c : cases) {
        log_.clear();
        vorta_dev_cmd cmd = command(c.opcode, c.lif_index);
        vorta_dev_cmd_comp comp{};
        EXPECT_EQ(lif(0).CmdHandler(&cmd, nullptr, &comp, nullptr), c.status);
        EXPECT_EQ(comp.status, c.status) << int(c.opcode);
        // Refused commands carry the same mark in ver as those that ran.
        EXPECT_EQ(comp.ver, 0xFF);
        EXPECT_EQ(log_.count("CTRL CMD: 0"), 0u);
        if (c.line != nullptr) {
            EXPECT_EQ(log_.count(c.line), 1u) << c.line;
        }
    }
}

// A firmware command needs a host-managed card or the fw_update flag of the device's spec, and in
// either case a function that is not a VF. The managed mode is checked first: a VF on a
// network-managed card without the flag is refused for the mode, not for being a VF. NOP is
// outside these rules.
TEST_F(EthLifCmdTest, FirmwareCommandsFollowTheAccessRules)
{
    struct {
        bool host_managed, fw_update, vf;
        uint8_t opcode;
        status_code_t status;
        const char *refusal;
    } cases[] = {
        // Allowed commands reach the firmware update: a control of
        // operation 0 (reset) answers 0, a download from address 0 is
        // refused.
        {true, false, false, VORTA_CMD_FW_CONTROL, VORTA_RC_SUCCESS, nullptr},
        {true, false, false, VORTA_CMD_FW_DOWNLOAD_V1, VORTA_RC_EINVAL, nullptr},
        {true, true, true, VORTA_CMD_FW_CONTROL, VORTA_RC_EPERM,
         "eth0: VORTA_CMD_FW_CONTROL not allowed for VF devices"},
        {false, false, false, VORTA_CMD_FW_CONTROL, VORTA_RC_EPERM,
         "eth0: VORTA_CMD_FW_CONTROL is not allowed in nw managed mode"},
        {false, false, true, VORTA_CMD_FW_DOWNLOAD, VORTA_RC_EPERM,
         "eth0: VORTA_CMD_FW_DOWNLOAD is not allowed in nw managed mode"},
        {false, true, false, VORTA_CMD_FW_CONTROL_V1, VORTA_RC_SUCCESS, nullptr},
        {false, true, true, VORTA_CMD_FW_CONTROL_V1, VORTA_RC_EPERM,
         "eth0: VORTA_CMD_FW_CONTROL_V1 not allowed for VF devices"},
        {false, false, true, VORTA_CMD_NOP, VORTA_RC_SUCCESS, nullptr},
    };
    make_lifs(&api_);
    for (const auto &c : cases) {
        log_.clear();
        // The LIFs are built once, before the loop, so these settings must take effect at the time
        // of each command.
        dm_->host_managed = c.host_managed;
        spec_->fw_update = c.fw_update;
        eth_->function_kind = c.vf ? 1 : 0;
        vorta_dev_cmd cmd = command(c.opcode, 0);
        vorta_dev_cmd_comp comp{};
        EXPECT_EQ(lif(0).CmdHandler(&cmd, nullptr, &comp, nullptr), c.status)
            << int(c.opcode) << " host " << c.host_managed << " vf " << c.vf;
        EXPECT_EQ(comp.status, c.status);
        if (c.refusal != nullptr) {
            EXPECT_EQ(log_.count(std::string(c.refusal)), 1u) << c.refusal;
            // A refusal logs two lines, the reason and this general one naming the opcode.
            EXPECT_EQ(log_.count("eth0: not permitted to execute " +
                                 std::string(EthLif::opcode_to_str(c.opcode))),
                      1u);
        }
    }
}

TEST_F(EthLifCmdTest, AnAdminCommandForASiblingRunsOnTheSibling)
{
    make_lifs(&api_);
    vorta_dev_cmd_comp comp = admin_cmd(0, command(VORTA_CMD_LIF_INIT, 1));
    // LIF 0 would have refused it as misrouted (14); LIF 1 finds no handler.
    EXPECT_EQ(comp.status, VORTA_RC_EOPCODE);
    EXPECT_EQ(comp.ver, 0xFF);
    EXPECT_EQ(log_.count("eth0: Proxying cmd UNKNOWN with lif_index 1"), 1u);
    EXPECT_EQ(log_.count("Incorrect LIF"), 0u);
}

// LIF 1 hands over an index that is not its own just as LIF 0 does. No LIF has index 2, so the
// status is the device's ERROR, not the EINVAL of a misrouted command, and the LIF's mark is still
// set.
TEST_F(EthLifCmdTest, AnAdminCommandForNoLifGetsTheDevicesStatus)
{
    make_lifs(&api_);
    vorta_dev_cmd_comp comp = admin_cmd(1, command(VORTA_CMD_NOP, 2));
    EXPECT_EQ(comp.status, VORTA_RC_ERROR);
    EXPECT_EQ(comp.ver, 0xFF);
}

// A clock that moves by `step` between the two readings of one command.
struct timespec step_start = {100, 900000000};
// The clock function receives only the time to fill in, so the step and its state live at file
// scope.
struct timespec step;
// False when the next reading is a command's start, true when it is its end.
bool step_taken;

void
stepping_clock (struct timespec *now)
{
    *now = step_start;
    if (step_taken) {
        now->tv_sec += step.tv_sec;
        now->tv_nsec += step.tv_nsec;
        // One carry is enough, as both parts are below a second. A step of 4.999 s from 100.9
        // gives 105.899, so the seconds fields differ by 5 although fewer than 5 seconds passed.
        if (now->tv_nsec >= 1000000000L) {
            now->tv_sec++;
            now->tv_nsec -= 1000000000L;
        }
    }
    // The readings must come in pairs; an odd number would swap start and end for the next
    // command.
    step_taken = !step_taken;
}

// Only whole seconds count towards the limit: 4.999 s is not reported, while exactly 5 s is. The
// nanoseconds are logged without leading zeros, so 7 s and 250 ns reads "7s.250ns".
TEST_F(EthLifCmdTest, AdminCommandsAboveFourWholeSecondsAreSlow)
{
    make_lifs(&api_);
    // The clock is a static pointer shared by all LIFs, so it has to be put back at the end or
    // later tests would run on the stepping one.
    EthLif::clock_fn_t saved = EthLif::admin_cmd_clock;
    EthLif::admin_cmd_clock = stepping_clock;
    struct {
        struct timespec took;
        bool slow;
    } cases[] = {{{5, 0}, true}, {{4, 999000000}, false}, {{7, 250}, true}};
    for (const auto &c : cases) {
        log_.clear();
        step = c.took;
        // Makes the command's first reading the start, whatever came before.
        step_taken = false;
        admin_cmd(0, command(VORTA_CMD_NOP, 0));
        const std::string took = "AdminCmd Time taken: " + std::to_string(c.took.tv_sec) + "s." +
                                 std::to_string(c.took.tv_nsec) + "ns";
        EXPECT_EQ(log_.count(took), c.slow ? 1u : 0u) << took;
        EXPECT_EQ(log_.count("eth0: AdminCmd VORTA_CMD_NOP took more than 5 secs"),
                  c.slow ? 1u : 0u);
    }
    EthLif::admin_cmd_clock = saved;
}

// From 1.9 s to 3.1 s the nanoseconds come out at -800000000, so one second is borrowed: 200000000
// ns and 3 - 1 - 1 = 1 s. An end before the start, even by a single nanosecond, gives zero in both
// fields.
TEST(AdminCmdElapsed, BorrowsAndNeverGoesNegative)
{
    struct {
        struct timespec start, end, want;
    } cases[] = {
        {{1, 900000000}, {3, 100000000}, {1, 200000000}},
        {{2, 500}, {2, 700}, {0, 200}},
        {{2, 700}, {2, 500}, {0, 0}},
        {{3, 0}, {2, 999999999}, {0, 0}},
    };
    for (const auto &c : cases) {
        struct timespec d = admin_cmd_elapsed(c.start, c.end);
        EXPECT_EQ(d.tv_sec, c.want.tv_sec);
        EXPECT_EQ(d.tv_nsec, c.want.tv_nsec);
    }
}

}    // namespace
}    // namespace devemu_test
