// hostbusd and hostbusctl as programs on the simulated card, with this
// test as the server on the other side of PCIe port 0.
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "hostbus/pciemgr.hpp"
#include "hostbus/sample_device_record.hpp"
#include "hostside/host.hpp"
#include "program.hpp"
#include "sdk/test/support.hpp"

namespace {

using namespace hostbusd_e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint16_t ETH_PF_ID = 0x1002;
constexpr uint16_t MGMT_ID = 0x1004;
constexpr uint16_t DEBUG_ID = 0x100b;
constexpr uint64_t DEBUG_REGS = 0x13f100000;    // its command page, a notify region

// The bundled configuration with a board catalog that maps host 0 to port
// 0, and the environment both programs run in: the port polled often, no
// real-time priority.
class HostbusdE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The other entries are linked as they are. halde has to be a real directory, because one
        // file in it is replaced.
        for (const fs::directory_entry &e : fs::directory_iterator(CONF_DIR)) {
            if (e.path().filename() != "halde") {
                fs::create_symlink(e.path(), conf_.path() / e.path().filename());
            }
        }
        const fs::path halde = conf_.path() / "halde";
        fs::create_directories(halde);
        for (const fs::directory_entry &e : fs::directory_iterator(CONF_DIR "/halde")) {
            // Not linked: writing the changed catalog through a link would overwrite the bundled
            // file.
            if (e.path().filename() != "catalog.json") {
                fs::create_symlink(e.path(), halde / e.path().filename());
            }
        }
        using boost::property_tree::ptree;
        ptree tree, host0, list;
        boost::property_tree::read_json(CONF_DIR "/halde/catalog.json", tree);
        for (const char *key : {"host", "port"}) {
            host0.put(key, "0");
        }
        host0.put("gen", "3");
        host0.put("width", "4");
        // A child with an empty key is an array element to the property tree's JSON writer, so
        // portspecs comes out as a list with one object.
        list.push_back({"", host0});
        // Replaces the port list of the bundled catalog and leaves its other settings as they were
        // read.
        tree.put_child("pcie.portspecs", list);
        boost::property_tree::write_json((halde / "catalog.json").string(), tree);
        // The programs started by a case inherit these variables, so they must be set before the
        // first program is made.
        setenv("CONFIG_PATH", conf_.path().c_str(), 1);
        setenv("PCIE_POLL_TM", "1000", 1);
        setenv("PCIE_POLL_DEV", "1", 1);
        setenv("PCIE_FIFOPRI", "0", 1);
    }
    void TearDown() override
    {
        for (const char *name : {"CONFIG_PATH", "PCIE_POLL_TM", "PCIE_POLL_DEV", "PCIE_FIFOPRI"}) {
            unsetenv(name);
        }
    }

    static hostside::config_s host_config(void)
    {
        hostside::config_s cfg;
        cfg.port = 0;
        cfg.timeout = 10s;
        return cfg;
    }

    // Made together with the fixture, so the directory already exists when SetUp fills it, and
    // each case gets a new one.
    struct conf_dir {
        sdk::test::temp_dir dir{"hostbusd_conf"};
        fs::path path(void) const { return dir.path(); }
    } conf_;
};

// The first function with this device ID, or null when the host found none. The pointer leads into
// the host's own list, so it must not be used after that list changes.
const hostside::function_s *
find_device (const hostside::host &h, uint16_t deviceid)
{
    for (const hostside::function_s &f : h.functions()) {
        if (f.deviceid == deviceid) {
            return &f;
        }
    }
    return nullptr;
}

TEST_F(HostbusdE2e, AScriptBuildsTheTreeRunsForTheHostAndStopsOnInterrupt)
{
    program cli({HOSTBUSD_PROGRAM});
    cli.write_input("add eth\nadd mgmteth\nshow\ncfg eth0\nfinalize\nrun\n");
    // The host may power on only after this line, because the tree is complete and served once
    // "run" has begun.
    ASSERT_TRUE(cli.wait_for("Running, ^C to exit...\n")) << cli.output();
    EXPECT_NE(cli.output().find("eth0\nmgmteth1\nNAME "), std::string::npos) << cli.output();
    EXPECT_NE(cli.output().find("eth0 config:\n000: "), std::string::npos);

    hostside::host h(host_config());
    ASSERT_EQ(h.power_on(), hostside::OK);
    ASSERT_EQ(h.enumerate(), hostside::OK);
    // One function for eth and one for mgmteth, the two devices the script adds.
    EXPECT_EQ(h.functions().size(), 2u);
    EXPECT_NE(find_device(h, ETH_PF_ID), nullptr);
    EXPECT_NE(find_device(h, MGMT_ID), nullptr);
    ASSERT_EQ(h.power_off(), hostside::OK);

    // Taken before the signal, so that the waits below look only at what is printed after it.
    const size_t before = cli.output().size();
    cli.signal(SIGINT);
    ASSERT_TRUE(cli.wait_for("Running stopped\n", before)) << cli.output();
    // Back at the prompt, where neither signal ends the command line.
    cli.signal(SIGTERM);
    cli.signal(SIGINT);
    cli.write_input("help run\n");
    ASSERT_TRUE(cli.wait_for("run \n", before)) << cli.output();
    // End of input is what finally ends the program, with status 0, although it was sent three
    // signals before.
    cli.close_input();
    EXPECT_EQ(cli.wait(), 0) << cli.output();
}

