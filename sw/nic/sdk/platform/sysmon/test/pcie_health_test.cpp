// The PCIe health check on the port model: port 0 trained by the host
// side, ports 1 to 4 set by hand in the shared port table and the bridge's
// configuration space. The check keeps per-port state for the process, so
// each test has a port of its own.
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbus/pciemgr_params.hpp"
#include "pcieport/pcieport.hpp"
#include "pcieport/port_sim.hpp"
#include "pcieport/portcfg_hw.hpp"
#include "sdk/platform/sysmon/pcie_health_clock.hpp"
#include "sdk/test/eventually.hpp"
#include "sdk/test/support.hpp"
#include "sysmon_fixture.hpp"

namespace {

using namespace sysmon_test;
using sysmon::test::pcie_clock_advance_s;

constexpr char SCRIPT_OUT[] = "/tmp/healthlog.out";

struct finding_s {
    uint32_t severity;
    std::string message;
};
// Filled by the event callback. It is global because the callback is set once for the suite and
// captures nothing; SetUp empties it for each test.
std::vector<finding_s> g_findings;

// Zeroes the whole struct first, so everything but the generation and width offered is 0.
pciemgr_params_t
offer (uint8_t gen, uint8_t width)
{
    pciemgr_params_t p;
    memset(&p, 0, sizeof(p));
    p.cap_gen = gen;
    p.cap_width = width;
    return p;
}

// A reference into the shared port table, so a test's change is what the next check reads.
pcieport_t &
rec (int port)
{
    return pcieport_info_get_or_map(1)->pcieport[port];
}

class PcieHealth : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        // Files from an earlier run would count as results: the script appends to its output, and
        // the first test compares that file as a whole.
        for (const char *dir : {"/tlvr", "/var", "/opt", "/tmp"}) {
            fs::remove_all(card(dir));
        }
        fs::create_directories(card("/tmp"));
        // The PCIe manager's region, as its process leaves it.
        const pciemgr_params_t params = offer(4, 16);
        ASSERT_EQ(sdk::test::in_child([&] { return pciehdev_open(&params) == 0 ? 0 : 1; }), 0);
        // The health-log script notes its arguments.
        const std::string script = "/opt/TalvenorVamir/bin/pcieHealthLog.sh";
        // Appends "port|message" per run, which shows that both arrived as separate arguments,
        // spaces included.
        write_file(script, "#!/bin/sh\necho \"$1|$2\" >> \"" + card(SCRIPT_OUT) + "\"\necho logged\n");
        // The script is run by its path, so it needs the execute bits.
        chmod(card(script).c_str(), 0755);

        // Static because g_sysmon_cfg keeps a plain pointer to the catalog, which must outlive
        // this function.
        static auto cat = std::make_unique<sdk::lib::catalog>();
        cat->num_pcie_portspecs = 6;
        for (uint8_t p = 0; p < 6; p++) {
            // Ports 0 to 5, each able to do gen4x16, the value that findings name as the
            // capability.
            cat->pcie_portspecs[p] = {p, p, 4, 16};
        }
        g_sysmon_cfg = {};
        g_sysmon_cfg.catalog = cat.get();
        g_sysmon_cfg.pciehealth_event_cb = [](uint32_t severity, const char *message) {
            g_findings.push_back({severity, message});
        };
        // Tests move this clock by hand with pcie_clock_advance_s, so delays of minutes or an hour
        // take no real time.
        sysmon::test::pcie_clock_use_test(100ull * 1000000);
    }
    void SetUp() override { g_findings.clear(); }

    // A port up to the host at gen x width, as the port model leaves it.
    static void host_up(int port, uint32_t macup, int gen = 4, int width = 16)
    {
        ASSERT_EQ(portcfg_hw_reset(port, 0x1dd8), 0);
        pcieport_t &r = rec(port);
        r.config = 1;
        r.host_power = 1;
        r.cap_gen = 4;
        r.cap_width = 16;
        r.state = PCIEPORTST_UP;
        r.macup = macup;
        r.init_ph = 256;
        r.init_pd = 1024;
        r.init_nph = 256;
        r.init_npd = 1024;
        ASSERT_EQ(portcfg_hw_set_link(port, gen, width), 0);
        ASSERT_EQ(portcfg_hw_writed(port, 0x34c, 0xf), 0);    // equalised
        // Device control with extended tags on (bit 8), 256-byte payload (bits 5 to 7 are 1) and
        // 512-byte read requests (bits 12 to 14 are 2).
        ASSERT_EQ(portcfg_hw_writew(port, 0x88, 0x2930), 0);
    }
    // What the check logged for the port, in order.
    std::vector<std::string> logged(int port) const
    {
        // The port number is part of the tag, so findings on other ports are left out.
        const std::string tag = "port" + std::to_string(port) + " healthlog ";
        std::vector<std::string> found;
        for (const log_line_s &l : log_.lines()) {
            if (size_t at = l.text.find(tag); at != std::string::npos) {
                found.push_back(l.text.substr(at + tag.size()));
            }
        }
        return found;
    }
    static uint32_t severity_of(const std::string &message)
    {
        for (const finding_s &f : g_findings) {
            if (f.message == message) {
                return f.severity;
            }
        }
        // No finding with this text. The tests expect severity 1 or 2, so 0 cannot pass for a
        // match.
        return 0;
    }
    static std::string script_output()
    {
        std::ifstream in(card(SCRIPT_OUT));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    log_capture log_;
};

