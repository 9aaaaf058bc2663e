// The packet engine as a program: serves the host LIFs' rings of the card
// image (CARDSIM_IMAGE) through the pipeline's tables and the uplinks given,
// until SIGTERM or SIGINT.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "devq/devq.hpp"
#include "front_panel.hpp"
#include "odds/text.hpp"
#include "pktengine/engine.hpp"
#include "pktengine/engine_loop.hpp"
#include "pktengine/uplink.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "show.hpp"

namespace {

using namespace pktengine;

constexpr const char *PROG = "pktengine";
constexpr int EXIT_USAGE = 2;

constexpr const char *USAGE =
    "usage: pktengine [--uplink PORT=tap:NAME | --uplink PORT=sock:PATH]...\n"
    "       pktengine --link PORT up|down\n"
    "       pktengine --show\n"
    "Moves frames between the host LIFs' transmit and receive rings of the card\n"
    "image (CARDSIM_IMAGE), the pipeline's tables and the uplinks, until SIGTERM\n"
    "or SIGINT.\n"
    "  --uplink PORT=tap:NAME   front-panel port PORT's frames on the TAP interface\n"
    "                           NAME (made when missing; needs root)\n"
    "  --uplink PORT=sock:PATH  ... on a SOCK_SEQPACKET socket the engine listens on\n"
    "                           at PATH, one frame per message, one peer at a time\n"
    "  --link PORT up|down      sets the port's signal and exits\n"
    "  --show                   prints the engine's counters and exits\n"
    "  -h, --help               this text\n"
    "Attaching an uplink sets its port's signal, stopping clears it. The exit\n"
    "status is 1 when the engine cannot start, 2 on bad usage.\n";

struct uplink_arg_s {
    uint32_t port;
    std::string spec;
};

// The defaults, with no uplinks either, mean running the engine without uplinks.
struct options_s {
    std::vector<uplink_arg_s> uplinks;
    bool show = false;
    bool link = false;
    uint32_t link_port = 0;
    bool link_up = false;
};

// Returns the exit status, so that a caller can print and leave in one return statement; fail does
// the same with status 1.
int
usage_error (const std::string &what)
{
    fprintf(stderr, "%s: %s\n%s", PROG, what.c_str(), USAGE);
    return EXIT_USAGE;
}

// Writes *port only on success. 0 is refused because front-panel ports count from 1.
bool
parse_port (const std::string &text, uint32_t *port)
{
    uint64_t v;
    if (!strtou64_max(text.c_str(), ENGINE_PORTS, &v) || v == 0) {
        return false;
    }
    *port = uint32_t(v);
    return true;
}

// Requires something after the prefix: "tap:" alone is refused, "tap:x" passes. Checking here
// makes a bad kind a usage error with status 2, before anything is opened; uplink::open would
// report it only during start-up, with status 1.
bool
spec_kind_known (const std::string &spec)
{
    for (const char *kind : {"tap:", "sock:"}) {
        const size_t n = strlen(kind);
        if (spec.size() > n && spec.compare(0, n, kind) == 0) {
            return true;
        }
    }
    return false;
}

// 0 with the options read; else the exit status.
int
parse_options (int argc, char **argv, options_s *opts)
{
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            // Leaves the program from inside the parser, so arguments after the help option are
            // not looked at, while a bad one before it has already been reported.
            fputs(USAGE, stdout);
            exit(0);
        } else if (arg == "--show") {
            opts->show = true;
        } else if (arg == "--uplink") {
            if (!has_value) {
                return usage_error("--uplink needs PORT=tap:NAME or PORT=sock:PATH");
            }
            const std::string value = argv[++i];
            // Splits at the first equals sign, so a path may contain more of them:
            // "3=sock:/run/a=b" gives port 3 and the spec "sock:/run/a=b".
            const size_t eq = value.find('=');
            uplink_arg_s u;
            if (eq == std::string::npos || !parse_port(value.substr(0, eq), &u.port)) {
                return usage_error("bad uplink port in " + value);
            }
            u.spec = value.substr(eq + 1);
            if (!spec_kind_known(u.spec)) {
                return usage_error("bad uplink " + u.spec + " (tap:NAME or sock:PATH)");
            }
            // Each port takes one uplink, so a repeated number is refused even when the specs
            // differ.
            for (const uplink_arg_s &other : opts->uplinks) {
                if (other.port == u.port) {
                    return usage_error("port " + std::to_string(u.port) + " given twice");
                }
            }
            opts->uplinks.push_back(u);
        } else if (arg == "--link") {
            // Both values must exist: for "--link 1" alone, i is 1 and argc is 3, so i + 2 reaches
            // argc and the argument is refused.
            if (i + 2 >= argc) {
                return usage_error("--link needs PORT and up or down");
            }
            if (!parse_port(argv[i + 1], &opts->link_port)) {
                return usage_error(std::string("bad port ") + argv[i + 1]);
            }
            const std::string state = argv[i + 2];
            if (state != "up" && state != "down") {
                return usage_error("bad link state " + state + " (up or down)");
            }
            opts->link = true;
            opts->link_up = state == "up";
            // Steps over the two values; the loop's own increment then moves to the next argument.
            i += 2;
        } else {
            return usage_error("unknown argument " + arg);
        }
    }
    // Counts the modes in use, not the arguments: several --uplink count as one, and a sum of 0 is
    // allowed.
    if (int(opts->show) + int(opts->link) + int(!opts->uplinks.empty()) > 1) {
        return usage_error("--show, --link and --uplink go alone");
    }
    return 0;
}

