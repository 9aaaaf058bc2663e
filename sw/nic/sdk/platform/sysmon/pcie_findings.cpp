// The PCIe health check's tests, in the order they are tried. "Same link
// generation" means no MAC-up since the last health log; "logged" is the
// value at that log.
#include <cstdio>

#include "pcie_snapshot.hpp"

namespace sysmon {

namespace {

// Decides whether a port's fresh sample holds something worth reporting. Each test compares the
// sample with the one kept at the last health log, or with the link-up baselines, and ends its
// condition with found, which fills in the severity and message. pcie_find walks the two tables in
// order and stops at the first match, so an earlier test hides later ones for that sample. The
// tests change nothing but the severity and message; moving the logged sample forward is the
// caller's job.
constexpr uint32_t WARNING = 1;
constexpr uint32_t ERROR = 2;
constexpr uint32_t MAC_FLAPS = 9;
constexpr uint64_t LTSSM_BURST = 24;
constexpr int WIDE_LINK = 8;
constexpr int32_t MIN_POSTED_HDR = 100;
constexpr int32_t MIN_POSTED_DATA = 350;
constexpr uint32_t MIN_NONPOSTED_HDR = 90;
constexpr uint16_t LNKSTA2_EQ_DONE = 0x1e;    // 8 GT/s equalisation and its three phases
constexpr uint32_t PHYSL16_EQ_DONE = 0xf;
constexpr uint16_t DEVCTL_EXTTAG = 1u << 8;
constexpr int DEVCTL_PAYLOAD_SHIFT = 5;
constexpr int DEVCTL_READREQ_SHIFT = 12;
constexpr int MIN_PAYLOAD = 256;
constexpr int MIN_READREQ = 512;
// The 3-bit size codes; the reserved ones count as too small.
constexpr int SIZE_CODES[8] = {128, 256, 512, 1024, 2048, 4096, -6, -7};

struct ctx_s {
    pcie_port_health_s &h;
    const pcie_snapshot_s &cur;
    const pcie_snapshot_s &logged;
    uint32_t want_clock;
    bool same;    // same link generation
};

// Returns true so that it can close an && chain and run only when the conditions before it hold.
// Text longer than the message buffer is cut.
template <typename... Args>
bool
found (ctx_s &c, uint32_t severity, const char *fmt, Args... args)
{
    c.h.severity = severity;
    snprintf(c.h.message, sizeof(c.h.message), fmt, args...);
    return true;
}

// The logged count moves only with a health log, so one rise keeps matching on every sample until
// it is logged.
bool
error_stats (ctx_s &c)
{
    return c.cur.err_count > c.logged.err_count &&
           found(c, ERROR, "error_stats %lu", static_cast<unsigned long>(c.cur.err_count));
}

bool
warn_stats (ctx_s &c)
{
    return c.cur.warn_count > c.logged.warn_count &&
           found(c, WARNING, "warn_stats %lu", static_cast<unsigned long>(c.cur.warn_count));
}

// Zero on either side means not measured. The limit is a tenth of the measured value in whole
// numbers: with 1000 wanted, 910 passes (90 < 91) and 909 is a finding (91 >= 90).
bool
clock_freq (ctx_s &c)
{
    const uint32_t have = c.cur.clock, want = c.want_clock;
    const uint32_t diff = have > want ? have - want : want - have;
    return have && want && have != c.logged.clock && diff >= have / 10 &&
           found(c, ERROR, "clock_freq %u (want %u)", have, want);
}

bool
recovery (ctx_s &c)
{
    // After a new MAC-up the logged count belongs to an older link, so the count taken at link up
    // is the reference instead.
    const uint32_t ref = c.same ? c.logged.recovery : c.h.base_recovery;
    return c.cur.recovery && c.cur.recovery != ref &&
           found(c, WARNING, "recovery %u", c.cur.recovery);
}

// Counts MAC-ups since the last link up: with a base of 5, a count of 14 passes and 15 is a
// finding.
bool
mac_flaps (ctx_s &c)
{
    return !c.same && c.cur.macup - c.h.base_macup > MAC_FLAPS &&
           found(c, ERROR, "mac flaps %u", c.cur.macup);
}

// The field holds a generation number, so greater means that a newer generation has timed out than
// the one logged.
bool
linkup_timeout (ctx_s &c)
{
    return c.cur.linkup_timeout > c.logged.linkup_timeout && found(c, WARNING, "link up timeout");
}

bool
genwidth (ctx_s &c)
{
    return found(c, WARNING, "gen%dx%d (capable gen%dx%d)", c.cur.cur_gen, c.cur.cur_width,
                 c.cur.cap_gen, c.cur.cap_width);
}

bool
speed (ctx_s &c)
{
    const int cap = c.cur.cap_gen, gen = c.cur.cur_gen;
    // A port capable of gen4 may run at gen3 without a finding, but one capable of gen3 or less
    // must reach its full speed. Gen 0 means the speed was not read.
    const bool slow = (cap <= 3 && gen && gen < cap) || (cap == 4 && (gen == 1 || gen == 2));
    return slow && !(c.same && gen == c.logged.cur_gen) && genwidth(c);
}

bool
width (ctx_s &c)
{
    const int w = c.cur.cur_width;
    return c.cur.cap_gen <= 4 && w && w < c.cur.cap_width &&
           !(c.same && w == c.logged.cur_width) && genwidth(c);
}

// True if the last log already covers this generation, host up and at this speed; the equalisation
// tests then stay quiet.
bool
logged_at (const ctx_s &c, int gen)
{
    return c.same && c.logged.state >= 4 && c.logged.cur_gen == gen;
}

bool
lnksta2 (ctx_s &c)
{
    // All four bits must be set: 0x0e lacks one and is a finding.
    return c.cur.state >= 4 && c.cur.cur_gen == 3 &&
           (c.cur.lnksta2 & LNKSTA2_EQ_DONE) != LNKSTA2_EQ_DONE && !logged_at(c, 3) &&
           found(c, WARNING, "lnksta2 0x%04x", c.cur.lnksta2);
}

bool
physl (ctx_s &c)
{
    return c.cur.state >= 4 && c.cur.cur_gen == 4 &&
           (c.cur.physl16 & PHYSL16_EQ_DONE) != PHYSL16_EQ_DONE && !logged_at(c, 4) &&
           found(c, WARNING, "physl 0x%08x", c.cur.physl16);
}

bool
uesta (ctx_s &c)
{
    // The same bits are not reported twice within a generation, but count as new after another
    // MAC-up.
    return c.cur.uesta && !(c.same && c.cur.uesta == c.logged.uesta) &&
           found(c, ERROR, "uesta 0x%08x", c.cur.uesta);
}

bool
cesta (ctx_s &c)
{
    return c.cur.cesta && !(c.same && c.cur.cesta == c.logged.cesta) &&
           found(c, WARNING, "cesta 0x%08x", c.cur.cesta);
}

bool
ltssm (ctx_s &c)
{
    // With no link up yet in this generation there is no baseline to count from, so the test is
    // skipped.
    const bool baseline = !c.same && c.h.linkup_time;
    if (!c.same && !baseline) {
        return false;
    }
    const uint64_t ref = c.same ? c.logged.ltssm_count : c.h.base_ltssm;
    // The first comparison keeps the unsigned subtraction from wrapping. From a reference of 100,
    // 124 passes and 125 is a finding.
    return c.cur.ltssm_count > ref && c.cur.ltssm_count - ref > LTSSM_BURST &&
           found(c, WARNING, "intr_ltssmst %lu", static_cast<unsigned long>(c.cur.ltssm_count));
}

bool
credits (ctx_s &c)
{
    const pcie_snapshot_s &s = c.cur, &l = c.logged;
    // A low credit counts only if it differs from the logged one. The cast makes a negative
    // non-posted value huge and so not low, while negative posted values do count as low.
    const bool low = (s.credit_a < MIN_POSTED_HDR && s.credit_a != l.credit_a) ||
                     (s.credit_b < MIN_POSTED_DATA && s.credit_b != l.credit_b) ||
                     (static_cast<uint32_t>(s.credit_c) < MIN_NONPOSTED_HDR && s.credit_c != l.credit_c);
    return s.state >= 4 && s.cur_width >= WIDE_LINK && low &&
           found(c, WARNING, "tx fc credits post %d/%d nonpost %d/%d", s.credit_a, s.credit_b,
                 s.credit_c, s.credit_d);
}

// Holds from the time a generation's host has settled until a health log records that generation.
bool
host_settled (const ctx_s &c)
{
    return c.cur.hostup > c.logged.hostup && c.cur.cur_width >= WIDE_LINK;
}

int
size_code (uint16_t devctl, int shift)
{
    // For example 0x2930 has payload code 1, which is 256, and read request code 2, which is 512;
    // both just pass.
    return SIZE_CODES[(devctl >> shift) & 7];
}

bool
exttag (ctx_s &c)
{
    return host_settled(c) && !(c.cur.devctl & DEVCTL_EXTTAG) &&
           found(c, WARNING, "devctl 0x%04x exttag disabled", c.cur.devctl);
}

bool
maxpayload (ctx_s &c)
{
    const int payload = size_code(c.cur.devctl, DEVCTL_PAYLOAD_SHIFT);
    // Ports with the tag bit clear were already caught by exttag, which comes earlier in the
    // table.
    return host_settled(c) && (c.cur.devctl & DEVCTL_EXTTAG) && payload < MIN_PAYLOAD &&
           found(c, WARNING, "devctl 0x%04x maxpayload %d", c.cur.devctl, payload);
}

bool
maxreadreq (ctx_s &c)
{
    const int readreq = size_code(c.cur.devctl, DEVCTL_READREQ_SHIFT);
    return host_settled(c) && readreq < MIN_READREQ &&
           found(c, WARNING, "devctl 0x%04x maxreadreq %d", c.cur.devctl, readreq);
}

using test_fn = bool (*)(ctx_s &);

constexpr test_fn LINK_TESTS[] = {
    error_stats, warn_stats, clock_freq, recovery, mac_flaps, linkup_timeout, speed,
    width,       lnksta2,    physl,      uesta,    cesta,     ltssm,
};
// Only on a host-up link of eight lanes or more.
constexpr test_fn WIDE_HOST_TESTS[] = {credits, exttag, maxpayload, maxreadreq};

}    // namespace

bool
pcie_find (pcie_port_health_s &h, uint32_t want_clock)
{
    ctx_s c{h, h.cur, h.logged, want_clock, h.cur.macup == h.logged.macup};
    for (test_fn t : LINK_TESTS) {
        if (t(c)) {
            return true;
        }
    }
    // A port below host up goes on to the next table, but finds nothing there: credits checks the
    // state, and the others need cur.hostup, which is gathered only while the host is up.
    if (h.cur.state >= 4 && h.cur.cur_width < WIDE_LINK) {
        return false;
    }
    for (test_fn t : WIDE_HOST_TESTS) {
        if (t(c)) {
            return true;
        }
    }
    return false;
}

}    // namespace sysmon