TEST_F(PcieHealth, SlowLinkFoundOnceThenHeldBackByTheLogDelay)
{
    ASSERT_EQ(pcieport_open(0, 3), 0);
    const pciemgr_params_t p = offer(4, 16);
    ASSERT_EQ(pcieport_hostconfig(0, &p), 0);
    // The host trains at gen 2 while gen 4 was offered, which makes the link slow but up.
    ASSERT_EQ(pcieport::sim::host_power(0, true, 2, 16), 0);
    ASSERT_GE(pcieport_poll(0), 0);
    ASSERT_EQ(rec(0).state, PCIEPORTST_UP);

    check_pcie_health();
    ASSERT_EQ(g_findings.size(), 1u);
    EXPECT_EQ(g_findings[0].severity, 1u);
    EXPECT_EQ(g_findings[0].message, "gen2x16 (capable gen4x16)");
    EXPECT_EQ(pciehw_stats_get(0)->healthlog, 1u);
    const log_line_s line = log_.find("port0 healthlog gen2x16 (capable gen4x16)");
    EXPECT_EQ(line.mod, 2u);
    EXPECT_EQ(line.level, 1u);
    EXPECT_EQ(line.text.back(), ')') << "the trailing newline is dropped";
    // The script runs detached from the check, so its output may come after the check has
    // returned.
    EXPECT_TRUE(sdk::test::eventually([] { return !script_output().empty(); }));
    // Compares the whole file, so no earlier test may have caused a finding; this test has to stay
    // first.
    EXPECT_EQ(script_output(), "0|gen2x16 (capable gen4x16)\n");

    check_pcie_health();
    EXPECT_EQ(g_findings.size(), 1u) << "the same link, logged already";

    // A correctable error: found at +30 s but held back, logged at +61 s.
    ASSERT_EQ(pcieport::sim::aer_error(0, true, 0), 0);
    pcie_clock_advance_s(30);
    check_pcie_health();
    EXPECT_EQ(g_findings.size(), 1u);
    // 61 seconds after the first finding. The error held back at 30 seconds is not lost: this
    // check logs it without a new error.
    pcie_clock_advance_s(31);
    check_pcie_health();
    ASSERT_EQ(g_findings.size(), 2u);
    EXPECT_EQ(g_findings[1].message, "warn_stats 1");
    EXPECT_EQ(pciehw_stats_get(0)->healthlog, 2u);

    // The delay is now 120 s.
    ASSERT_EQ(pcieport::sim::aer_error(0, true, 1), 0);
    // Still inside the delay at 119 seconds, past it at 121 after the next step.
    pcie_clock_advance_s(119);
    check_pcie_health();
    EXPECT_EQ(g_findings.size(), 2u);
    pcie_clock_advance_s(2);
    check_pcie_health();
    ASSERT_EQ(g_findings.size(), 3u);
    EXPECT_EQ(g_findings[2].message, "warn_stats 2");
}