int
fail (const std::string &what)
{
    fprintf(stderr, "%s: %s\n", PROG, what.c_str());
    return 1;
}

// Written by the signal handler and handed to the engine loop as its stop flag.
std::atomic<bool> g_stop{false};

// Does nothing but store the flag, since little else may be done inside a signal handler.
void
on_stop_signal (int)
{
    g_stop.store(true);
}

// Stops on SIGTERM and SIGINT: the wait is interrupted, not restarted.
void
catch_stop_signals (void)
{
    // The braces zero sa_flags, which leaves SA_RESTART off; this is what makes a blocking wait
    // return with EINTR.
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// Owns an uplink for as long as the engine and the loop use plain pointers to it.
struct attached_s {
    uint32_t port;
    std::unique_ptr<uplink> u;
};

// A signal that cannot be written gives a warning only; start-up and shutdown go on.
void
signal_or_warn (uint32_t port, bool signal)
{
    std::string err;
    if (!port_signal_set(port, signal, &err)) {
        fprintf(stderr, "%s: port %u: %s\n", PROG, port, err.c_str());
    }
}

// Brings up the tables, engine, loop and uplinks in that order, serves until a stop signal and
// then detaches the ports. A start-up failure returns 1 before the loop runs.
int
run (const options_s &opts)
{
    // Comes first so that a stop signal during start-up is recorded in g_stop instead of ending
    // the process at once.
    catch_stop_signals();
    std::unique_ptr<forwarder> fwd = forwarder::factory();
    if (fwd == nullptr) {
        return fail("the pipeline's tables cannot be read");
    }
    auto *mpart = sdk::platform::utils::mpartition::get_instance();
    // 0 stands for having no statistics address: a missing partition gives it here, and
    // INVALID_MEM_ADDRESS is turned into it below.
    const uint64_t lif_stats = mpart ? mpart->start_addr("lif_stats") : 0;
    // The engine gets a plain pointer to the forwarder, so fwd is declared earlier and thus
    // destroyed later than eng.
    engine eng({fwd.get(), tx_frames, rx_view, vlan_strip, devq::assert_intr, eth_stage0_pcs_learn},
               {lif_stats == sdk::platform::utils::INVALID_MEM_ADDRESS ? 0 : lif_stats,
                engine_counters_section()});
    engine_loop loop(eng);
    std::string err;
    if (!loop.bind_notices(&err)) {
        return fail(err);
    }
    std::vector<attached_s> attached;
    for (const uplink_arg_s &a : opts.uplinks) {
        front_panel_port_s fp;
        // Translates the port number into the logical and traffic-manager ports the engine needs,
        // and refuses a port the board lacks before its uplink is opened.
        if (!front_panel_port(a.port, &fp, &err)) {
            return fail(err);
        }
        std::unique_ptr<uplink> u = uplink::open(a.spec, &err);
        if (u == nullptr) {
            return fail("port " + std::to_string(a.port) + ": " + err);
        }
        // The pointer stays valid when ownership moves into attached and when that vector grows,
        // because the uplink object itself does not move.
        uplink *raw = u.get();
        eng.attach_uplink(a.port, fp.logical_port, fp.tm_port,
                          [raw](const frame_t &f) { return raw->send(f); });
        loop.add_uplink(a.port, raw);
        attached.push_back({a.port, std::move(u)});
        // Signalled last, once the engine and the loop both know the uplink, so that the link is
        // not announced before frames can be handled.
        signal_or_warn(a.port, true);
    }
    loop.run(g_stop);
    // The uplinks are still open here; they close when attached goes out of scope on return.
    for (const attached_s &a : attached) {
        eng.detach_uplink(a.port);
        signal_or_warn(a.port, false);
    }
    return 0;
}

}    // namespace

int
main (int argc, char **argv)
{
    options_s opts;
    if (int status = parse_options(argc, argv, &opts)) {
        return status;
    }
    // Handled before the card check below because port_signal_set reports a missing card image
    // itself.
    if (opts.link) {
        std::string err;
        return port_signal_set(opts.link_port, opts.link_up, &err)
                   ? 0
                   : fail("port " + std::to_string(opts.link_port) + ": " + err);
    }
    if (cardsim::card::instance() == nullptr) {
        return fail("no card image (CARDSIM_IMAGE)");
    }
    // Reads the same counter section that run hands to the engine, so another process can print
    // the counters while the engine works.
    if (opts.show) {
        const engine_counters_s *c = engine_counters_section();
        if (c == nullptr) {
            return fail("the engine's counters cannot be read");
        }
        show_counters(*c, stdout);
        return 0;
    }
    return run(opts);
}
