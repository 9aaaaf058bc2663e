/*
 * Watches one port's link by sampling its registers in a loop and printing a line when a sample
 * differs from the last one printed. link_poll_io packs several registers into one link_sample, so
 * that link_poll can compare whole samples with memcmp. The wall clock serves the printed stamps
 * only, while the limits run on the monotonic clock, so setting the system time does not move
 * them. What link_poll remembers, the previous sample, the last stamp and the deadlines, lives on
 * its stack and ends with the call.
 */
#include "link_poll.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "ltssm.hpp"
#include "pcieport/pcieport.hpp"
#include "pcieport/portcfg.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace hostbusctl {

namespace {

constexpr uint64_t PORT_STRIDE = 0x40000;
constexpr uint64_t STA_A = 0x2010215C;        // bit 7 PERST# deasserted, bit 10 PHY in reset
constexpr uint64_t STA_B = 0x20102158;        // bits 0-4 LTSSM, bit 6 port gate open
constexpr uint64_t STA_C = 0x201020F8;        // bit 1 LTSSM enabled, bit 3 configuration retry
constexpr uint64_t PERST_INTR = 0x203002E0;   // per four ports, bit 5 - port % 4
constexpr int NO_LINK_GEN = 15;
constexpr int HEADER_INDENT = 40;

// The sample's status bits.
constexpr uint32_t ST_PERST_INTR = 1u << 0;
constexpr uint32_t ST_PERSTN = 1u << 1;
constexpr uint32_t ST_PHYSTATUS = 1u << 2;    // PHY still in reset
constexpr uint32_t ST_PORTGATE = 1u << 3;
constexpr uint32_t ST_CFG_RETRY = 1u << 4;
constexpr uint32_t ST_LTSSM_EN = 1u << 5;
constexpr unsigned ST_LTSSM_SHIFT = 6;
// Five bits, 6 to 10, directly below ST_REVERSED; a wider state would run into that flag.
constexpr uint32_t ST_LTSSM_MASK = 0x1Fu << ST_LTSSM_SHIFT;
constexpr uint32_t ST_REVERSED = 1u << 11;

uint32_t
reg (uint64_t base, int port)
{
    return sdk::lib::pal_reg_rd32(base + PORT_STRIDE * static_cast<uint64_t>(port));
}

uint32_t
flag (uint32_t value, unsigned bit, uint32_t status_bit)
{
    return (value >> bit) & 1 ? status_bit : 0;
}

unsigned
ltssm_of (const link_sample &s)
{
    return (s.status & ST_LTSSM_MASK) >> ST_LTSSM_SHIFT;
}

// Detect flapping between its two states is no news.
void
suppress_noise (link_sample &s)
{
    if (ltssm_of(s) == LTSSM_DETECT_ACTIVE) {
        // Both detect states now compare equal, and a line printed for either one shows
        // detect.quiet.
        s.status = (s.status & ~ST_LTSSM_MASK) | (LTSSM_DETECT_QUIET << ST_LTSSM_SHIFT);
    }
}

// The indent equals the 40 characters of a stamp, so the bars stand over the letters that
// print_change writes; the two must change together. With fifos the right-hand columns move by the
// 8 characters of the FIFO text.
void
print_header (bool fifos)
{
    const int w = HEADER_INDENT;
    printf("%*s perstn_dn2up_interrupt\n", w, "");
    printf("%*s |perstn (pcie refclk good)\n", w, "");
    printf("%*s ||phystatus (phy out of reset)\n", w, "");
    printf("%*s |||ltssm_en (link training ready)\n", w, "");
    printf("%*s ||||portgate_open (traffic can flow)\n", w, "");
    printf("%*s |||||cfg_retry off (cfg trans allowed)\n", w, "");
    printf("%*s |||||| core-recov%s reversed lanes\n", w, "", fifos ? "        " : "");
    printf("%*s |||||| |%s          |\n", w, "", fifos ? "    fifo" : "");
    printf("[yyyy-dd-mm hh:mm:ss.usecs  +time (sec)] IPplgr ---%s genGxW r ltssm\n",
           fifos ? "  rd/wr " : "");
}

double
seconds_between (const timeval &from, const timeval &to)
{
    // The microsecond part may be negative, which the sum absorbs: from 1.9 s to 3.1 s it is 2 -
    // 0.8 = 1.2.
    return double(to.tv_sec - from.tv_sec) + double(to.tv_usec - from.tv_usec) / 1e6;
}

// The local time of `now` and the seconds since the last change line.
class time_stamp {
public:
    const char *format(const timeval &now)
    {
        // Until a line has been marked there is nothing to measure from, so the first stamp shows
        // 0.
        const double since = have_last_ ? seconds_between(last_, now) : 0.0;
        tm local;
        const time_t secs = now.tv_sec;
        localtime_r(&secs, &local);
        snprintf(text_, sizeof(text_), "[%04d-%02d-%02d %02d:%02d:%02d.%06ld +%010.6lf]",
                 local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                 local.tm_min, local.tm_sec, static_cast<long>(now.tv_usec), since);
        // The text stays in the object and is overwritten by the next format call.
        return text_;
    }
    void mark_line(const timeval &now)
    {
        // Kept apart from format so that the stop lines show the time since the last change
        // without counting as one.
        last_ = now;
        have_last_ = true;
    }

private:
    char text_[80] = {};
    timeval last_{};
    bool have_last_ = false;
};

void
print_change (const char *stamp, const link_sample &s, bool fifos)
{
    const uint32_t st = s.status;
    char speed[32] = "";
    // Gen and width both 0 mean that no link speed was read, and the column stays blank. A
    // reversed gen 3 link of 16 lanes gives "gen3x16r", which just fills the 8 columns.
    if (s.gen || s.width) {
        snprintf(speed, sizeof(speed), "gen%dx%-2d%c", static_cast<int>(s.gen),
                 static_cast<int>(s.width), st & ST_REVERSED ? 'r' : ' ');
    }
    const unsigned state = ltssm_of(s);
    // The FIFO levels as " rd/wr": nothing samples them, so both are 0.
    printf("%s %c%c%c%c%c%c %-3d%s %-8s 0x%02x %s\n", stamp, st & ST_PERST_INTR ? 'I' : '-',
           st & ST_PERSTN ? 'P' : '-', st & ST_PHYSTATUS ? '-' : 'p', st & ST_LTSSM_EN ? 'l' : '-',
           st & ST_PORTGATE ? 'g' : '-', st & ST_CFG_RETRY ? '-' : 'r', s.recovery,
           fifos ? "   0/0  " : "", speed, state, ltssm_name(state));
}

}    // namespace

