/*
 * Runs the LLDP client for the queries, handing back its output even on failure and tracing why it
 * failed; a separate helper runs shell command text.
 */
#include "lldpcli_run.hpp"

#include <cstdio>
#include <utility>

#include "sdk/fd_read.hpp"
#include "sdk/lib/lldp/client/lldpcli_run.hpp"
#include "sdk/lib/lldp/lldp.hpp"
#include "sdk/trace.hpp"

namespace sdk::lib {

std::string lldpcli_path = LLDPCLI_DEFAULT_PATH;

std::string
cmd_exec (const std::string &cmd)
{
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        SDK_TRACE_ERR("popen failed...skip lldp query");
        return "";
    }
    std::string out;
    // Read before pclose, which closes the pipe; its status is dropped, so a failed command still
    // returns its output.
    sdk::read_all(fileno(p), &out);
    pclose(p);
    return out;
}

bool
lldpcli_show (const char *object, const std::string &ifname, std::string *out)
{
    sdk::lldp::lldpcli_run_s run =
        sdk::lldp::lldpcli_run(lldpcli_path, sdk::lldp::lldpcli_show_args(object, ifname));
    *out = std::move(run.out);
    if (!run.started) {
        SDK_TRACE_ERR("popen failed...skip lldp query");
        return false;
    }
    if (!run.ok()) {
        // The raw wait status: exit 3 shows as 0x300, and 0x0 means the wait or the read failed.
        SDK_TRACE_ERR("%s show %s failed with status 0x%x", lldpcli_path.c_str(), object,
                      run.wait_status);
        return false;
    }
    return true;
}

}    // namespace sdk::lib
