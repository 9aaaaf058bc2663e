// The LLDP client's json0 answers, which carry what a neighbour announced,
// through the one reader in both its dialects: the input as the
// neighbour, interface and statistics answers of the platform's query and
// of the agent. No list may come out longer than its record holds, and the
// query's texts (which are always terminated) must end within their size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/core/lldp_json.hpp"
#include "sdk/lib/lldp/lldp_json.hpp"
#include "sdk/trace.hpp"

namespace {

int
no_trace (uint32_t, sdk::types::trace_level_e, const char *, ...)
{
    return 0;
}

template <size_t N>
void
check_text (const char (&text)[N])
{
    if (memchr(text, '\0', N) == nullptr) {
        abort();
    }
}

void
check_lists (size_t caps, size_t max_caps, size_t tlvs, size_t max_tlvs)
{
    if (caps > max_caps || tlvs > max_tlvs) {
        abort();
    }
}

void
check (const sdk::lib::if_lldp_info_s &info)
{
    check_text(info.ifname);
    check_text(info.sysname);
    check_text(info.chassis_id);
    check_text(info.sysdescr);
    check_text(info.port_id);
    check_text(info.port_descr);
    check_lists(info.num_caps, sdk::lib::LLDP_MAX_CAPS, info.num_unknown_tlvs,
                sdk::lib::LLDP_MAX_UNKNOWN_TLVS);
    for (const auto &t : info.unknown_tlvs) {
        check_text(t.oui);
        check_text(t.value);
    }
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    // The query's reader traces every answer in full.
    sdk::lib::logger::trace_cb_ = no_trace;
    std::string text(reinterpret_cast<const char *>(data), size);
    for (bool neighbor : {true, false}) {
        sdk::lib::if_lldp_info_s info = {};
        sdk::lib::lldp_info_read(text, neighbor, &info);
        check(info);

        qdx_if_lldp_side_s side = {};
        core::interface_lldp_parse_json(neighbor, &side, text);
        check_lists(side.num_caps, QDX_LLDP_MAX_CAPS, side.num_unknown_tlvs,
                    QDX_LLDP_MAX_UNKNOWN_TLVS);
    }
    sdk::lib::if_lldp_stats_s stats = {};
    sdk::lib::lldp_stats_read(text, &stats);
    qdx_if_lldp_stats_s agent_stats = {};
    core::lldp_stats_parse_json(&agent_stats, text);
    return 0;
}
