// The LLDP client's json0 answers, which carry what a neighbour announced:
// the input as the neighbour, interface and statistics answers. Every
// fixed text of the records must come out terminated within its size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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
check (const sdk::lib::if_lldp_info_s &info)
{
    check_text(info.ifname);
    check_text(info.sysname);
    check_text(info.chassis_id);
    check_text(info.sysdescr);
    check_text(info.port_id);
    check_text(info.port_descr);
    if (info.num_caps > sdk::lib::LLDP_MAX_CAPS ||
        info.num_unknown_tlvs > sdk::lib::LLDP_MAX_UNKNOWN_TLVS) {
        abort();
    }
    for (const auto &t : info.unknown_tlvs) {
        check_text(t.oui);
        check_text(t.value);
    }
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    // The readers trace every answer in full.
    sdk::lib::logger::trace_cb_ = no_trace;
    std::string text(reinterpret_cast<const char *>(data), size);
    for (bool neighbor : {true, false}) {
        sdk::lib::if_lldp_info_s info = {};
        sdk::lib::lldp_info_read(text, neighbor, &info);
        check(info);
    }
    sdk::lib::if_lldp_stats_s stats = {};
    sdk::lib::lldp_stats_read(text, &stats);
    return 0;
}
