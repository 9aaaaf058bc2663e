// Sampling a port for the PCIe health check.
#include <cstring>

#include "pcie_snapshot.hpp"
#include "pcieport/pcieport.hpp"
#include "pcieport/portcfg.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/asic/pd/asicpd_monitor.hpp"

namespace sysmon {

namespace {

// Fills a port's current sample afresh on each call. The stage tracking runs first and turns state
// changes into times and baselines that outlive the sample; then the counters are copied from the
// shared port information. Registers are read last, and only if the port is accessible. Whatever
// could not be sampled stays 0, which many of the tests take as unknown.
constexpr uint64_t MAC_UP_TIMEOUT_US = 300ull * 1000000;
constexpr uint64_t HOST_SETTLED_US = 300ull * 1000000;

// The card's own bridge, by configuration-space offset.
constexpr uint16_t CFG_DEVCTL = 0x88;
constexpr uint16_t CFG_LNKSTA2 = 0xb2;
constexpr uint16_t CFG_AER_UESTA = 0x204;
constexpr uint16_t CFG_AER_UEMSK = 0x208;
constexpr uint16_t CFG_AER_CESTA = 0x210;
constexpr uint16_t CFG_AER_CEMSK = 0x214;
constexpr uint16_t CFG_PHYSL16_STA = 0x34c;

// Must run after h.cur is cleared, since it sets three of its fields. The stages are tested in
// rising order without else, so a port first seen with its host up gets all three times at once.
void
track_stages (int port, const pcieport_t &p, pcie_port_health_s &h, uint64_t now,
              uint32_t *want_clock)
{
    const int32_t state = p.state;
    const uint32_t gen = p.macup;
    // A changed count reveals a reset even if the port came back up between two samples.
    // base_macup and base_recovery are kept on purpose: flaps are counted from the last link up,
    // across resets.
    if (state <= PCIEPORTST_DOWN || gen != h.gen_seen) {
        if (h.macup_time) {
            pciesys_loginfo("gather%d: reset with gen %d\n", port, gen);
            h.macup_time = 0;
        }
        h.linkup_time = 0;
        h.hostup_time = 0;
        h.base_ltssm = 0;
        h.gen_seen = gen;
    }
    if (state >= PCIEPORTST_MACUP && h.macup_time == 0) {
        h.macup_time = now;
        pciesys_loginfo("gather%d: new mac up time\n", port);
    }
    if (state >= PCIEPORTST_LINKUP && h.linkup_time == 0) {
        h.linkup_time = now;
        // Taken once per link up; the recovery, flap and LTSSM tests measure from here.
        h.base_ltssm = p.ltssm_st_cnt;
        h.base_macup = gen;
        h.base_recovery = pcieport_get_recovery(port);
        pciesys_loginfo("gather%d: new linkup baselines macup %u ltssmst %lu recovery %u\n", port,
                        h.base_macup, static_cast<unsigned long>(h.base_ltssm), h.base_recovery);
    }
    // A port at link up whose host has not come up still counts here. The mark is set again on
    // each sample while this lasts, because the sample starts empty.
    if (state <= PCIEPORTST_LINKUP && h.macup_time && now - h.macup_time > MAC_UP_TIMEOUT_US) {
        h.cur.linkup_timeout = h.gen_seen;
    }
    if (state >= PCIEPORTST_UP) {
        if (h.hostup_time == 0) {
            h.hostup_time = now;
            pciesys_loginfo("gather%d: new host up time\n", port);
        }
        // Judging the host's settings waits until it has been up for more than 300 seconds, giving
        // it time to configure the port.
        if (now - h.hostup_time > HOST_SETTLED_US) {
            h.cur.hostup = h.gen_seen;
        }
        // Below host up the clock stays 0 and its test is skipped, while *want_clock keeps its
        // earlier value.
        h.cur.clock = pcieport_get_clock_freq(port);
        sdk::asic::pd::asicpd_core_freq_get(want_clock);
    }
}

}    // namespace

void
pcie_gather (int port, pcie_port_health_s &h, uint64_t now, uint32_t *want_clock)
{
    // Drops the last sample so that no old value survives an early return.
    h.cur = {};
    h.cur.time_us = now;
    const pcieport_info_t *info = pcieport_info_get_or_map(1);
    if (info == nullptr) {
        return;
    }
    const pcieport_t &p = info->pcieport[port];
    track_stages(port, p, h, now, want_clock);

    pcie_snapshot_s &s = h.cur;
    s.state = p.state;
    s.warn_count = p.warn_correctable + p.warn_replay_rollover + p.warn_replay_timeout;
    s.err_count = p.err_uncorrectable + p.err_surprise_down;
    s.ltssm_count = p.ltssm_st_cnt;
    s.macup = p.macup;
    s.credit_a = static_cast<int32_t>(p.init_ph);
    s.credit_b = static_cast<int32_t>(p.init_pd);
    s.credit_c = static_cast<int32_t>(p.init_nph);
    s.credit_d = static_cast<int32_t>(p.init_npd);
    // Without access the speed and width stay 0, so their tests do not match.
    if (!pcieport_is_accessible(port)) {
        return;
    }
    s.cap_gen = p.cap_gen;
    s.cap_width = p.cap_width;
    portcfg_read_genwidth(port, &s.cur_gen, &s.cur_width);
    s.devctl = portcfg_readw(port, CFG_DEVCTL);
    s.lnksta2 = portcfg_readw(port, CFG_LNKSTA2);
    // Masked errors are dropped: status 0x30 with mask 0x10 leaves 0x20.
    s.uesta = portcfg_readd(port, CFG_AER_UESTA) & ~portcfg_readd(port, CFG_AER_UEMSK);
    s.cesta = portcfg_readd(port, CFG_AER_CESTA) & ~portcfg_readd(port, CFG_AER_CEMSK);
    s.recovery = pcieport_get_recovery(port);
    // Read at gen4 alone, the one speed at which the physl test looks at it.
    if (s.cur_gen == 4) {
        s.physl16 = portcfg_readd(port, CFG_PHYSL16_STA);
    }
}

}    // namespace sysmon
