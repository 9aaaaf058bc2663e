// The host's dump of a function's configuration space, decoded by lspci
// as it decodes a real device's.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "hostside/card_side.hpp"
#include "hostside/host.hpp"

namespace {

using namespace hosttest;

// Gives the command's standard output. A command that cannot be started gives an empty string and
// its exit status is dropped, so a failure shows up as missing text in the caller's checks.
std::string
run (const std::string &command)
{
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;) {
            out.append(buf, n);
        }
        pclose(p);
    }
    return out;
}

class LspciDump : public CardSide {};

TEST_F(LspciDump, DecodesIdentityBarsAndCapabilities)
{
    if (system("command -v lspci >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "lspci (pciutils) is not installed";
    }
    // Chosen before the fork, so the child that writes the dump and the parent that reads it agree
    // on the file.
    const std::string path = ::testing::TempDir() + "hostside_lspci_dump.txt";
    const int rc = as_host([&] {
        hostside::host h({});
        if (h.power_on() != hostside::OK || h.enumerate() != hostside::OK) {
            return 1;
        }
        const uint16_t pf = h.find(VENDOR, PCIEHDEVICE_ETH_PF_ID)->bdf;
        std::string dump;
        if (h.vf_enable(pf, 2) != hostside::OK || h.dump(pf, &dump) != hostside::OK) {
            return 2;
        }
        // The temporary stream is flushed and closed at the end of this statement. That matters
        // because the child leaves through _exit, which runs no destructors for objects still
        // open.
        std::ofstream(path) << dump;
        return 0;
    });
    ASSERT_EQ(rc, 0);
    const std::string out = run("lspci -n -vvv -F " + path + " 2>&1");
    // PF BAR 0 sits at the start of the default memory window. The last two entries are cut short:
    // eleven of sixteen address digits fix the VF BARs to 0x4000000000 through 0x40000fffff. VF
    // offset 256 puts the first VF at 0x100 + 0x100 = 0x200, on bus 2.
    const char *expected[] = {
        "01:00.0 0200: 1ab0:1002",
        "Subsystem: 1ab0:4001",
        "Control: I/O- Mem+ BusMaster+",
        "Region 0: Memory at 4000000000 (64-bit, non-prefetchable)",
        "Region 2: Memory at 4000008000 (64-bit, non-prefetchable)",
        "Capabilities: [40] Express (v2) Endpoint",
        "Capabilities: [70] MSI-X: Enable- Count=4",
        "Vector table: BAR=0 offset=00006000",
        "PBA: BAR=0 offset=00007000",
        "Capabilities: [100 v1] Single Root I/O Virtualization (SR-IOV)",
        "IOVCtl:\tEnable+ Migration- Interrupt- MSE+",
        "Initial VFs: 2, Total VFs: 2, Number of VFs: 2",
        "VF offset: 256, stride: 1, Device ID: 1003",
        "Region 0: Memory at 00000040000",    // the VFs' BARs, placed by the host
        "Region 2: Memory at 00000040000",
    };
    // Looks for each text anywhere in the output, so order is not checked, and goes on after a
    // miss to report them all.
    for (const char *line : expected) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
    }
}

}    // namespace
