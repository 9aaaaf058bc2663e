// The host side's command line: steps run in order by one host, e.g.
// "hostside -p 0 power-on enumerate list dump 01:00.0".
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostside/host.hpp"
#include "odds/text.hpp"
#include "sdk/stderr_trace.hpp"

namespace {

constexpr const char *k_usage =
    "usage: hostside [-p port] [-t timeout-ms] step...\n"
    "steps: power-on | power-off | enumerate | list | vf-enable <bdf> <numvfs> |\n"
    "       flr <bdf> | dump <bdf> | read <addr> <size> | write <addr> <size> <value>\n"
    "       (<bdf> as bus:device.function in hexadecimal)\n";

// main() asks only about a result other than OK, so BAD_ARG and codes without a case of their own
// share the default text.
const char *
result_text (int rc)
{
    switch (rc) {
    case hostside::UNSUPPORTED:
        return "unsupported request";
    case hostside::TIMEOUT:
        return "completion timeout";
    case hostside::RETRY_EXPIRED:
        return "configuration retry until the deadline";
    case hostside::NO_LINK:
        return "no link";
    case hostside::NO_SPACE:
        return "the BARs do not fit";
    default:
        return "bad argument";
    }
}

// Packs bus, device and function: "02:03.1" becomes 0x200 | 0x18 | 1 = 0x219. On failure *bdf is
// left alone; a null text, which step() passes when the word is missing, is refused.
bool
parse_bdf (const char *text, uint16_t *bdf)
{
    unsigned bus = 0, dev = 0, fn = 0;
    char tail = 0;
    // The trailing %c matches only if something follows the function digit: "01:00.0" converts
    // three fields and passes, "01:00.0x" converts four and is refused.
    if (text == nullptr ||
        sscanf(text, "%2x:%2x.%1u%c", &bus, &dev, &fn, &tail) != 3 || dev > 31 || fn > 7) {
        return false;
    }
    *bdf = uint16_t(bus << 8 | dev << 3 | fn);
    return true;
}

void
list (const hostside::host &h)
{
    for (const hostside::function_s &f : h.functions()) {
        printf("%02x:%02x.%u %04x:%04x class %06x%s", f.bdf >> 8, (f.bdf >> 3) & 0x1f,
               f.bdf & 7u, f.vendorid, f.deviceid, f.classcode, f.vf ? " vf" : "");
        for (const hostside::bar_s &b : f.bars) {
            printf(" bar%u 0x%" PRIx64 "/0x%" PRIx64, b.index, b.addr, b.size);
        }
        printf("\n");
    }
}

// Runs the step at argv[*at], moving *at past its words: OK, a result_e,
// or BAD_ARG with *usage set for words that make no step.
int
step (hostside::host &h, char **argv, int argc, int *at, bool *usage)
{
    // Needs *at < argc, which main()'s loop checks.
    const std::string name = argv[(*at)++];
    auto word = [&]() -> const char * { return *at < argc ? argv[(*at)++] : nullptr; };
    uint16_t bdf = 0;
    uint64_t a = 0, b = 0, c = 0;
    *usage = true;
    // *usage stays true until a step's words have all parsed, so falling through to the end
    // reports bad words and not a failed step.
    if (name == "power-on" || name == "power-off" || name == "enumerate" || name == "list") {
        *usage = false;
        return name == "power-on"    ? h.power_on()
               : name == "power-off" ? h.power_off()
               : name == "enumerate" ? h.enumerate()
                                     : (list(h), hostside::OK);
    }
    // The name is compared before word() runs, so a step of another name consumes nothing here.
    if ((name == "flr" || name == "dump") && parse_bdf(word(), &bdf)) {
        *usage = false;
        std::string text;
        const int rc = name == "flr" ? h.flr(bdf) : h.dump(bdf, &text);
        fputs(text.c_str(), stdout);
        return rc;
    }
    // The && fixes the order in which the words are taken: first the bdf, then the count, whose
    // limit of 0xffff fits the cast to uint16_t.
    if (name == "vf-enable" && parse_bdf(word(), &bdf) && strtou64_max(word(), 0xffff, &a)) {
        *usage = false;
        return h.vf_enable(bdf, uint16_t(a));
    }
    if (name == "read" && strtou64_max(word(), ~0ull, &a) && strtou64_max(word(), 8, &b)) {
        *usage = false;
        const int rc = h.mem_read(a, uint8_t(b), &c);
        if (rc == hostside::OK) {
            printf("0x%" PRIx64 ": 0x%" PRIx64 "\n", a, c);
        }
        return rc;
    }
    if (name == "write" && strtou64_max(word(), ~0ull, &a) && strtou64_max(word(), 8, &b) &&
        strtou64_max(word(), ~0ull, &c)) {
        *usage = false;
        return h.mem_write(a, uint8_t(b), c);
    }
    return hostside::BAD_ARG;
}

}    // namespace

// One host serves all the steps, so later ones find it as power-on or enumerate left it. The first
// step that fails ends the run. Exits 0 when all succeed, 1 when a step fails, 2 for bad usage.
int
main (int argc, char *argv[])
{
    sdk::lib::logger::quiet_traces();
    hostside::config_s cfg;
    uint64_t v = 0;
    for (int opt; (opt = getopt(argc, argv, "p:t:h")) != -1;) {
        // A value out of range, such as -p 8, lands in the last branch with the unknown options:
        // usage on stderr and exit 2.
        if (opt == 'p' && strtou64_max(optarg, 7, &v)) {
            cfg.port = int(v);
        } else if (opt == 't' && strtou64_max(optarg, 3600000, &v)) {
            cfg.timeout = std::chrono::milliseconds(v);
        } else {
            fputs(k_usage, opt == 'h' ? stdout : stderr);
            return opt == 'h' ? 0 : 2;
        }
    }
    if (optind >= argc) {
        fputs(k_usage, stderr);
        return 2;
    }
    hostside::host h(cfg);
    for (int at = optind; at < argc;) {
        const char *name = argv[at];
        bool usage = false;
        const int rc = step(h, argv, argc, &at, &usage);
        // Tested before rc, because step() returns BAD_ARG here too, and bad words exit 2 with the
        // usage text.
        if (usage) {
            fprintf(stderr, "hostside: bad step %s\n%s", name, k_usage);
            return 2;
        }
        if (rc != hostside::OK) {
            fprintf(stderr, "hostside: %s: %s\n", name, result_text(rc));
            return 1;
        }
    }
    return 0;
}