TEST_F(HostbusdE2e, ThePromptIsShownOnlyOnATerminal)
{
    program on_terminal({HOSTBUSD_PROGRAM}, true);
    ASSERT_TRUE(on_terminal.wait_for("pciemgr> ")) << on_terminal.output();
    on_terminal.write_input("help poll\n");
    // The terminal turns each line end into "\r\n", which is why this differs from the piped
    // output below.
    ASSERT_TRUE(on_terminal.wait_for("poll \r\npciemgr> ")) << on_terminal.output();
    on_terminal.write_input("quit\n");
    EXPECT_EQ(on_terminal.wait(), 0);
    // One prompt at the start and one after "help poll"; "quit" ends the program before a third.
    EXPECT_EQ(sdk::test::occurrences(on_terminal.output(), "pciemgr> "), 2u);
    EXPECT_EQ(on_terminal.output().rfind("pciemgr> ", 0), 0u) << on_terminal.output();

    program piped({HOSTBUSD_PROGRAM});
    piped.write_input("help poll\nquit\n");
    EXPECT_EQ(piped.wait(), 0);
    // The whole output is compared, so a single prompt written to a pipe would fail here.
    EXPECT_EQ(piped.output(), "poll \n");
}

TEST_F(HostbusdE2e, TheMonitorPrintsTheHostsEventsAndPowermodeTakesTheLinkDown)
{
    // Its log on standard output tells when the monitor is a receiver.
    program daemon({HOSTBUSD_PROGRAM, "-d", "--log=stdout"});
    pciemgr client("e2e");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The daemon has only just been started and may not answer yet, so the client tries again
    // every 10 ms for up to 20 seconds.
    while (client.initialize(0) != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no manager";
        std::this_thread::sleep_for(10ms);
    }
    auto eth = sample_device_record(PCIEHDEVICE_ETH, "eth0", 0x13f000000, 2);
    auto dbg = sample_device_record(PCIEHDEVICE_DEBUG, "debug0", DEBUG_REGS, 0);
    ASSERT_EQ(client.add_devres(&eth), 0);
    ASSERT_EQ(client.add_devres(&dbg), 0);
    ASSERT_EQ(client.finalize(0), 0);

    program monitor({HOSTBUSCTL_PROGRAM, "pciemgr", "monitor"});
    ASSERT_TRUE(monitor.wait_for("Monitoring pcie events, ^C to exit...\n")) << monitor.output();
    // The monitor's own line does not yet mean that the daemon knows it. Without this second wait
    // the host could power on too early and the "hostup" event would be missed.
    ASSERT_TRUE(daemon.wait_for("[hostbusd] [info] open: hostbusctl receiver")) << daemon.output();

    hostside::host h(host_config());
    ASSERT_EQ(h.power_on(), hostside::OK);
    ASSERT_EQ(h.enumerate(), hostside::OK);
    const hostside::function_s *pf = find_device(h, ETH_PF_ID);
    ASSERT_NE(pf, nullptr);
    // Kept by value, so the calls after the VFs are enabled and after the second power-on do not
    // depend on the pointer into the host's list.
    const uint16_t pf_bdf = pf->bdf;
    const hostside::function_s *debug = find_device(h, DEBUG_ID);
    ASSERT_NE(debug, nullptr);
    // The BAR leads to DEBUG_REGS, so offset 0x40 is the local address 0x13f100000 + 0x40 =
    // 0x13f100040 that the monitor must print.
    ASSERT_EQ(h.mem_write(debug->bars[0].addr + 0x40, 4, 0xabcd), hostside::OK);
    ASSERT_EQ(h.vf_enable(pf_bdf, 2), hostside::OK);
    ASSERT_EQ(h.flr(pf_bdf), hostside::OK);
    ASSERT_EQ(h.power_off(), hostside::OK);
    // Pieces of lines and not whole ones: the LIF numbers and the BAR's bus address are left out.
    for (const char *line : {"hostup: port 0\n", "memwr: port 0 lif ",
                             "\n    bar 0 baraddr 0x",
                             " baroffset 0x40 size 4 localpa 0x13f100040 data 0xabcd\n",
                             "sriov_numvfs: port 0 lif ", " numvfs 2\n",
                             "reset: port 0 rsttype flr ", "hostdn: port 0\n"}) {
        EXPECT_TRUE(monitor.wait_for(line)) << line << monitor.output();
    }

    ASSERT_EQ(h.power_on(), hostside::OK);
    uint32_t id = 0;
    // Shows that the link is up again, so that the NO_LINK below can be put down to the powermode
    // command.
    ASSERT_EQ(h.cfg_read(pf_bdf, 0, 4, &id), hostside::OK);
    program powermode({HOSTBUSCTL_PROGRAM, "pciemgr", "powermode", "low"});
    EXPECT_EQ(powermode.wait(), 0);
    EXPECT_EQ(powermode.output(), "");
    const auto link_deadline = std::chrono::steady_clock::now() + 20s;
    int result = hostside::OK;
    // The command can return before the link has gone down, so the read is repeated until it fails
    // with NO_LINK or 20 seconds have passed.
    while ((result = h.cfg_read(pf_bdf, 0, 4, &id)) != hostside::NO_LINK &&
           std::chrono::steady_clock::now() < link_deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // Also reached when the time runs out; result then still holds the last read's outcome and the
    // case fails.
    EXPECT_EQ(result, hostside::NO_LINK);
}

}    // namespace
