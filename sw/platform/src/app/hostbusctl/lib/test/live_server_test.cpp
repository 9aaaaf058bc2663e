// The utility beside the PCIe manager server itself: the server in a
// process of its own serving port 0 by polling, an Ethernet function added
// through the device manager's client, and a host side that powers the
// port on and enumerates it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "background_command.hpp"
#include "card_regs.hpp"
#include "catalog_dir.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbus/pciemgr.hpp"
#include "hostbus/sample_device_record.hpp"
#include "hostbusd/hostbusd.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "hostmem/hostmem.hpp"
#include "hostside/host.hpp"
#include "sdk/card_root.hpp"

namespace {

using namespace hostbusctl_test;

constexpr uint64_t ETH_REGS = 0x13f000000;

// A stat that fails for whatever reason counts as absent, so the callers need no separate error
// case.
bool
exists (const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Both processes build the path through sdk::card_path, so the forked server and the waiting test
// agree on one name.
std::string
ready_marker (void)
{
    return sdk::card_path("/tlvr/run/hostbusctl_test_server_ready");
}

// The server has its ports: the host may power on.
void
server_ready (void)
{
    // The empty file is itself the message. If it cannot be created, the test sees the failure as
    // a wait that runs out.
    FILE *f = fopen(ready_marker().c_str(), "w");
    if (f) {
        fclose(f);
    }
}

// Each test gets a server of its own, forked in SetUp and killed in TearDown. The catalog is a
// member, so it exists before SetUp forks and is still there while TearDown ends the server.
class LiveServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        card_clear();
        for (const char *dir : {"/var/run", "/tlvr/run", "/tlvr/tmp", "/update"}) {
            std::filesystem::create_directories(sdk::card_path(dir));
        }
        // A marker left by an earlier test would end the wait below before this server has its
        // ports.
        unlink(ready_marker().c_str());
        setenv("PCIE_FIFOPRI", "0", 1);
        // Set before the fork, so that the server and the test inherit the same run directory.
        setenv("ZOVIPC_RUN_DIR", sdk::card_path("/zovipc").c_str(), 1);
        server_ = fork();
        if (server_ == 0) {
            pciemgrenv_t *env = pciemgrenv_get();
            hostbusd_catalog_defaults(env);    // the port map, from the test's catalog
            env->poll_port = 1;
            env->poll_dev = 1;
            env->poll_tm = 1000;
            env->params.cap_gen = 4;
            env->params.cap_width = 16;
            env->params.initmode = PCIEMGR_INITMODE_FORCE_INIT;
            env->started = server_ready;
            // _exit keeps the child out of the rest of the test program: no further tests, exit
            // handlers or inherited stdio buffers run there.
            _exit(server_loop(env) < 0 ? 1 : 0);
        }
        // Up to 10000 sleeps of at least 1 ms give the server about ten seconds. The loop ends on
        // either condition, so the marker is checked once more below.
        for (int i = 0; i < 10000 && !exists(ready_marker()); i++) {
            usleep(1000);
        }
        // A failed assertion leaves SetUp at once, and gtest still calls TearDown, which ends the
        // child.
        ASSERT_TRUE(exists(ready_marker())) << "the server started";
        pciemgr client("hostbusctl_test");
        auto eth = sample_device_record(PCIEHDEVICE_ETH, "eth0", ETH_REGS, 0);
        ASSERT_EQ(client.initialize(0), 0);
        // The Ethernet function is added between initialize and finalize of port 0, before a host
        // powers on.
        ASSERT_EQ(client.add_devres(&eth), 0);
        ASSERT_EQ(client.finalize(0), 0);
    }
    void TearDown() override
    {
        // The loop is not asked to end. Waiting for the killed child reaps it and makes sure it is
        // gone before the next test starts its own.
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
    }

    // fn as the host, in a process of its own: its status.
    template <typename Fn>
    static int as_host(Fn fn)
    {
        // Only a process status comes back, so changes fn makes to captured variables are lost and
        // a result keeps just its low eight bits.
        return sdk::test::in_child([&] { return fn(); });
    }

    // The host powers the port on and enumerates it: 0 when both worked.
    static int power_on()
    {
        return as_host([] {
            hostside::host h({});
            // Enumeration is tried only after a successful power-on.
            return h.power_on() == hostside::OK && h.enumerate() == hostside::OK ? 0 : 1;
        });
    }

    catalog_dir catalog_{{{0, 0, 4, 16}}};
    pid_t server_ = -1;
};

