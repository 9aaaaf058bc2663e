// The device manager restarted while the standalone PCIe manager keeps
// serving port 0: every start is a process of its own that connects to
// `hostbusd`, initialises the port's PCI configuration, adds the bundled
// host profile's functions and finalizes them, and then ends without
// saying goodbye, as a crashed manager does. The host behind the port, and
// the PCIe utility, must find one copy of each function after every start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "eth/test/eth_fixture.hpp"
#include "hostbus/pciemgr_msg.hpp"
#include "hostside/host.hpp"
#include "sdk/test/eventually.hpp"

namespace devemu_test {
namespace {

using namespace std::chrono_literals;

constexpr int RESTARTS = 10;
constexpr int PORT = 0;

// A program of the build in a process of its own, its output in a file,
// ended by SIGTERM at the end of the test.
class daemon_process {
public:
    daemon_process(const std::vector<std::string> &argv, const std::string &out) : out_(out)
    {
        pid_ = fork();
        if (pid_ == 0) {
            FILE *f = fopen(out.c_str(), "w");
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
            std::vector<char *> args;
            for (const std::string &a : argv) {
                args.push_back(const_cast<char *>(a.c_str()));
            }
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~daemon_process()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // False once it has ended (then reaped).
    bool running(void)
    {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
        }
        return pid_ > 0;
    }
    std::string output(void) const { return sdk::test::file_contents(out_); }

private:
    std::string out_;
    pid_t pid_ = -1;
};

// True when the PCIe manager takes connections at its socket (a socket
// file may be left from an earlier manager that did not close).
bool
manager_listens (void)
{
    const std::string path = pciemgr_socket_path();
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        fd >= 0 && connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return connected;
}

// What the PCIe utility prints, with its exit status.
std::string
hostbusctl (const std::string &args, int *status)
{
    FILE *p = popen((std::string(HOSTBUSCTL) + " " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; p && (n = fread(buf, 1, sizeof(buf), p)) > 0;) {
        out.append(buf, n);
    }
    const int rc = p ? pclose(p) : -1;
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// A function the host found behind the port: its bdf, vendor and device
// ids, and whether it is a VF.
using function_id = std::tuple<uint16_t, uint16_t, uint16_t, bool>;

class PcieRestart : public EthTest {
protected:
    void SetUp() override
    {
        EthTest::SetUp();
        // The standalone PCIe manager on a hardware board: the bundled
        // FRU's catalog gives it port 0.
        ASSERT_EQ(run_cardsim("board platform hw"), 0);
        ASSERT_EQ(run_cardsim(std::string("board fru ") + CONF_DIR + "/fru.bin"), 0);
        setenv("CONFIG_PATH", CONF_DIR, 1);
        setenv("TMP_DIR", tmp_.path().c_str(), 1);
        setenv("PCIE_POLL_TM", "1000", 1);
        setenv("PCIE_FIFOPRI", "0", 1);
        hostbusd_ = std::make_unique<daemon_process>(
            std::vector<std::string>{HOSTBUSD, "-d", "--log=stdout"}, tmp_.path() + "/hostbusd.out");
        ASSERT_TRUE(sdk::test::eventually(manager_listens, 60s)) << hostbusd_->output();
    }
    void TearDown() override
    {
        hostbusd_.reset();
        for (const char *name : {"CONFIG_PATH", "TMP_DIR", "PCIE_POLL_TM", "PCIE_FIFOPRI"}) {
            unsetenv(name);
        }
        EthTest::TearDown();
    }

    static int run_cardsim(const std::string &args)
    {
        return WEXITSTATUS(system((std::string(CARDSIM) + " " + args + " >/dev/null").c_str()));
    }

    // One start of the device manager in a process of its own, as the
    // card's start-up runs it on hardware: it connects to the PCIe manager
    // while it loads the host profile. Its exit status: 0 when the
    // functions were handed over.
    int start_device_manager(void)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            dm_ = std::make_unique<DeviceManager>(&cfg_);
            dm_->PlatformInit(&cfg_);
            // The pipeline client stays the simulation's; the PCIe manager
            // is the hardware's.
            dm_->platform_type = sdk::platform::PLATFORM_TYPE_HW;
            const bool loaded =
                dm_->LoadHostDevProfile(std::string(CONF_DIR) + "/device.json", "") ==
                sdk::SDK_RET_OK;
            _exit(loaded && dm_->pcie_mgr != nullptr && dm_->pci_cfg_initialized ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What the host finds once the manager loaded the port: every function,
    // the VFs of each PF enabled; a hostside result.
    static int host_finds(hostside::host *host, std::vector<function_id> *found)
    {
        found->clear();
        int rc = host->enumerate();
        const std::vector<hostside::function_s> pfs = host->functions();
        for (const hostside::function_s &pf : pfs) {
            rc = rc == hostside::OK && pf.totalvfs ? host->vf_enable(pf.bdf, pf.totalvfs) : rc;
        }
        for (const hostside::function_s &f : host->functions()) {
            found->emplace_back(f.bdf, f.vendorid, f.deviceid, f.vf);
        }
        std::sort(found->begin(), found->end());
        return rc;
    }

    // The valid entries of the match table, as the PCIe utility lists them.
    size_t match_entries(void)
    {
        int status = 0;
        const std::string out = hostbusctl("pmt -r", &status);
        EXPECT_EQ(status, 0) << out;
        return sdk::test::occurrences(out, "pmt ");
    }

    // The names of the functions in the device table, as the PCIe utility
    // lists them (those off the host's bus too).
    std::vector<std::string> device_table(void)
    {
        int status = 0;
        std::istringstream lines(hostbusctl("dev -a", &status));
        EXPECT_EQ(status, 0);
        std::vector<std::string> names;
        std::string line;
        std::getline(lines, line);    // the heading
        for (std::string name; std::getline(lines, line);) {
            if (std::istringstream(line) >> name) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    sdk::test::temp_dir tmp_{"pcie-restart"};
    std::unique_ptr<daemon_process> hostbusd_;
};

TEST_F(PcieRestart, TenStartsAgainstALoadedPortLeaveOneCopyOfEachFunction)
{
    hostside::config_s cfg;
    cfg.port = PORT;
    cfg.timeout = 20s;
    hostside::host host(cfg);

    std::vector<function_id> first;
    std::vector<std::string> first_table;
    size_t first_entries = 0;
    for (int start = 0; start < RESTARTS; start++) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        ASSERT_EQ(start_device_manager(), 0) << hostbusd_->output();
        // The manager serves its requests on its own loop: the start counts
        // once it has loaded the port.
        ASSERT_TRUE(sdk::test::eventually(
            [&] {
                return sdk::test::occurrences(hostbusd_->output(), "finalize: port 0 ready\n") ==
                       size_t(start + 1);
            },
            60s))
            << hostbusd_->output();
        ASSERT_TRUE(hostbusd_->running()) << hostbusd_->output();
        // The port comes up for the host once it was first finalized, and
        // stays up across the restarts.
        ASSERT_EQ(host.power_on(), hostside::OK) << hostbusd_->output();
        std::vector<function_id> found;
        ASSERT_EQ(host_finds(&host, &found), hostside::OK) << hostbusd_->output();
        const size_t entries = match_entries();
        const std::vector<std::string> table = device_table();
        if (start == 0) {
            // eth0 and its two VFs, eth1 and its two pass-through VFs.
            ASSERT_EQ(found.size(), 6u) << hostbusd_->output();
            std::set<uint16_t> bdfs;
            for (const function_id &f : found) {
                bdfs.insert(std::get<0>(f));
            }
            EXPECT_EQ(bdfs.size(), found.size()) << "a bdf taken twice";
            EXPECT_EQ(std::set<std::string>(table.begin(), table.end()).size(), found.size());
            EXPECT_EQ(table.size(), found.size());
            first = found;
            first_table = table;
            first_entries = entries;
            continue;
        }
        EXPECT_EQ(found, first);
        EXPECT_EQ(table, first_table);
        EXPECT_EQ(entries, first_entries) << "the match table grows";
    }
}

}    // namespace
}    // namespace devemu_test