TEST_F(PcieHealth, TenMacUpsWithoutLinkAreFlaps)
{
    host_up(1, 1);
    // Takes macup 1 with the link up as the starting point from which flaps are counted.
    check_pcie_health();
    rec(1).state = PCIEPORTST_MACUP;
    // 10 - 1 is nine without a link, one too few. With 11 it is ten, and the message shows the
    // counter itself, not the difference.
    rec(1).macup = 10;
    check_pcie_health();
    EXPECT_TRUE(logged(1).empty()) << "nine";
    rec(1).macup = 11;
    check_pcie_health();
    EXPECT_EQ(logged(1), std::vector<std::string>{"mac flaps 11"});
    EXPECT_EQ(severity_of("mac flaps 11"), 2u);
}

TEST_F(PcieHealth, DeviceControlCheckedOnceTheHostSettled)
{
    host_up(2, 1);
    check_pcie_health();
    // Puts the check past its settling time, so that the clean result below comes from the
    // register's value.
    pcie_clock_advance_s(301);
    check_pcie_health();
    EXPECT_TRUE(logged(2).empty()) << "extended tags, 256 payload, 512 read request";
    // 0x2930 with bit 8 cleared: extended tags off, payload and read request size unchanged.
    ASSERT_EQ(portcfg_hw_writew(2, 0x88, 0x2830), 0);
    check_pcie_health();
    EXPECT_EQ(logged(2), std::vector<std::string>{"devctl 0x2830 exttag disabled"});
}

TEST_F(PcieHealth, AerStatusReportedOncePerLinkGeneration)
{
    host_up(3, 1);
    // Uncorrectable error status of the AER capability, with bit 4 set.
    ASSERT_EQ(portcfg_hw_writed(3, 0x204, 0x10), 0);
    check_pcie_health();
    // Longer than the log delay after one finding, so the silence comes from the status having
    // been reported for this link generation.
    pcie_clock_advance_s(200);
    check_pcie_health();
    EXPECT_EQ(logged(3), std::vector<std::string>{"uesta 0x00000010"});
    EXPECT_EQ(severity_of("uesta 0x00000010"), 2u);

    rec(3).macup = 2;    // reset: a new link generation
    check_pcie_health();
    EXPECT_EQ(logged(3), (std::vector<std::string>{"uesta 0x00000010", "uesta 0x00000010"}));
}

TEST_F(PcieHealth, AnHourWithoutFindingsResetsTheDelay)
{
    host_up(4, 1);
    // Correctable error status 0x41 with mask 0x1 leaves 0x40, which is what the finding must
    // show.
    ASSERT_EQ(portcfg_hw_writed(4, 0x210, 0x41), 0);
    ASSERT_EQ(portcfg_hw_writed(4, 0x214, 0x1), 0);    // bit 0 masked
    check_pcie_health();
    EXPECT_EQ(logged(4), std::vector<std::string>{"cesta 0x00000040"});
    pcie_clock_advance_s(3601);
    log_.clear();
    // A new link generation makes the unchanged status reportable again, so this check has a
    // finding to log after the quiet hour.
    rec(4).macup = 2;
    check_pcie_health();
    const std::vector<log_line_s> lines = log_.lines();
    // Both start at the size, meaning not found. The two comparisons at the end hold only if both
    // lines exist and the reset comes first.
    size_t reset = lines.size(), health = lines.size();
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].text.find("port4 reset logdelay") != std::string::npos) {
            reset = i;
        } else if (lines[i].text.find("port4 healthlog cesta 0x00000040") != std::string::npos) {
            health = i;
        }
    }
    EXPECT_LT(reset, health);
    EXPECT_LT(health, lines.size());
}

TEST_F(PcieHealth, LongFindingReachesTheScriptWhole)
{
    host_up(5, 1);
    // Too few posted header credits; the other three keep host_up's values and appear in the
    // message beside it.
    rec(5).init_ph = 50;
    check_pcie_health();
    const std::string message = "tx fc credits post 50/1024 nonpost 256/1024";
    EXPECT_EQ(logged(5), std::vector<std::string>{message});
    // Searches and does not compare the file, because it also holds the lines of the tests before
    // this one.
    EXPECT_TRUE(sdk::test::eventually(
        [&] { return script_output().find("5|" + message + "\n") != std::string::npos; }));
}

}    // namespace
