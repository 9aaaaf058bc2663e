// The PCIe health check: each host port sampled once per monitor interval,
// its findings logged with a delay that backs off while they keep coming.
#include "pcie_health.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "card_files.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehw.hpp"
#include "pcie_snapshot.hpp"
#include "pcieport/pcieport.hpp"
#include "pcieport/portmap.hpp"
#include "pciesvc/pciesys.hpp"
#include "run_program.hpp"
#include "sdk/asic/pd/asicpd_monitor.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sysmon_log.hpp"

namespace {

using sysmon::pcie_port_health_s;
using sysmon::pcie_snapshot_s;

// Runs the health check over the mapped host ports. The first call sets up logging, the device and
// the port map; each later call goes straight to the ports. For a port, the callback gathers a
// sample, lets pcie_find judge it and passes a finding to log_finding, which decides by time
// whether to report it now. The per-port records persist between calls and carry the baselines,
// the logged sample and the delay.
constexpr char HEALTH_LOG_SCRIPT[] = "/opt/TalvenorVamir/bin/pcieHealthLog.sh";
constexpr uint64_t US = 1000000;
constexpr uint64_t QUIET_RESET_US = 3600 * US;
constexpr uint64_t FIRST_DELAY_US = 60 * US;
constexpr uint64_t MAX_DELAY_US = 3600 * US;

pcie_port_health_s g_ports[PCIEPORT_NPORTS];
// Shared by all ports and refreshed while a host is up. It is 0 until then, which turns the clock
// test off.
uint32_t g_want_clock;
bool g_initialised;
bool g_enabled;
bool g_portmap_loaded;

void
pcie_log (sdk::types::trace_level_e level, const char *fmt, va_list ap)
{
    char buf[1024];
    vsnprintf(buf, sizeof(buf), fmt, ap);
    const size_t len = strlen(buf);
    // Callers end their messages with a newline, which the trace function's lines do not need.
    if (len && buf[len - 1] == '\n') {
        buf[len - 1] = '\0';
    }
    sdk::lib::logger::trace_fn()(SYSMON_MOD_EVENTS, level, "[%s:%d] %s", __FILE__, __LINE__, buf);
}

void log_debug (const char *fmt, va_list ap) { pcie_log(sdk::types::TRACE_LEVEL_DEBUG, fmt, ap); }
void log_info (const char *fmt, va_list ap) { pcie_log(sdk::types::TRACE_LEVEL_INFO, fmt, ap); }
void log_warn (const char *fmt, va_list ap) { pcie_log(sdk::types::TRACE_LEVEL_WARN, fmt, ap); }
void log_error (const char *fmt, va_list ap) { pcie_log(sdk::types::TRACE_LEVEL_ERR, fmt, ap); }
void log_flush (void) {}

constexpr pciesys_logger_t LOGGER = {log_debug, log_info, log_warn, log_error, log_flush};

// Without a catalog no ports are added and the result is still true. The first port that cannot be
// added ends the loop.
bool
load_portmap (void)
{
    portmap_init();
    const sdk::lib::catalog *cat = g_sysmon_cfg.catalog;
    const uint32_t count = cat ? cat->num_pcie_portspecs : 0;
    for (uint32_t i = 0; i < count && i < sdk::lib::MAX_PCIE_PORTSPECS; i++) {
        const auto &s = cat->pcie_portspecs[i];
        const pciemgr_port_spec_t spec = {s.host, s.port, s.gen, s.width};
        if (portmap_addhost(&spec) < 0) {
            pciesys_logerror("portmap_add i %d h%d p%d gen%dx%d failed\n", i, spec.host,
                             spec.port, spec.gen, spec.width);
            return false;
        }
    }
    return true;
}

void
start_health_log (int port, const char *message)
{
    const std::vector<std::string> script = {sysmon::card_file(HEALTH_LOG_SCRIPT),
                                             std::to_string(port), message};
    const std::vector<std::string> sink = {"/usr/bin/logger", "-t", "talvenor-pciehealth"};
    // A script that cannot be started is logged and nothing more; the finding still counts as
    // reported.
    if (int rc = sysmon::run_detached_into(script, sink); rc < 0) {
        pciesys_logerror("pcie_healthlog %d failed %d\n", port, rc);
    }
}

void
log_finding (int port, pcie_port_health_s &h, uint64_t now)
{
    // Measures the gap between findings, not between logs, so a problem that keeps coming does not
    // reset its delay by being held back.
    if (now - h.prev_finding > QUIET_RESET_US) {
        pciesys_loginfo("port%d reset logdelay\n", port);
        h.log_delay = 0;
    }
    if (now - h.last_log > h.log_delay) {
        pciesys_logerror("port%d healthlog %s\n", port, h.message);
        if (pciehw_port_stats_t *stats = pciehw_stats_get(port)) {
            stats->healthlog++;
        }
        start_health_log(port, h.message);
        if (g_sysmon_cfg.pciehealth_event_cb) {
            g_sysmon_cfg.pciehealth_event_cb(h.severity, h.message);
        }
        h.last_log = now;
        // The reference moves only when a finding is reported. One held back by the delay
        // therefore still differs from the logged sample and can be reported later.
        h.logged = h.cur;
        // The waits after successive logs are 60, 120, 240, 480, 960 and 1920 seconds, then 3600,
        // where doubling would give 3840.
        h.log_delay = h.log_delay ? std::min(h.log_delay * 2, MAX_DELAY_US) : FIRST_DELAY_US;
    }
    // Also set for findings that were held back.
    h.prev_finding = now;
}

}    // namespace

void
check_pcie_health_callback (int port, void *)
{
    // Guards the index into g_ports.
    if (port < 0 || port >= PCIEPORT_NPORTS) {
        return;
    }
    pcie_port_health_s &h = g_ports[port];
    const uint64_t now = sysmon::pcie_health_now_us();
    sysmon::pcie_gather(port, h, now, &g_want_clock);
    if (sysmon::pcie_find(h, g_want_clock)) {
        log_finding(port, h, now);
    }
}

void
check_pcie_health (void)
{
    if (!g_initialised) {
        // Set before the open, so a failed open is not tried again and the check stays off.
        g_initialised = true;
        // Comes first so that messages from the steps below reach the monitor's trace function.
        pciesys_set_logger(&LOGGER, 1);
        if (pciehdev_open(nullptr) < 0) {
            pciesys_loginfo("no pciemgr: health check disabled\n");
            return;
        }
        if (!g_portmap_loaded) {
            g_portmap_loaded = load_portmap();
        }
        g_enabled = true;
    }
    if (g_enabled) {
        portmap_foreach_port(check_pcie_health_callback, nullptr);
    }
}
