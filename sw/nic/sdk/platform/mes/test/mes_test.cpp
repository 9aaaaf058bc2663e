/*
 * Checks the management switch code against a simulated register block, with a call log that
 * records each access and can make a chosen call fail. The fixture sets up a simulated board and
 * card model; a test then presets registers, calls the switch functions, and compares results,
 * register contents or logged writes. The expected bring-up sequence is built by bring_up_writes,
 * whose values hold only for the registers that preset_block leaves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/pal/mes_block_sim.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/platform/mes/mes.hpp"
#include "sdk/test/runenv_card.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"

using namespace sdk::mes;
using palsim::ps48_space_e;
using sdk::iswitch::iswitch_port_stats_s_;
using sdk::iswitch::iswitch_port_status_s_;
using sdk::lib::catalog;
using sdk::lib::runenv;

namespace {

// Fixture that gives each test a cleared register block, a fresh log and a card without
// out-of-band management. It changes process-wide state: the environment, the board state, the
// runenv settings and the catalog.
class MesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("CONFIG_PATH", dir_.path().c_str(), 1);
        board_ = sdk::lib::pal_board_state();
        ASSERT_NE(board_, nullptr);
        board_->env = sdk::lib::PAL_ENV_SIM;
        // With all CPLD registers at 0, bit 7 of register 10 is clear, so port 3 counts as not
        // wired unless a test sets it.
        memset(board_->cpld_regs, 0, sizeof(board_->cpld_regs));
        // The configuration path must be in place before card runs, since card writes its set-up
        // for the same directory.
        runenv::system_config_file = dir_.path() + "/system-config.json";
        catalog::part_id.clear();
        card("Ferrow100");
        palsim::mes_block_clear();
        callrecord::reset();
        // Logging starts last, so that the set-up's own calls stay out of what the tests count.
        callrecord::log_start();
    }
    void TearDown() override
    {
        // The catalog is a global; it is destroyed and its pointer cleared so that the next test
        // does not meet a stale one.
        catalog::destroy(runenv::catalog_db);
        runenv::catalog_db = nullptr;
        callrecord::reset();
    }

    // The board catalog of a card model, which decides whether out-of-band
    // management can be on.
    void card(const char *board_type)
    {
        sdk::test::runenv_card(CONF_DIR, dir_.path(), board_type);
    }

    // The logged writes, "call args", in order.
    static std::vector<std::string> writes(void)
    {
        std::vector<std::string> out;
        for (const auto &c : callrecord::calls()) {
            // The MDIO write needs its own check, as its name ends in "_wr" and lacks the
            // "_write_" of the register spaces. Reads are left out.
            if (c.name.find("_write_") != std::string::npos || c.name == "cpld_mdio_wr") {
                out.push_back(c.name + " " + c.args);
            }
        }
        return out;
    }
    static size_t count(const std::string &name, const std::string &args)
    {
        size_t n = 0;
        for (const auto &c : callrecord::calls(name)) {
            // The comparison adds 1 for each call whose argument text matches exactly.
            n += c.args == args;
        }
        return n;
    }

    sdk::test::temp_dir dir_{"mgmtswitch_test"};
    sdk::lib::board_state_s *board_ = nullptr;
};

// The bring-up's writes from a block whose registers hold bits of their
// own, which every read-modify-write keeps.
std::vector<std::string>
bring_up_writes (bool oob, bool port3)
{
    // The values follow from preset_block. MAC0_CSR goes from 0x100 to 0x107 and back, NCSI_HW_ARB
    // from 0x30 to 0x3f and then 0xa0030. The PHY's 0xffff masked with 0x7ff8 gives 0x7ff9, then
    // 0xfff9 with the reset bit. MES addresses are port base plus 0x68. Page 18 (0x12) is selected
    // twice in a row because the read and the write after it each select it.
    std::vector<std::string> w = {
        "pal_cpld_ps48_write_serdes 0x10 0x1",
        "pal_cpld_ps48_write_serdes 0x14 0x1",
        "pal_cpld_ps48_write_serdes 0x18 0x1",
        "pal_cpld_ps48_write_mac0_csr 0x4 0x107",
        "pal_cpld_ps48_write_ncsi_hw_arb 0x4 0x3f",
        "pal_cpld_ps48_write_swi_csr 0x4 0x9",
        "pal_cpld_ps48_write_swi_csr 0x4 0x1",
        "pal_cpld_ps48_write_mes 0x768 0x10",
        "pal_cpld_ps48_write_mes 0x868 0x0",
        "pal_cpld_ps48_write_mes 0x968 0x0",
        "pal_cpld_ps48_write_mes 0xa68 0x0",
        "pal_cpld_ps48_write_mac0_csr 0x4 0x107",
        "pal_cpld_ps48_write_mac0_csr 0x4 0x100",
        "pal_cpld_ps48_write_mac0 0x408 0x60000001",
        "pal_cpld_ps48_write_mac0 0x404 0x62000000",
        "pal_cpld_ps48_write_ncsi_hw_arb 0x4 0xa0030",
        "pal_cpld_ps48_write_mes 0x768 0x11",
        "pal_cpld_ps48_write_serdes 0x10 0x0",
        "pal_cpld_ps48_write_mes 0x868 0x1",
        "cpld_mdio_wr reg=22 0x3",
        std::string("cpld_mdio_wr reg=16 page=3 ") + (oob ? "0x888" : "0x1040"),
        "cpld_mdio_wr reg=22 0x3",
        "cpld_mdio_wr reg=17 page=3 0x44c5",
        "cpld_mdio_wr reg=22 0x12",
        "cpld_mdio_wr reg=22 0x12",
        "cpld_mdio_wr reg=20 page=18 0x7ff9",
        "cpld_mdio_wr reg=22 0x12",
        "cpld_mdio_wr reg=20 page=18 0xfff9",
    };
    // Without out-of-band management lane 1 leaves reset, and port 2 at 0x968 is enabled after it.
    if (!oob) {
        w.insert(w.end(), {"pal_cpld_ps48_write_serdes 0x14 0x0",
                           "pal_cpld_ps48_write_mes 0x968 0x1"});
    }
    // Lane 2 and port 3 come last, so this pair must be added after the one above.
    if (port3) {
        w.insert(w.end(), {"pal_cpld_ps48_write_serdes 0x18 0x0",
                           "pal_cpld_ps48_write_mes 0xa68 0x1"});
    }
    return w;
}

// Sets bits that bring-up has no business with, such as 0x100 in MAC0_CSR and 0x10 in port 0's
// control, so that a plain write in place of a read-modify-write would show up in the log.
void
preset_block (void)
{
    palsim::mes_block_clear();
    palsim::ps48_set(ps48_space_e::MAC0_CSR, 4, 0x100);
    palsim::ps48_set(ps48_space_e::NCSI_HW_ARB, 4, 0x30);
    palsim::ps48_set(ps48_space_e::SWI_CSR, 4, 0x1);
    palsim::ps48_set(ps48_space_e::MAC0, 0x408, 0x1);
    palsim::ps48_set(ps48_space_e::MES, 0x768, 0x10);
    palsim::phy_set(18, 20, 0xffff);
}

TEST_F(MesTest, BringUpWritesInOrder)
{
    const struct {
        const char *board_type;
        int16_t cpld10, cpld18;
        bool oob, port3;
    } cases[] = {
        // No out-of-band management on this card; port 3 wired or not.
        {"Ferrow100", 0x80, 0, false, true},
        {"Ferrow100", 0x00, 0, false, false},
        // Out-of-band management on: port 2's lane stays in reset.
        {"ZHC2-25", 0x00, 0x02, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.board_type << " cpld10 " << c.cpld10);
        card(c.board_type);
        board_->cpld_regs[10] = c.cpld10;
        board_->cpld_regs[18] = c.cpld18;
        preset_block();
        // Starts the log over, so that writes() holds this case's bring-up alone.
        callrecord::log_start();
        EXPECT_EQ(mes_switch_init(nullptr), 0);
        EXPECT_EQ(writes(), bring_up_writes(c.oob, c.port3));
        // Besides the log, the register itself must show port 2 disabled under out-of-band
        // management and enabled otherwise.
        EXPECT_EQ(palsim::ps48_get(ps48_space_e::MES, 0x968), c.oob ? 0u : 1u);
    }
}

TEST_F(MesTest, BringUpOrsFailuresAndGoesOn)
{
    // The two failures use separate bits, 4 and 2, so the expected 6 proves that both reached the
    // result.
    callrecord::fail_next("pal_cpld_ps48_read_swi_csr", 4);
    callrecord::fail_next("cpld_mdio_wr", 2);
    EXPECT_EQ(mes_switch_init(nullptr), 6);
    // Every port's software status is down all the same.
    for (uint32_t hw : {0x700u, 0x800u, 0x900u, 0xa00u}) {
        // Starts from the opposite value, so that DOWN can only have come from the call.
        sdk::types::port_oper_status_t s = sdk::types::PORT_OPER_STATUS_UP;
        EXPECT_EQ(mes_get_port_sw_status(hw, &s), 0);
        EXPECT_EQ(s, sdk::types::PORT_OPER_STATUS_DOWN);
    }
    // Port 1 is enabled after both failing calls, which shows that the sequence ran on.
    EXPECT_EQ(palsim::ps48_get(ps48_space_e::MES, 0x868), 1u);
}

TEST_F(MesTest, PortStatus)
{
    // Carries bits outside 5 to 20 too, which the check must ignore. Flipping 0x20 changes bit 5,
    // the lowest one compared, and is enough to take the link down.
    constexpr uint32_t LANE_UP = 0x210175;
    // Port 0's rows put 9 in the mode register yet expect mode 1, since that port's mode is fixed.
    // Port 2 (0x900) has three rows, with both links up, only the lane, and only the PHY: just the
    // first counts as up. The other ports expect the mode register less one.
    const struct {
        uint32_t hw_port;
        uint32_t pc, lane1, lane2, lane3;
        uint16_t phy;
        uint32_t mode_reg, status_word;
        iswitch_port_status_s_ want;
    } cases[] = {
        {0x700, 1u << 25, 0, 0, 0, 0, 9, 0, {1, 1, 0, 1}},
        {0x700, ~(1u << 25), 0, 0, 0, 0, 9, 5, {0, 0, 0, 1}},
        {0x800, 0, LANE_UP, 0, 0, 0, 3, 0, {1, 1, 0, 2}},
        {0x800, 0, LANE_UP ^ 0x20, 0, 0, 0, 3, 0, {0, 1, 0, 2}},
        {0x900, 0, 0, LANE_UP, 0, 1 << 10, 4, 1, {1, 0, 0, 3}},
        {0x900, 0, 0, LANE_UP, 0, 0, 4, 1, {0, 0, 0, 3}},
        {0x900, 0, 0, 0, 0, 1 << 10, 4, 1, {0, 0, 0, 3}},
        {0xa00, 0, 0, 0, LANE_UP, 0, 1, 0, {1, 1, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.hw_port << " pc " << c.pc);
        palsim::mes_block_clear();
        palsim::ps48_set(ps48_space_e::PC, 64, c.pc);
        palsim::ps48_set(ps48_space_e::SERDES, 64, c.lane1);
        palsim::ps48_set(ps48_space_e::SERDES, 68, c.lane2);
        palsim::ps48_set(ps48_space_e::SERDES, 72, c.lane3);
        palsim::phy_set(0, 17, c.phy);
        palsim::phy_set(1, 17, 1 << 10);    // another page: never the link
        palsim::ps48_set(ps48_space_e::MES, c.hw_port + 0x1c, c.mode_reg);
        palsim::ps48_set(ps48_space_e::MES, c.hw_port + 0x18, c.status_word);
        iswitch_port_status_s_ s;
        // The filler makes a field that was never written stand out, the reserved one included.
        memset(&s, 0xAA, sizeof(s));
        EXPECT_EQ(mes_get_hwport_status(c.hw_port, &s), 0);
        EXPECT_EQ(s.link_up, c.want.link_up);
        EXPECT_EQ(s.flag, c.want.flag);
        EXPECT_EQ(s.reserved, 0);
        EXPECT_EQ(s.mode, c.want.mode);
    }
}

TEST_F(MesTest, PortStatusOrsAFailedReadAndReadsOn)
{
    // The failed lane read must not stop the two MES reads after it: 0x81c is port 1's mode and
    // 0x818 its status.
    callrecord::fail_next("pal_cpld_ps48_read_serdes", -1);
    iswitch_port_status_s_ s{};
    EXPECT_NE(mes_get_port_status(1, &s), 0);
    EXPECT_EQ(count("pal_cpld_ps48_read_mes", "0x81c"), 1u);
    EXPECT_EQ(count("pal_cpld_ps48_read_mes", "0x818"), 1u);
    EXPECT_EQ(mes_get_port_status(4, &s), -1);
    // 0xb00 works out as port 4, one past the last.
    EXPECT_EQ(mes_get_hwport_status(0xb00, &s), -1);
}

TEST_F(MesTest, CountersGoToTheirOffsets)
{
    // Each register holds its own offset, so a value in the wrong field tells where it came from.
    // The high bits would expose a sign extension in the 64-bit fields. The loop also fills 0x68
    // and 0x6c, which are no counters.
    for (uint32_t reg = 0x44; reg <= 0x88; reg += 4) {
        palsim::ps48_set(ps48_space_e::MES, 0xa00 + reg, 0xF0000000 | reg);
    }
    iswitch_port_stats_s_ stats;
    memset(&stats, 0xAB, sizeof(stats));
    callrecord::fail_next("pal_cpld_ps48_read_mes", 7);    // the first counter, 0x44
    EXPECT_EQ(mes_get_port_stats(3, &stats), 7);
    // Reads by byte offset, to check the table's offsets without relying on the record's field
    // names.
    auto u32_at = [&](size_t off) {
        uint32_t v;
        memcpy(&v, reinterpret_cast<uint8_t *>(&stats) + off, 4);
        return v;
    };
    EXPECT_EQ(stats.rx_octets, 0xF0000064ull);
    EXPECT_EQ(stats.tx_octets, 0xF0000088ull);
    const std::pair<uint32_t, size_t> words[] = {
        {0x48, 20}, {0x4c, 28}, {0x50, 24}, {0x54, 108}, {0x58, 112}, {0x5c, 44},
        {0x60, 36}, {0x70, 116}, {0x74, 60}, {0x78, 68}, {0x7c, 64}, {0x80, 120},
        {0x84, 124},
    };
    for (const auto &[reg, off] : words) {
        EXPECT_EQ(u32_at(off), 0xF0000000 | reg) << off;
    }
    // The failed counter and the bytes the switch has no counter for stay.
    EXPECT_EQ(u32_at(104), 0xABABABABu);
    EXPECT_EQ(u32_at(16), 0xABABABABu);
    EXPECT_EQ(u32_at(100), 0xABABABABu);
}

TEST_F(MesTest, ClearingCounters)
{
    EXPECT_EQ(mes_clear_port_cntrs(2), 0);
    // Port 2's base 0x900 plus 0x3c.
    EXPECT_EQ(writes(), std::vector<std::string>{"pal_cpld_ps48_write_mes 0x93c 0x1"});
    callrecord::log_start();
    // The failure hits port 0, the first one cleared; the other three must still be written and
    // the 8 must come back.
    callrecord::fail_next("pal_cpld_ps48_write_mes", 8);
    EXPECT_EQ(mes_clear_port_cntrs_all(), 8);
    EXPECT_EQ(writes(), (std::vector<std::string>{
                            "pal_cpld_ps48_write_mes 0x73c 0x1",
                            "pal_cpld_ps48_write_mes 0x83c 0x1",
                            "pal_cpld_ps48_write_mes 0x93c 0x1",
                            "pal_cpld_ps48_write_mes 0xa3c 0x1",
                        }));
}

TEST_F(MesTest, SoftwareStatusAndDebounce)
{
    sdk::types::port_oper_status_t s = sdk::types::PORT_OPER_STATUS_UP;
    EXPECT_EQ(mes_get_port_sw_status(0xb00, &s), -1);
    // Lies below the first port's base, so the index calculation wraps and must still be refused.
    EXPECT_EQ(mes_get_port_sw_status(0x600, &s), -1);
    EXPECT_EQ(mes_set_port_sw_status(0xb00, s), -1);
    EXPECT_EQ(mes_set_port_sw_status(0xa00, sdk::types::PORT_OPER_STATUS_UP), 0);
    // Overwritten so that UP has to come from the stored status and not from this variable.
    s = sdk::types::PORT_OPER_STATUS_NONE;
    EXPECT_EQ(mes_get_port_sw_status(0xa00, &s), 0);
    EXPECT_EQ(s, sdk::types::PORT_OPER_STATUS_UP);
    // The software status must not touch the hardware, so the log is still empty here.
    EXPECT_TRUE(callrecord::calls().empty());

    uint8_t debounce = 42;
    EXPECT_EQ(mes_get_port_debounce(0x800, &debounce), -1);
    // The caller's value must survive the refused call.
    EXPECT_EQ(debounce, 42);
    EXPECT_EQ(mes_set_port_debounce(0x800, 1), -1);
}

TEST_F(MesTest, PortState)
{
    sdk::test::trace_capture trace;
    EXPECT_EQ(mes_set_port_state(1, sdk::iswitch::ISWITCH_PORT_MAC_STATE_ENABLE), 0);
    EXPECT_EQ(mes_set_port_state(3, sdk::iswitch::ISWITCH_PORT_MAC_STATE_DISABLE), 0);
    EXPECT_EQ(writes(), (std::vector<std::string>{"pal_cpld_ps48_write_mes 0x868 0x1",
                                                  "pal_cpld_ps48_write_mes 0xa68 0x0"}));
    // Drops the two writes above, so that the empty list at the end speaks for the unsupported
    // state alone.
    callrecord::log_start();
    EXPECT_EQ(mes_set_port_state(1, sdk::iswitch::ISWITCH_PORT_MAC_STATE_TX_ONLY), -1);
    EXPECT_TRUE(trace.logged("Unsupported port state 2 in MES."));
    EXPECT_TRUE(writes().empty());
}

}    // namespace
