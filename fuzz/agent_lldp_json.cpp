// The agent's readers of lldpcli's json0 answers, which carry what a
// neighbour announced: the input as a neighbour, interface and statistics
// answer. No list may come out longer than its record holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/core/lldp_json.hpp"

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    for (bool neighbor : {true, false}) {
        qdx_if_lldp_side_s side = {};
        core::interface_lldp_parse_json(neighbor, &side, text);
        if (side.num_caps > QDX_LLDP_MAX_CAPS ||
            side.num_unknown_tlvs > QDX_LLDP_MAX_UNKNOWN_TLVS) {
            abort();
        }
    }
    qdx_if_lldp_stats_s stats = {};
    core::lldp_stats_parse_json(&stats, text);
    return 0;
}
