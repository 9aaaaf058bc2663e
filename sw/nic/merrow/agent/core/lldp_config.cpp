// The system identity the LLDP daemon announces.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "agent/core/lldp.hpp"
#include "api/qdx_state.hpp"
#include "lldp_log.hpp"
#include "lldpcli_run.hpp"

namespace core {

namespace {

constexpr char SYS_DESCR_PREFIX[] = "Talvenor ZHC ";

// Every configuration command ends the client's options first: a value
// that begins with "-" (a system name from a device record) must not become
// one of the client's options.
std::vector<std::string>
configure_system (const std::string &setting, const std::vector<std::string> &values)
{
    std::vector<std::string> args = {"--", "configure", "system", setting};
    args.insert(args.end(), values.begin(), values.end());
    return args;
}

// The card's MAC address in colon form; empty before the API's state
// exists.
std::string
sys_mac_text (void)
{
    if (api::g_qdx_state == nullptr) {
        LLDP_LOG_ERR("pipeline API state not yet created");
        return "";
    }
    const uint8_t *m = api::g_qdx_state->sys_mac_;
    char text[sizeof("00:00:00:00:00:00")];
    snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
             m[5]);
    return text;
}

// One system setting of lldp_config_init; its lines name the setting and
// the value.
struct system_setting_s {
    const char *setting;    // of "configure system"
    const char *item;       // as the "Configured" line names it
};

constexpr system_setting_s SYSTEM_SETTINGS[] = {
    {"hostname", "name"},
    {"chassisid", "chassisid"},
    {"description", "description"},
};

std::string
management_address_text (const qdx_ip_addr_s &ip)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (ip.af == QDX_IP_AF_INET) {
        uint32_t net = htonl(ip.addr.v4_addr);
        inet_ntop(AF_INET, &net, text, sizeof(text));
    } else {
        inet_ntop(AF_INET6, ip.addr.v6_addr, text, sizeof(text));
    }
    return text;
}

}    // namespace

sdk::sdk_ret_t
lldp_config_init (void)
{
    std::string mac = sys_mac_text();
    if (mac.empty()) {
        return sdk::SDK_RET_ERR;
    }
    const std::string values[] = {mac, mac, SYS_DESCR_PREFIX + api::g_qdx_state->product_name_};
    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
    for (size_t i = 0; i < std::size(SYSTEM_SETTINGS); i++) {
        const system_setting_s &s = SYSTEM_SETTINGS[i];
        std::vector<std::string> args = configure_system(s.setting, {values[i]});
        lldpcli_run_s run = lldpcli_run(args);
        if (!run.ok()) {
            LLDP_LOG_ERR("lldp configure system {} {} failed with error {}", s.setting, values[i],
                         run.status);
            ret = sdk::SDK_RET_ERR;
            continue;
        }
        LLDP_LOG_DEBUG("Configured LLDP system {} {}", s.item, lldpcli_cmd_text(args));
    }
    return ret;
}

sdk::sdk_ret_t
lldp_system_config_update (const qdx_device_spec_s *spec)
{
    std::string host(spec->sys_name, strnlen(spec->sys_name, sizeof(spec->sys_name)));
    if (host.empty()) {
        host = sys_mac_text();
        if (host.empty()) {
            return sdk::SDK_RET_ERR;
        }
    }
    lldpcli_run_s run = lldpcli_run(configure_system("hostname", {host}));
    if (!run.ok()) {
        LLDP_LOG_ERR("LLDP configure system hostname {} failed with error {}", host, run.status);
        return sdk::SDK_RET_ERR;
    }
    const qdx_ip_addr_s &ip = spec->mgmt_ip;
    if (ip.af != QDX_IP_AF_INET && ip.af != QDX_IP_AF_INET6) {
        return sdk::SDK_RET_OK;
    }
    std::vector<std::string> args =
        configure_system("ip", {"management", "pattern", management_address_text(ip)});
    run = lldpcli_run(args);
    if (!run.ok()) {
        LLDP_LOG_ERR("LLDP cmd {} failed with error {}", lldpcli_cmd_text(args), run.status);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

}    // namespace core
