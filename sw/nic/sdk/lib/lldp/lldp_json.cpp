// The platform query's reading of the json0 answers: members may be a
// plain object as well as a list, only the items an entry reads are
// needed, numbers are read as the property tree reads them, texts are cut
// to their field and terminated, lists add to what the record holds.
#include "sdk/lib/lldp/lldp_json.hpp"

#include <iostream>

#include "sdk/lib/lldp/client/json0_reader.hpp"
#include "sdk/trace.hpp"

namespace sdk::lib {

namespace {

namespace json0 = sdk::lldp::json0;
using json0::chassis_step;
using json0::interface_step;
using json0::text_rule;

struct linkpeer_dialect {
    using side_t = if_lldp_info_s;
    using stats_t = if_lldp_stats_s;

    static constexpr auto if_name = &if_lldp_info_s::ifname;
    static constexpr auto router_id = &if_lldp_info_s::rid;
    static constexpr auto proto = &if_lldp_info_s::proto;
    static constexpr auto sys_name = &if_lldp_info_s::sysname;
    static constexpr auto sys_descr = &if_lldp_info_s::sysdescr;
    static constexpr uint32_t if_lldp_stats_s::*COUNTERS[] = {
        &if_lldp_stats_s::tx,         &if_lldp_stats_s::rx,
        &if_lldp_stats_s::rx_discarded_cnt, &if_lldp_stats_s::rx_unrecognized_cnt,
        &if_lldp_stats_s::ageout_cnt, &if_lldp_stats_s::insert_cnt,
        &if_lldp_stats_s::delete_cnt,
    };

    static constexpr json0::text_rules_s RULES = {
        .if_name = text_rule::optional,
        .via = text_rule::optional,
        .age = text_rule::optional,
        .id_type = text_rule::required,
        .chassis_id = text_rule::required,
        .port_id = text_rule::required,
        .sys_name = text_rule::required,
        .sys_descr = text_rule::required,
        .port_descr = text_rule::required,
        .cap_type = text_rule::required,
        .tlv_oui = text_rule::required,
        .tlv_value = text_rule::required,
    };
    static constexpr interface_step INTERFACE_STEPS[] = {
        interface_step::name,    interface_step::rid,  interface_step::via,
        interface_step::age,     interface_step::chassis, interface_step::port,
        interface_step::ttl,     interface_step::unknown_tlvs,
    };
    static constexpr chassis_step CHASSIS_STEPS[] = {
        chassis_step::name, chassis_step::id, chassis_step::descr, chassis_step::mgmt_ip,
        chassis_step::capability,
    };
    static constexpr bool object_is_one_element = true;
    static constexpr bool required_sections = false;
    static constexpr bool lists_append = true;
    static constexpr bool counter_from_first_entry = true;
    static constexpr bool non_ipv4_clears = true;

    template <size_t N>
    static void copy_text(char (&dst)[N], const std::string &text)
    {
        json0::copy_terminated(dst, text);
    }
    static uint32_t number(const json0::ptree &tree, const char *key)
    {
        return tree.get<uint32_t>(key);
    }
    static void no_interface_entry(json0::answer) { SDK_TRACE_ERR("  No interface entry"); }
};

// The reader's result, after the parser's or the reader's message on
// standard error and the error line of `what` ("status", "stats").
lldp_read_e
reported (const json0::result_s &result, const char *what)
{
    switch (result.what) {
    case json0::outcome::ok:
        return lldp_read_e::OK;
    case json0::outcome::parse_error:
        std::cerr << result.message << std::endl;
        SDK_TRACE_ERR("Error parsing lldp %s json", what);
        return lldp_read_e::PARSE_ERROR;
    case json0::outcome::read_error:
        break;
    }
    std::cerr << result.message << std::endl;
    SDK_TRACE_ERR("Error reading lldp %s json", what);
    return lldp_read_e::READ_ERROR;
}

constexpr char SOURCE[] = "lldpcli output";

}    // namespace

lldp_read_e
lldp_info_read (const std::string &text, bool neighbor, if_lldp_info_s *info)
{
    SDK_TRACE_VERBOSE("Parsing json: \n%s", text.c_str());
    return reported(json0::read_status<linkpeer_dialect>(text, SOURCE, neighbor, info), "status");
}

lldp_read_e
lldp_stats_read (const std::string &text, if_lldp_stats_s *stats)
{
    SDK_TRACE_VERBOSE("Parsing json: \n%s", text.c_str());
    return reported(json0::read_stats<linkpeer_dialect>(text, SOURCE, stats), "stats");
}

}    // namespace sdk::lib