link_poll_io::~link_poll_io() = default;

link_sample
link_poll_io::sample (int port)
{
    const uint32_t a = reg(STA_A, port);
    const uint32_t b = reg(STA_B, port);
    const uint32_t c = reg(STA_C, port);
    // Four ports share a register: port 5 uses the second one, at 0x203402E0, and there bit 5 - 1
    // = 4.
    const uint32_t perst = sdk::lib::pal_reg_rd32(PERST_INTR + PORT_STRIDE * (port / 4));
    // The reserved bytes must be zero too, because link_poll compares them along with the rest.
    link_sample s{};
    s.status = flag(perst, 5 - port % 4, ST_PERST_INTR) | flag(a, 7, ST_PERSTN) |
               flag(a, 10, ST_PHYSTATUS) | flag(b, 6, ST_PORTGATE) | flag(c, 3, ST_CFG_RETRY) |
               flag(c, 1, ST_LTSSM_EN) | (b & 0x1F) << ST_LTSSM_SHIFT;
    // The values below are read only while the port is accessible; otherwise they stay 0, and
    // losing access can itself show up as a change.
    if (pcieport_is_accessible(port)) {
        int gen = 0, width = 0;
        portcfg_read_genwidth(port, &gen, &width);
        if (gen != NO_LINK_GEN) {
            s.gen = static_cast<uint32_t>(gen);
            s.width = static_cast<uint32_t>(width);
        }
        s.status |= pcieport_get_mac_lanes_reversed(port) & 1 ? ST_REVERSED : 0;
        s.recovery = static_cast<uint8_t>(pcieport_get_recovery(port));
    }
    return s;
}

uint64_t
link_poll_io::monotonic_us (void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}

timeval
link_poll_io::wall_clock (void)
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv;
}

void
link_poll_io::pause_us (uint64_t us)
{
    usleep(static_cast<useconds_t>(us));
}

void
link_poll (const link_poll_options &opts, link_poll_io &io)
{
    print_header(opts.fifos);
    const uint64_t start = io.monotonic_us();
    // A deadline of 0 means no limit, here and for l0_stop.
    const uint64_t stop = opts.runtime_s ? start + opts.runtime_s * 1000000 : 0;
    uint64_t l0_stop = 0;
    uint64_t lines = 0;
    // The first sample is compared with an all-zero one, so it prints a line unless it is all zero
    // itself.
    link_sample prev{};
    time_stamp stamp;
    for (;;) {
        link_sample cur = io.sample(opts.port);
        // This has to come before the comparison, or the flapping would still count as a change.
        if (!opts.all_changes) {
            suppress_noise(cur);
        }
        if (memcmp(&cur, &prev, sizeof(cur)) != 0) {
            const timeval now = io.wall_clock();
            const char *text = stamp.format(now);
            print_change(text, cur, opts.fifos);
            lines++;
            // The line that reaches the limit has already been printed; the stop line repeats its
            // stamp.
            if (opts.max_lines && lines >= opts.max_lines) {
                printf("%s stop after %d lines\n", text, static_cast<int>(lines));
                return;
            }
            // Only the first L0 line arms this deadline; leaving L0 and coming back does not
            // extend it.
            if (ltssm_of(cur) == LTSSM_L0 && opts.l0_runtime_s && !l0_stop) {
                l0_stop = io.monotonic_us() + opts.l0_runtime_s * 1000000;
            }
            stamp.mark_line(now);
            prev = cur;
            // Output to a pipe or file is block buffered, so without this a change would show up
            // late.
            fflush(stdout);
        }
        // The limits are checked in every round, changed or not, but only between pauses, so a
        // long pause can overrun them.
        if (stop && io.monotonic_us() >= stop) {
            printf("%s stop after %ld seconds\n", stamp.format(io.wall_clock()),
                   static_cast<long>(opts.runtime_s));
            return;
        }
        if (l0_stop && io.monotonic_us() >= l0_stop) {
            printf("%s stop %ld seconds after L0\n", stamp.format(io.wall_clock()),
                   static_cast<long>(opts.l0_runtime_s));
            return;
        }
        if (opts.poll_pause_us) {
            io.pause_us(opts.poll_pause_us);
        }
    }
}

}    // namespace hostbusctl
