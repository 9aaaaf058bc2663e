// The readers of an interface's LLDP status and counters.
#include <atomic>
#include <string>
#include <vector>

#include "agent/core/agent_state.hpp"
#include "agent/core/lldp.hpp"
#include "agent/core/lldp_json.hpp"
#include "lldp_log.hpp"
#include "lldpcli_run.hpp"

namespace core {

namespace {

constexpr const char *LLDP_IF_NAMES[] = {"zhc0", "zhc1", "oob_mnic0"};

// Callers come from any thread of the agent's libraries.
std::atomic<uint64_t> g_status_reads{0};
std::atomic<uint64_t> g_stats_reads{0};

// The interface of the index; null when the readers are closed or the
// index names none.
const char *
readable_if (uint16_t index)
{
    const agent_state *state = agent_state::state();
    if (state == nullptr || state->lldp_gate_ != agent_state::LLDP_GATE_OPEN ||
        index >= std::size(LLDP_IF_NAMES)) {
        return nullptr;
    }
    return LLDP_IF_NAMES[index];
}

// "show <object> ports <ifname> -f json0"
lldpcli_run_s
lldpcli_show (const char *object, const char *ifname)
{
    return lldpcli_run(sdk::lldp::lldpcli_show_args(object, ifname));
}

}    // namespace

sdk::sdk_ret_t
interface_lldp_status_get (uint16_t index, qdx_if_lldp_status_s *status)
{
    const char *ifname = readable_if(index);
    if (ifname == nullptr) {
        return sdk::SDK_RET_OK;
    }
    g_status_reads++;
    lldpcli_run_s run = lldpcli_show("neighbors", ifname);
    if (!run.ok()) {
        LLDP_LOG_ERR("lldp show command for neighbors failed for {} with error {}", ifname,
                     run.status);
        return sdk::SDK_RET_ERR;
    }
    // The interface's own side is read even when the neighbour's answer
    // was not understood; the result says so.
    sdk::sdk_ret_t ret = interface_lldp_parse_json(true, &status->neighbor, run.out);
    run = lldpcli_show("interface", ifname);
    if (!run.ok()) {
        LLDP_LOG_ERR("lldp show command for interface failed for {} with error {}", ifname,
                     run.status);
        return sdk::SDK_RET_ERR;
    }
    if (interface_lldp_parse_json(false, &status->local_if, run.out) != sdk::SDK_RET_OK) {
        ret = sdk::SDK_RET_ERR;
    }
    return ret;
}

sdk::sdk_ret_t
interface_lldp_stats_get (uint16_t index, qdx_if_lldp_stats_s *stats)
{
    const char *ifname = readable_if(index);
    if (ifname == nullptr) {
        return sdk::SDK_RET_OK;
    }
    g_stats_reads++;
    lldpcli_run_s run = lldpcli_show("statistics", ifname);
    if (!run.ok()) {
        LLDP_LOG_ERR("lldp stats command failed for {} with error {}", ifname, run.status);
        return sdk::SDK_RET_ERR;
    }
    return lldp_stats_parse_json(stats, run.out);
}

uint64_t
lldp_status_reads (void)
{
    return g_status_reads;
}

uint64_t
lldp_stats_reads (void)
{
    return g_stats_reads;
}

}    // namespace core
