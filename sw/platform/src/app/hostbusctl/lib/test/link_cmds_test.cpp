// The port, transaction and device-layer commands against a link that a
// host side powered on and enumerated.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "hostmem/hostmem.hpp"
#include "background_command.hpp"
#include "host_link.hpp"
#include "pcieport/port_sim.hpp"
#include "pcieport/portcfg.hpp"

namespace {

using namespace hostbusctl_test;

// The command run with the calls of `call` logged, their arguments after
// its own standard error, one "@args" line each.
captured_s
run_logged (const std::string &line, const char *call)
{
    // Logging, command and printing share one process, because the call log is memory of the
    // process that made the calls. The command's own status is passed on.
    return captured([&] {
        callrecord::log_start();
        const int status = run_line(line);
        for (const callrecord::call_s &c : callrecord::calls(call)) {
            fprintf(stderr, "@%s\n", c.args.c_str());
        }
        return status;
    });
}

// Picks the "@" lines out of the captured standard error and drops the mark, leaving one string of
// arguments per call, in call order.
std::vector<std::string>
logged_args (const captured_s &r)
{
    std::vector<std::string> args;
    for (const std::string &l : lines_of(r.err)) {
        // Host memory's own calls of the same name log "addr=... len=...".
        if (l.rfind('@', 0) == 0 && l.rfind("@addr=", 0) != 0) {
            args.push_back(l.substr(1));
        }
    }
    return args;
}

class LinkCommands : public HostLink {};

TEST_F(LinkCommands, AximstFollowsNewEntriesUntilSignalled)
{
    // -F lists the ring first: once entry 15 is out, it follows.
    background_command follow("hostbusctl aximst -F");
    // Entry 15 ends the first listing of the 16-entry ring. Moving the position before that could
    // mix the new entry with the listing.
    ASSERT_TRUE(follow.wait_for("---------------- port 0 entry 15 ----------------\n"));
    // The register holds the position from bit 1 up. Moving it to 1 makes entry 0 the new one.
    ASSERT_EQ(sdk::lib::pal_reg_wr32(PCIEHW_AXIMST_POS_REG, 1 << 1), sdk::lib::PAL_RET_OK);
    const std::string again = "---------------- port 0 entry 0 ----------------\n";
    // While the first and last match are the same, the heading has appeared once only. The wait
    // ends at the second one, or after about ten seconds.
    for (int i = 0; i < 10000 && follow.output().rfind(again) == follow.output().find(again); i++) {
        usleep(1000);
    }
    follow.signal(SIGTERM);
    EXPECT_EQ(follow.wait(), 0) << "ended by the signal, with status 0";
    const std::string out = follow.output();
    EXPECT_NE(out.rfind(again), out.find(again)) << "the new entry, flushed before the signal";
    // The search starts at the second heading, and the blank after "1" keeps entries 10 to 15 from
    // matching.
    EXPECT_EQ(out.find("entry 1 ", out.rfind(again)), std::string::npos) << "one new entry only";
}

TEST_F(LinkCommands, PortcfgDumpsTheBridgeAsLspciReadsIt)
{
    bring_up(3);
    const captured_s r = run("hostbusctl portcfg -p 0 -xxx");
    const std::vector<std::string> lines = lines_of(r.out);
    // A heading and 16 rows of 16 bytes, the 256 bytes that -xxx asks for.
    ASSERT_EQ(lines.size(), 17u) << r.out << r.err;
    EXPECT_EQ(lines[0], "00:00.0 hwbridge");
    EXPECT_EQ(lines[16].substr(0, 4), "f0: ");
    // The checks above need no other program, so they have run before the test is skipped.
    if (system("command -v lspci >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "lspci (pciutils) is not installed";
    }
    sdk::test::temp_dir dir("hostbusctl_portcfg");
    const std::string path = dir.path() + "/portcfg.txt";
    // The unnamed stream is closed at the end of this statement, so the whole dump is on disk
    // before lspci opens it.
    std::ofstream(path) << r.out;
    const captured_s lspci = captured([&] {
        // execlp replaces the captured process and returns only if lspci cannot be started.
        return execlp("lspci", "lspci", "-n", "-vvv", "-F", path.c_str(), nullptr);
    });
    // Secondary bus 03 is the one given to bring_up() above.
    EXPECT_NE(lspci.out.find("primary=00, secondary=03"), std::string::npos) << lspci.out;
}

TEST_F(LinkCommands, PortcfgSizeGrowsWithTheXs)
{
    bring_up();
    const struct {
        const char *xs;
        size_t lines;
    } cases[] = {{"", 4}, {" -x", 4}, {" -xx", 4}, {" -x -x -x", 16}, {" -xxxxx", 256}};
    for (const auto &c : cases) {
        const std::string line = std::string("hostbusctl portcfg") + c.xs;
        const std::vector<std::string> lines = lines_of(run(line).out);
        ASSERT_EQ(lines.size(), 1 + c.lines) << c.xs;
        if (c.lines == 256) {
            // Row 16 after the heading begins at offset 16 * 16 = 0x100, where the offset takes a
            // third digit.
            EXPECT_EQ(lines[17].substr(0, 5), "100: ");
        }
    }
    // Port 1 is in the catalog but is not served, so it passes the port check and fails on access.
    // Port 2 is not mapped and is refused by the check itself.
    EXPECT_EQ(run("hostbusctl portcfg -p 1").err, "port1 not accessible\n");
    EXPECT_EQ(run("hostbusctl portcfg -p 2").err, "2: invalid port (portmask 0x3)\n");
    EXPECT_EQ(run("hostbusctl portcfg -p 2").status, 1);
}

TEST_F(LinkCommands, AerBitsOfTheBridge)
{
    bring_up();
    // The flag chooses the correctable status, and the number is the bit: 1 << 6 = 0x40, shown as
    // BadTLP+. The next call sets uncorrectable bit 14, 0x4000, shown as CplTO+.
    ASSERT_EQ(pcieport::sim::aer_error(LINK_PORT, true, 6), 0);
    ASSERT_EQ(pcieport::sim::aer_error(LINK_PORT, false, 14), 0);
    const std::vector<std::string> lines = lines_of(run("hostbusctl portaer").out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(0, 37), "UESta: 0x00004000 DLP- SDES- TLP- FCP");
    EXPECT_NE(lines[0].find(" CplTO+ CplAbt-"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[3], "CESta: 0x00000040 RxErr- BadTLP+ BadDLLP- Rollover- Timeout- "
                        "NonFatalErr- IntErr- LogOF-");
    EXPECT_EQ(lines[4].substr(0, 6), "CEMsk:");
}

TEST_F(LinkCommands, HealthDetailsFollowTheLink)
{
    bring_up();
    // Read request code 2 means 128 << 2 = 512 bytes. Payload code 6 lies past the largest defined
    // size (code 5, 4096 bytes), so it prints as -6 and not as a size. Bit 4 is relaxed ordering.
    ASSERT_EQ(portcfg_writew(LINK_PORT, pcieport::PORTCFG_DEVCTL, 6 << 5 | 2 << 12 | 1 << 4), 0);
    std::string out = run("hostbusctl healthdetails").out;
    EXPECT_NE(out.find("port0 physl_sta: 0x"), std::string::npos) << out;
    EXPECT_NE(out.find(" RlxdOrd+ ExtTag"), std::string::npos) << out;
    EXPECT_NE(out.find(" MaxPayload -6 MaxReadReq 512\n"), std::string::npos) << out;
    EXPECT_NE(out.find("port0 tx_fc_credits initial posted   : hdr"), std::string::npos) << out;
    EXPECT_NE(out.find("port0 tx_fc_credits current nonposted: hdr"), std::string::npos) << out;
    EXPECT_EQ(run("hostbusctl healthdetails -p 1").err, "port1 not accessible\n");

    // A Gen3 root port: no 16 GT/s physical layer status.
    power_off();
    bring_up(3, 3);
    out = run("hostbusctl healthdetails -p 0").out;
    // This line must still be there; otherwise the missing physl_sta could just mean that nothing
    // was printed.
    EXPECT_NE(out.find("port0 lnksta2: 0x"), std::string::npos) << out;
    EXPECT_EQ(out.find("physl_sta"), std::string::npos) << out;
}

TEST_F(LinkCommands, HostMemoryWrittenAndReadInPieces)
{
    bring_up();
    constexpr uint64_t ADDR = 0x200000;
    // Values are 4 bytes wide without -s and go to consecutive addresses.
    EXPECT_EQ(run("hostbusctl rawtlp memwr " + std::to_string(ADDR) + " 0x11223344 0x55667788").err, "");
    uint32_t words[2] = {};
    ASSERT_EQ(hostmem::read(ADDR, words, sizeof(words)), sdk::SDK_RET_OK);
    EXPECT_EQ(words[0], 0x11223344u);
    EXPECT_EQ(words[1], 0x55667788u);

    // The requester ID packs bus, device and function: 1 << 8 | 2 << 3 | 3 = 0x0113.
    const std::string memrd = "hostbusctl rawtlp memrd -r 01:02.3 " + std::to_string(ADDR) + " 600";
    const captured_s rd = run_logged(memrd, "hostmem_read");
    const std::vector<std::string> lines = lines_of(rd.out);
    // 600 bytes at 16 a row take 37 full rows and one of 8 bytes, which begins at 37 * 16 = 0x250.
    ASSERT_EQ(lines.size(), 38u);
    // The words are little-endian in memory, so 0x11223344 shows as 44 33 22 11.
    EXPECT_EQ(lines[0], "00200000: 44 33 22 11 88 77 66 55 00 00 00 00 00 00 00 00");
    EXPECT_EQ(lines[37].substr(0, 10), "00200250: ");
    // Reads are cut into pieces of at most 256 bytes: 256 + 256 + 88 = 600. Each call logs port,
    // requester, address and length.
    EXPECT_EQ(logged_args(rd), (std::vector<std::string>{"0 0x0113 0x200000 256",
                                                         "0 0x0113 0x200100 256",
                                                         "0 0x0113 0x200200 88"}));

    // An 8-byte value across a page end is written whole.
    const uint64_t edge = 0x201000 - 4;
    // Four of the eight bytes lie below 0x201000 and four from there on.
    run("hostbusctl rawtlp memwr -s 8 " + std::to_string(edge) + " 0x0102030405060708");
    uint64_t value = 0;
    ASSERT_EQ(hostmem::read(edge, &value, sizeof(value)), sdk::SDK_RET_OK);
    EXPECT_EQ(value, 0x0102030405060708u);

    // The bridge's own bus is the default requester.
    const captured_s def = run_logged("hostbusctl rawtlp memrd 0x200000", "hostmem_read");
    // The default length is 4 bytes.
    EXPECT_EQ(logged_args(def), (std::vector<std::string>{"0 0x0000 0x200000 4"}));
}

TEST_F(LinkCommands, MemcatWritesRawBytesButNotToATerminal)
{
    bring_up();
    // A zero, 0xff and a newline are the bytes that text handling would spoil.
    const uint8_t bytes[16] = {0, 1, 2, 0xff, '\n', 5};
    ASSERT_EQ(hostmem::write(0x300000, bytes, sizeof(bytes)), sdk::SDK_RET_OK);
    const captured_s r = run("hostbusctl rawtlp memcat 0x300000 16");
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end.
    EXPECT_EQ(r.out, std::string(reinterpret_cast<const char *>(bytes), sizeof(bytes)));

    const captured_s tty = captured([] {
        int master = -1, slave = -1;
        // Without a pseudo-terminal the command does not run, so the expected message is missing
        // and the test fails.
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            return 98;
        }
        // Anything still buffered goes to the old standard output before the descriptor is
        // replaced.
        fflush(stdout);
        dup2(slave, STDOUT_FILENO);
        return run_line("hostbusctl rawtlp memcat 0x300000 16");
    });
    // Only standard output was turned into a terminal, so the message on standard error is still
    // captured.
    EXPECT_EQ(tty.err, "redirect stdout for memcat binary data\n");
}

TEST_F(LinkCommands, RawtlpUsageAndRefusals)
{
    bring_up();
    const uint32_t before = 0xabcd;
    ASSERT_EQ(hostmem::write(0x400000, &before, sizeof(before)), sdk::SDK_RET_OK);
    const std::string memwr_usage = "Usage: memwr [-p <port>][-r <reqid>][-s 4|8] <addr> <val1>";
    // rfind() with position 0 compares just the beginning, so the option lines that follow the
    // usage line are left open.
    EXPECT_EQ(run("hostbusctl rawtlp memwr -s 6 0x400000 1").err.rfind(memwr_usage, 0), 0u);
    EXPECT_EQ(run("hostbusctl rawtlp memwr 0x400000").err, "");
    uint32_t after = 0;
    ASSERT_EQ(hostmem::read(0x400000, &after, sizeof(after)), sdk::SDK_RET_OK);
    EXPECT_EQ(after, before) << "no values: nothing written";

    std::string words;
    // One word more than the limit of 12.
    for (int i = 0; i < 13; i++) {
        words += " 0";
    }
    EXPECT_EQ(run("hostbusctl rawtlp raw" + words).err.rfind("too many words (max 12)\nUsage: raw", 0),
              0u);
    EXPECT_EQ(run("hostbusctl rawtlp raw").err.rfind("Usage: raw [-p <port>] word0", 0), 0u);
    EXPECT_EQ(run("hostbusctl rawtlp").err.rfind("Usage: rawtlp memrd|memcat|memwr|raw ...\n", 0), 0u);
    EXPECT_EQ(run("hostbusctl rawtlp memrd").err.rfind("Usage: memrd [-p <port>][-r <reqid>]", 0),
              0u);

    // A 3-word memory read header of 4 bytes at 0x400000.
    const std::string read_tlp = "hostbusctl rawtlp raw 0x00000001 0x000000ff 0x400000";
    const captured_s raw = run(read_tlp);
    // 0xabcd is little-endian in memory, so cd comes first. at() throws when there is no output,
    // which fails the test instead of reading past the end.
    EXPECT_EQ(lines_of(raw.out).at(0), "00000000: cd ab 00 00 00 00 00 00 00 00 00 00 00 00 00 00")
        << raw.err;
    EXPECT_EQ(lines_of(raw.out).size(), 2u);
    // A send that fails has no answer to show.
    const captured_s failed = captured([&] {
        // The failure is set up in the same process that runs the command. The chosen -5 has to
        // come back in the message.
        callrecord::fail_next("rawtlp_send", -5);
        return run_line(read_tlp);
    });
    EXPECT_EQ(failed.err, "rawtlp0 send failed: -5\n");
    EXPECT_EQ(failed.out, "");
}

TEST_F(LinkCommands, DevFindsAFunctionsHostBus)
{
    bring_up(5);
    const pciehwdev_t *dev = pciehwdev_get_by_name("eth0");
    // The name lookup can return null, and the lines below read through the pointer.
    ASSERT_NE(dev, nullptr);
    char spec[32];
    // Both ids are written in hex without a 0x prefix.
    snprintf(spec, sizeof(spec), "%x:%x", dev->vendorid, dev->deviceid);
    // The bus printed is the secondary bus given to bring_up().
    EXPECT_EQ(run(std::string("hostbusctl dev -D ") + spec).out, "5\n");
    EXPECT_EQ(run("hostbusctl dev -D 1234:5678").out, "");
    const captured_s zero = run("hostbusctl dev -D " + std::to_string(dev->vendorid) + ":0");
    EXPECT_EQ(zero.out.rfind("name", 0), 0u) << "a zero id shows the devices";
    // Without a colon there is no device id, so the text is refused with status 1.
    const captured_s bad = run("hostbusctl dev -D 12");
    EXPECT_EQ(bad.err, "12: invalid dev spec\n");
    EXPECT_EQ(bad.status, 1);
}

TEST_F(LinkCommands, PortsOpensTheLowestMappedPortOnly)
{
    bring_up();
    const captured_s r = run_logged("hostbusctl ports", "pcieport_open");
    // Both mapped ports are listed by portmap below, yet there is a single open call, for port 0.
    EXPECT_EQ(logged_args(r), (std::vector<std::string>{"0 1"}));
    EXPECT_FALSE(r.out.empty());
    EXPECT_EQ(run("hostbusctl portmap").out, "host0 port0 gen4x16\nhost1 port1 gen4x16\n");
}

TEST_F(LinkCommands, AximstListsTheRingFromItsPositionOrOneEntry)
{
    bring_up();
    ASSERT_EQ(sdk::lib::pal_reg_wr32(PCIEHW_AXIMST_POS_REG, 5 << 1), sdk::lib::PAL_RET_OK);
    std::vector<std::string> heads;
    for (const std::string &l : lines_of(run("hostbusctl aximst").out)) {
        if (l.rfind("----", 0) == 0) {
            heads.push_back(l);
        }
    }
    ASSERT_EQ(heads.size(), 16u);
    // The listing starts at the position, entry 5, runs to 15, wraps to 0 and ends at 4, the entry
    // just before it.
    EXPECT_EQ(heads[0], "---------------- port 0 entry 5 ----------------");
    EXPECT_EQ(heads[15], "---------------- port 0 entry 4 ----------------");
    // The ring has 16 entries and the number wraps, so 17 shows entry 17 - 16 = 1.
    const std::string one = run("hostbusctl aximst 17").out;
    EXPECT_EQ(one.rfind("---------------- port 0 entry 1 ----------------\n", 0), 0u);
    // The heading and its line end take 49 characters, so a search from 50 could only find a
    // second one.
    EXPECT_EQ(one.find("----------------", 50), std::string::npos) << "one entry only";
    EXPECT_EQ(run("hostbusctl aximst -x").out, "Usage: aximst [-irt][-p port][entry]\n");
}

TEST_F(LinkCommands, DeviceLayerCommandsNeedTheLayer)
{
    sdk::test::temp_dir empty_root("hostbusctl_no_layer");
    const auto without_layer = [&](const char *line) {
        return captured([&] {
            // Set in the captured process only, so the fixture's own card root stays in place for
            // this process and its TearDown().
            setenv("CARD_ROOT", empty_root.path().c_str(), 1);
            return run_line(line);
        });
    };
    const captured_s r = without_layer("hostbusctl hdrt");
    EXPECT_EQ(r.out, "pciehdev_open failed\n");
    EXPECT_EQ(r.status, 1);
    // The same failure is reported differently by the two commands: hdrt writes to standard output
    // and ends with 1, stats writes to standard error and ends with 0.
    const captured_s stats = without_layer("hostbusctl stats");
    EXPECT_EQ(stats.err, "pciehdev_open failed\n");
    EXPECT_EQ(stats.status, 0);
}

}    // namespace
