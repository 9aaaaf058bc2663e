// The status and statistics queries.
#include "sdk/lib/lldp/lldp_json.hpp"
#include "lldpcli_run.hpp"
#include "sdk/lib/lldp/lldp.hpp"

namespace sdk::lib {

namespace {

bool
info_query (const char *object, const std::string &ifname, bool neighbor,
            if_lldp_info_s *info)
{
    std::string out;
    bool ran = lldpcli_show(object, ifname, &out);
    // The text is read all the same: a failing client may still have
    // answered in part.
    bool read = lldp_info_read(out, neighbor, info) == lldp_read_e::OK;
    return ran && read;
}

}    // namespace

sdk_ret_t
if_lldp_status_get (const std::string &ifname, if_lldp_status_s *status)
{
    *status = {};
    bool ok = info_query("neighbors", ifname, true, &status->neighbor_status);
    ok &= info_query("interface", ifname, false, &status->local_if_status);
    return ok ? SDK_RET_OK : SDK_RET_ERR;
}

sdk_ret_t
if_lldp_stats_get (const std::string &ifname, if_lldp_stats_s *stats)
{
    std::string out;
    bool ran = lldpcli_show("statistics", ifname, &out);
    bool read = lldp_stats_read(out, stats) == lldp_read_e::OK;
    return ran && read ? SDK_RET_OK : SDK_RET_ERR;
}

}    // namespace sdk::lib
