// The chip's PCIe counters straight from their registers, and the batch
// reports that run other commands in one process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "host_link.hpp"

namespace {

using namespace hostbusctl_test;

constexpr uint64_t IND_REASON = 0x200C4630;
constexpr uint64_t TOT_MSG = 0x200C44A8;
constexpr uint64_t CPL_ERR = 0x200C4648;
constexpr uint64_t PIPE0 = 0x20300000;
constexpr uint64_t PORT_C = 0x20100000;
// From port 0's block to port 1's; RX_EVENTS and RX_BAD_TLP are offsets within such a block.
constexpr uint64_t PORT_STRIDE = 0x40000;
constexpr uint64_t RX_EVENTS = 0x21E4;
constexpr uint64_t RX_BAD_TLP = 0x128;

size_t
count_of (const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

// The line as the command prints it: the name padded to 50 columns, a space, the decimal value.
// The newline is part of the text, so a search for 5 does not match 50.
std::string
counter_line (const std::string &name, long value)
{
    char text[128];
    snprintf(text, sizeof(text), "%-50s %ld\n", name.c_str(), value);
    return text;
}

bool
has_counter (const std::string &out, const std::string &name, long value)
{
    return out.find(counter_line(name, value)) != std::string::npos;
}

// Port 0 is up, port 1 mapped but not accessible.
class Counters : public HostLink {
protected:
    void SetUp() override
    {
        // The base fixture and the link come first, so that the values written below are put on a
        // card already set up.
        HostLink::SetUp();
        bring_up();
        // Byte 13 is the second byte of the fourth word, bits 8 to 15, so 0x00000700 reads as 7.
        write_words(IND_REASON, {0, 0, 0, 0x00000700});                  // byte 13, vfid_oor
        // The low word comes first: 1 + 1 * 2^32 = 0x100000001, which shows that both halves are
        // joined.
        write_words(TOT_MSG, {1, 1});                                    // 2^32 + 1
        write_words(CPL_ERR, {0x00030000});                              // cpl_stat only
        // Lanes are 20 bytes apart, so lane 3 is 60 bytes after the first one.
        write_words(PIPE0 + 0x190 + 20 * 3, {5});                        // lane 3, ports 0-3
        // Two fields in one register: the upper half gives 0x1234 for rc_legacy_ints, the low bits
        // 5 for nullify.
        write_words(PORT_C + RX_EVENTS, {0x12340005});                   // port 0
        write_words(PORT_C + PORT_STRIDE + RX_EVENTS, {0x00000100});     // port 1
        write_words(PORT_C + RX_BAD_TLP, {9});                           // port 0, P side
    }
};

TEST_F(Counters, NonZeroCountersFieldByFieldAndPerPort)
{
    const std::string out = run("hostbusctl counters").out;
    EXPECT_TRUE(has_counter(out, "pxb_sat_tgt_ind_reason.vfid_oor", 7)) << out;
    EXPECT_TRUE(has_counter(out, "pxb_cnt_itr_tot_msg", 0x100000001));
    EXPECT_TRUE(has_counter(out, "pxb_sat_itr_cpl_err.cpl_stat", 3));
    EXPECT_EQ(out.find("pxb_sat_itr_cpl_err.ecrc"), std::string::npos) << "a zero field";
    EXPECT_TRUE(has_counter(out, "port0:pp_sat_pp_pipe_decode_disparity_err_3", 5));
    EXPECT_TRUE(has_counter(out, "port1:pp_sat_pp_pipe_decode_disparity_err_3", 5))
        << "the pipe block of ports 0-3, read for each";
    EXPECT_TRUE(has_counter(out, "port0:pp_port_c_sat_c_port_cnt_rx_events.rc_legacy_ints", 0x1234));
    EXPECT_TRUE(has_counter(out, "port0:pp_port_c_sat_c_port_cnt_rx_events.nullify", 5));
    EXPECT_TRUE(has_counter(out, "port1:pp_port_c_sat_c_port_cnt_rx_events.tlrxerr_unsupp", 1));
    EXPECT_TRUE(has_counter(out, "port0:pp_port_p_sat_p_port_cnt_rx_bad_tlp", 9));
    // Only the P side of port 1 is skipped; its C side counters were still read and printed above.
    EXPECT_NE(out.find("port1:pp_port_p_sat_p_port_cnt not accessible\n"), std::string::npos);
    EXPECT_EQ(out.find("port0:pp_port_p_sat_p_port_cnt not accessible"), std::string::npos);
}

TEST_F(Counters, APortSideReadThatFailsCountsZero)
{
    const captured_s r = captured([] {
        // Set inside the child, so the failure ends with that process. SetUp left 9 in the
        // register, so a read that succeeded would have printed the counter.
        callrecord::fail_next("pal_pciepreg_rd32", -1, 100);
        return run_line("hostbusctl counters");
    });
    EXPECT_EQ(r.out.find("rx_bad_tlp"), std::string::npos) << r.out;
}

TEST_F(Counters, ClearZeroesEveryCounterAndPrintsOnlyWithAll)
{
    const captured_s clear = run("hostbusctl counters -c");
    EXPECT_EQ(clear.out, "port1:pp_port_p_sat_p_port_cnt not accessible\n");
    // The command cleared these in a child process and the test reads them in its own, so this
    // relies on both seeing the same simulated registers. The reason counter is checked at its
    // fourth word, where SetUp wrote, and the 64-bit counter in both halves.
    for (uint64_t reg : {IND_REASON + 12, TOT_MSG, TOT_MSG + 4, CPL_ERR, PIPE0 + 0x190 + 20 * 3,
                         PORT_C + RX_EVENTS, PORT_C + PORT_STRIDE + RX_EVENTS, PORT_C + RX_BAD_TLP}) {
        EXPECT_EQ(sdk::lib::pal_reg_rd32(reg), 0u) << std::hex << reg;
    }
    const captured_s all = run("hostbusctl counters -a");
    // The counters are already zero from the run before, so each printed line ends in " 0" and the
    // count gives the number of counters: 90 + 125 + 108 = 323. Port 1 has 17 fewer than port 0,
    // its P side being inaccessible. The leading space keeps values such as 10 out of the count.
    EXPECT_EQ(count_of(all.out, " 0\n"), 90u + 125u + 108u) << "global, port 0, port 1";
    const std::string cleared = run("hostbusctl counters -c -a").out;
    EXPECT_EQ(count_of(cleared, " 0\n"), 90u + 125u + 108u);
    EXPECT_TRUE(has_counter(cleared, "port0:pp_port_p_sat_p_port_cnt_txbuf_ecc_err", 0));
    // An option the command does not know must leave standard output empty.
    EXPECT_EQ(run("hostbusctl counters -x").out, "");
}

TEST_F(Counters, TechsupportRunsEveryCommandInOneProcess)
{
    // The first section's command fails; the report goes on.
    const captured_s r = captured([] {
        callrecord::fail_next("pcieport_open", -1);
        return run_line("hostbusctl techsupport");
    });
    EXPECT_EQ(r.status, 0);
    // rfind from position 0 tests for a prefix: the failure must be the first thing on standard
    // error.
    EXPECT_EQ(r.err.rfind("pcieport_open failed\n", 0), 0u) << r.err;
    // The rule followed by the command's name marks a section's heading, so this counts sections,
    // including the one that failed.
    EXPECT_EQ(count_of(r.out, "================\nhostbusctl "), 19u);
    for (const char *section :
         {"hostbusctl pmt -l\n", "hostbusctl cfg -xxxx\n", "hostbusctl healthdetails\n"}) {
        EXPECT_NE(r.out.find(std::string("================\n") + section + "----------------\n"),
                  std::string::npos)
            << section;
    }
    EXPECT_NE(r.out.find("port0 devctl"), std::string::npos) << "the last section ran";
}

TEST_F(Counters, HealthdumpRunsItsSectionsForThePort)
{
    // Port 1 is the inaccessible one, so this also shows that a failing section does not stop the
    // later ones. The port is handed on to portcfg, while serdesfw runs without it.
    const captured_s r = run("hostbusctl healthdump -p 1");
    EXPECT_EQ(count_of(r.out, "================\n"), 8u);
    EXPECT_NE(r.out.find("================\nhostbusctl portcfg -p 1 -xxxx\n"), std::string::npos);
    EXPECT_NE(r.out.find("================\nhostbusctl serdesfw\n"), std::string::npos);
    EXPECT_NE(r.err.find("port1 not accessible\n"), std::string::npos) << "its sections go on";
}

}    // namespace