TEST_F(LiveServer, LinkpollSeesThePowerOnAndStopsASecondAfterL0)
{
    background_command poll("hostbusctl linkpoll -U 1 -T 20 -t 1000");
    // The power-on waits until the first state is printed. Otherwise the link could leave
    // detect.quiet before the poll had seen it.
    ASSERT_TRUE(poll.wait_for("detect.quiet\n")) << poll.output();
    ASSERT_EQ(power_on(), 0);
    ASSERT_EQ(poll.wait(), 0);
    const std::vector<std::string> lines = lines_of(poll.output());
    ASSERT_GE(lines.size(), 12u) << poll.output();
    EXPECT_EQ(lines[8].rfind("[yyyy-dd-mm hh:mm:ss.usecs  +time (sec)] IPplgr", 0), 0u);
    EXPECT_NE(lines[9].find(" 0x00 detect.quiet"), std::string::npos) << lines[9];
    EXPECT_NE(lines[lines.size() - 2].find("gen4x16  0x10 L0"), std::string::npos) << poll.output();
    EXPECT_NE(lines.back().find("] stop 1 seconds after L0"), std::string::npos) << lines.back();
}

TEST_F(LiveServer, TheUtilityOnALiveLink)
{
    ASSERT_EQ(power_on(), 0);
    const captured_s cfgdump = run("hostbusctl portcfg -xxx");
    const std::vector<std::string> cfglines = lines_of(cfgdump.out);
    ASSERT_EQ(cfglines.size(), 17u) << cfgdump.err;
    EXPECT_EQ(cfglines[0], "00:00.0 hwbridge");
    EXPECT_EQ(cfglines[1].substr(0, 4), "00: ");

    // Host memory written and read back, in pieces of at most 256 bytes.
    EXPECT_EQ(run("hostbusctl rawtlp memwr 0x10000 0xfeedf00d").err, "");
    uint32_t word = 0;
    // Read directly from host memory, so the check does not depend on the utility's own memrd.
    ASSERT_EQ(hostmem::read(0x10000, &word, sizeof(word)), sdk::SDK_RET_OK);
    EXPECT_EQ(word, 0xfeedf00du);
    const std::vector<std::string> dump = lines_of(run("hostbusctl rawtlp memrd 0x10000 600").out);
    // 600 bytes at 16 a line make 37 full lines and one of 8 bytes.
    ASSERT_EQ(dump.size(), 38u);
    // The word 0xfeedf00d lies in memory lowest byte first. The prefix is 10 characters of address
    // and four bytes of 3 characters each, 22 in all.
    EXPECT_EQ(dump[0].substr(0, 22), "00010000: 0d f0 ed fe ");

    // BAR 0's match entry switched off makes the host's access miss.
    ASSERT_EQ(pciehdev_open(nullptr), 0);
    const pciehwdev_t *dev = pciehwdev_get_by_name("eth0");
    ASSERT_NE(dev, nullptr);
    const int pmti = dev->barpmt[0];
    pmt_t entry{};
    ASSERT_EQ(pmt_get(pmti, &entry), 0);
    pmt_kv_t kv;
    pmt_entry_dec(&entry, &kv);
    // The key holds the address from bit 10 on, 50 bits wide, in units of 4 bytes: a stored
    // 0x10000000 is byte address 0x40000000.
    const uint64_t bar0 = ((kv.v >> 10) & ((1ull << 50) - 1)) << 2;
    const auto host_reads_bar = [&] {
        return as_host([&] {
            uint64_t v = 0;
            return hostside::host({}).mem_read(bar0, 4, &v);
        });
    };
    // The editor takes its commands from standard input, so they go through a file. The temporary
    // stream closes at the end of its statement, which flushes the file before freopen opens it.
    const auto edit = [&](const std::string &commands) {
        sdk::test::temp_dir dir("hostbusctl_live_pmt");
        const std::string input = dir.path() + "/input";
        std::ofstream(input) << commands;
        return captured([&] {
            return freopen(input.c_str(), "r", stdin)
                       ? run_line("hostbusctl pmt -i " + std::to_string(pmti))
                       : 99;
        });
    };
    // A good read first shows that the later miss comes from the cleared valid bit alone.
    ASSERT_EQ(host_reads_bar(), hostside::OK);
    EXPECT_EQ(edit("set pmt.valid=0\nwrite\n").err, "");
    // The status of a child process has eight bits, so the expected code is cut down in the same
    // way.
    EXPECT_EQ(host_reads_bar(), hostside::UNSUPPORTED & 0xff);
    edit("set pmt.valid=1\nwrite\n");
    EXPECT_EQ(host_reads_bar(), hostside::OK);
    pciehdev_close();

    const captured_s report = run("hostbusctl techsupport");
    EXPECT_EQ(report.status, 0);
    size_t sections = 0;
    for (const std::string &l : lines_of(report.out)) {
        // The comparison adds 0 or 1, and only a line that is exactly the separator counts.
        sections += l == "================";
    }
    EXPECT_EQ(sections, 19u);
}

}    // namespace
