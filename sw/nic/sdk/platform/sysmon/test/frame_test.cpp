// The frame's pieces called directly: the system LED and its HII override,
// the start-up log, the card type and the HII LED event.
#include "sdk/platform/vesk/vesk_card_mode.hpp"
#include "sysmon_fixture.hpp"
#include "sdk/platform/sysmon/sysmon_ipc.hpp"

namespace {

using namespace sysmon_test;

// An IPC message with the given bytes.
class raw_msg : public sdk::ipc::ipc_msg {
public:
    // The message owns its bytes, so data() stays valid as long as the message does. The length is
    // free, which lets a test send one that is too short.
    explicit raw_msg(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint32_t code() const override { return SYSMON_IPC_HII_LED; }
    const void *data() const override { return bytes_.data(); }
    size_t length() const override { return bytes_.size(); }
    uint32_t sender() const override { return 0; }

private:
    std::vector<uint8_t> bytes_;
};

// Board calls that change the LED or the card status, in order and joined by ", ". The substr(4)
// drops "pal_", so a call to pal_system_set_led with "1 0" reads "system_set_led 1 0".
std::string
led_and_status_calls (void)
{
    std::string out;
    for (const callrecord::call_s &c : callrecord::calls()) {
        if (c.name == "pal_system_set_led" || c.name == "pal_cpld_set_card_status") {
            out += (out.empty() ? "" : ", ") + c.name.substr(4) + " " + c.args;
        }
    }
    return out;
}

using Frame = Monitor;

// The LED state lives for the process: one walk through its changes.
TEST_F(Frame, SystemLedKeepsTheMostSevereEventAndHonoursTheHiiOverride)
{
    enum kind_e { LED, HII, IPC };
    const struct {
        kind_e kind;
        uint32_t value;
        const char *calls;
    } steps[] = {
        {LED, 4, ""},
        {LED, 3, "system_set_led 1 0, cpld_set_card_status 1"},
        {LED, 1, "system_set_led 2 0, cpld_set_card_status 0"},
        {LED, 3, ""},
        {LED, 2, ""},
        {HII, 1, "system_set_led 1 1"},
        {LED, 0, "system_set_led 1 1"},
        {HII, 0, "system_set_led 2 0, cpld_set_card_status 0"},
        {IPC, 1, "system_set_led 1 1"},
        {IPC, 0, "system_set_led 2 0, cpld_set_card_status 0"},
    };
    for (const auto &s : steps) {
        // Starts a new record for each row, so that only this row's calls are compared.
        callrecord::log_start();
        if (s.kind == LED) {
            system_led({s.value, 0});
        } else if (s.kind == HII) {
            system_led_hii(s.value != 0);
        } else {
            // Five bytes: a first word of zero, then the override's state in the fifth.
            sysmon_hii_led_event(std::make_shared<raw_msg>(std::vector<uint8_t>{0, 0, 0, 0, uint8_t(s.value)}),
                                 nullptr);
        }
        EXPECT_EQ(led_and_status_calls(), s.calls) << s.kind << " " << s.value;
    }
    // Left by the last row, where lifting the override sent colour 2 again.
    EXPECT_EQ(cpld(sdk::lib::CPLD_REG_LED_COLOUR), 2);
    EXPECT_EQ(log_.find("HII Event LED value is 1").mod, 2u);
}

TEST_F(Frame, HiiEventWithANonZeroFirstWordOrTooShortIsIgnored)
{
    callrecord::log_start();
    // The state byte asks for the override, but the first word is 1, so neither a board call nor a
    // log line may follow. The second message ends before the state byte.
    sysmon_hii_led_event(std::make_shared<raw_msg>(std::vector<uint8_t>{1, 0, 0, 0, 1}), nullptr);
    sysmon_hii_led_event(std::make_shared<raw_msg>(std::vector<uint8_t>{0, 0, 0, 0}), nullptr);
    EXPECT_EQ(led_and_status_calls(), "");
    EXPECT_EQ(log_.count("HII Event"), 0u);
}

TEST_F(Frame, CardIdChoosesTheChipMode)
{
    const struct {
        uint32_t card_id;
        bool quillet;
    } cards[] = {{4, true}, {6, true}, {1, false}, {5, false}, {0, false}};
    // 5 lies between the two listed ids and shows that they are not taken as a range; 0 is also
    // the id used when there is no catalog.
    for (const auto &c : cards) {
        catalog_->card_id = c.card_id;
        set_card_type(&g_sysmon_cfg);
        EXPECT_EQ(vsk_quillet_mode(), c.quillet) << c.card_id;
    }
    // Level 4 is what a DEBUG line carries, and module 1 is thread control.
    EXPECT_EQ(log_.find("setting non-Sabrel mode card_id=6").level, 4u);
    EXPECT_EQ(log_.find("setting Sabrel mode card_id=5").mod, 1u);
}

TEST_F(Frame, StartupLogsTheRestartReasonByInitMode)
{
    sdk::lib::cpld_reg_wr(sdk::lib::CPLD_REG_RST_REASON, 2);
    sdk::lib::cpld_reg_wr(sdk::lib::CPLD_REG_RST_EVENTS, 0x12);
    const struct {
        uint32_t mode;
        const char *line;
        bool reads_board;
    } modes[] = {
        {0, "Reset reason cause is watchdog, reset events 0x12", true},
        {2, "Restart reason cause is upgrade/recovery, init mode SYSINIT_MODE_HITLESS", false},
        {4, "init mode SYSINIT_MODE_RECOVERY", false},
        {5, "Restart reason unknown", false},
    };
    for (const auto &m : modes) {
        g_sysmon_cfg.sysinit_mode = m.mode;
        // Log and call record start afresh for each mode, because log_startup_info runs four times
        // and each line must be counted once.
        log_.clear();
        callrecord::log_start();
        log_startup_info();
        EXPECT_EQ(log_.count(m.line), 1u) << m.mode;
        EXPECT_EQ(callrecord::calls("pal_get_rst_reason").size(), m.reads_board ? 1u : 0u);
    }
    // Only the last round's lines are left here, those of mode 5. Level 1 is that of an ERR line.
    EXPECT_EQ(log_.find("Restart reason unknown").level, 1u);
}

TEST_F(Frame, StartupLogsTheBoardsFacts)
{
    write_file("/obfl/uptime.log", "7");
    sdk::lib::cpld_reg_wr(sdk::lib::CPLD_REG_REV, 3);
    // Set in the board state directly so that the minor revision reads as -1, which must be logged
    // as 0: "3.0".
    sdk::lib::pal_board_state()->cpld_regs[sdk::lib::CPLD_REG_MINOR_REV] = -1;
    sdk::lib::cpld_reg_wr(sdk::lib::CPLD_REG_BOOT_STATUS, 1);
    sdk::lib::cpld_reg_wr(sdk::lib::CPLD_REG_PUF_ERR_CNT, 2);
    chipmonitor::die_id_set("D1E-42");
    const std::string mmc = "/sys/class/mmc_host/mmc0/mmc0:0001/";
    write_file(mmc + "name", "MMC16G\n");
    write_file(mmc + "life_time", "0x01 0x02\n");
    // Needs the 64-bit read. It is printed without prefix or leading zero, as 200000000000000.
    write_file(mmc + "fwrev", "0x0200000000000000\n");
    // Not a hexadecimal number, so the hwrev line must be missing while the other details are
    // still logged.
    write_file(mmc + "hwrev", "junk\n");
    log_startup_info();
    EXPECT_TRUE(exists("/obfl/lifetime.log"));
    EXPECT_FALSE(exists("/obfl/uptime.log"));
    for (const char *line : {"renaming deprecated /obfl/uptime.log to /obfl/lifetime.log",
                             "PUF Errors reported count 2", "CPLD version is 3.0",
                             "CPLD booted from fail_safe", "Card die id is D1E-42",
                             "MMC name is MMC16G", "MMC lifetime is 1 2",
                             "MMC fwrev is 200000000000000"}) {
        EXPECT_EQ(log_.count(line), 1u) << line;
    }
    EXPECT_EQ(log_.count("MMC hwrev"), 0u) << "not a number";
    EXPECT_EQ(cpld(sdk::lib::CPLD_REG_TEMP_TIMEOUT), 1);

    // A second start on the same card: the old count file is gone, so no rename is logged, and the
    // die id read is made to fail with -3.
    log_.clear();
    callrecord::fail_next("asicpd_die_id_get", -3);
    log_startup_info();
    EXPECT_EQ(log_.find("Unable to read card id err -3").level, 1u);
    EXPECT_EQ(log_.count("renaming deprecated"), 0u);
}

TEST_F(Frame, NullConfigurationIsRefused)
{
    EXPECT_EQ(sysmon_init(nullptr), -1);
    EXPECT_EQ(log_.find("Invalid params, cfg is NULL").level, 1u);
    // The refused configuration has started no thread, and suspending nothing gives 0.
    EXPECT_EQ(sysmon_thread_suspend(), 0) << "no thread";
}

}    // namespace
