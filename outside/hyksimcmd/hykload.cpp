// hykload [--param NAME=VALUE]... [--fail NAME:N:STATUS]... MODULE: loads a
// kernel module into this process's kernel stand-in, unloads it again and
// prints the leak report. Exits 0 when the module loaded and left nothing
// behind, 1 when it leaked, 2 when it did not load or the usage is wrong.
// --fail makes the Nth call of the kernel function NAME fail with STATUS (a
// status name such as HYK_NO_MEMORY, or a number); the module's log lines
// go to standard error as they come.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "hyksim/kernel.hpp"

namespace {

struct status_name_s {
    const char *name;
    HYK_ReturnStatus status;
};

const status_name_s kStatusNames[] = {
#define HYKLOAD_STATUS_NAME(name, text) {#name, name},
    HYK_STATUS_LIST(HYKLOAD_STATUS_NAME)
#undef HYKLOAD_STATUS_NAME
};

int
usage (const char *why)
{
    std::fprintf(stderr,
                 "hykload: %s\nusage: hykload [--param NAME=VALUE]... [--fail NAME:N:STATUS]... "
                 "MODULE\n",
                 why);
    return 2;
}

bool
parse_number (const std::string &text, uint64_t limit, uint64_t *out)
{
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end != '\0' || v > limit) {
        return false;
    }
    *out = v;
    return true;
}

bool
parse_status (const std::string &text, uint64_t *status)
{
    for (const status_name_s &s : kStatusNames) {
        if (text == s.name) {
            *status = s.status;
            return true;
        }
    }
    return parse_number(text, UINT32_MAX, status);
}

// NAME:N:STATUS
bool
arm_failure (const std::string &spec)
{
    const size_t first = spec.find(':');
    const size_t second = first == std::string::npos ? first : spec.find(':', first + 1);
    uint64_t nth = 0;
    uint64_t status = 0;
    if (second == std::string::npos || first == 0 ||
        !parse_number(spec.substr(first + 1, second - first - 1), UINT32_MAX, &nth) || nth == 0 ||
        !parse_status(spec.substr(second + 1), &status)) {
        return false;
    }
    callrecord::fail_nth(spec.substr(0, first), static_cast<int64_t>(status),
                         static_cast<uint32_t>(nth));
    return true;
}

}    // namespace

int
main (int argc, char **argv)
{
    std::vector<hyksim::param_s> params;
    std::string path;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if ((arg == "--param" || arg == "--fail") && i + 1 == argc) {
            return usage(("missing value after " + arg).c_str());
        }
        if (arg == "--param") {
            const std::string p = argv[++i];
            const size_t eq = p.find('=');
            if (eq == std::string::npos || eq == 0) {
                return usage(("bad parameter " + p).c_str());
            }
            params.push_back({p.substr(0, eq), p.substr(eq + 1)});
        } else if (arg == "--fail") {
            if (!arm_failure(argv[++i])) {
                return usage((std::string("bad failure ") + argv[i]).c_str());
            }
        } else if (arg.compare(0, 2, "--") == 0 || !path.empty()) {
            return usage(("unexpected argument " + arg).c_str());
        } else {
            path = arg;
        }
    }
    if (path.empty()) {
        return usage("no module");
    }
    hyksim::log_echo(true);
    hyk_ModuleID id = 0;
    std::string error;
    const HYK_ReturnStatus status = hyksim::load_module(path, params, &id, &error);
    if (status != HYK_OK) {
        std::fprintf(stderr, "hykload: %s not loaded: %s (%s)\n", path.c_str(), error.c_str(),
                     HYK_ReturnStatusToString(status));
        return hyksim::leaks().empty() ? 2 : 1;
    }
    hyksim::unload_module(id);
    const hyksim::leak_report report = hyksim::leaks();
    if (!report.empty()) {
        std::fprintf(stderr, "hykload: %s left behind:\n%s", path.c_str(), report.text().c_str());
        hyksim::reclaim_leaks();
        return 1;
    }
    return 0;
}
