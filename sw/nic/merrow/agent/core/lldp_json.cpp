// The agent's reading of lldpcli's json0 answers: every list is read entry
// by entry (a later entry overwrites what an earlier one wrote) and the
// sections an entry holds must be there, numbers are strictly decimal,
// texts are padded to their field, an empty word or id leaves what the
// field held, and each list replaces the record's.
#include <cstdio>

#include "agent/core/lldp_json.hpp"
#include "lldp_log.hpp"
#include "sdk/lib/lldp/client/json0_reader.hpp"

namespace core {

namespace {

namespace json0 = sdk::lldp::json0;
using json0::chassis_step;
using json0::interface_step;
using json0::text_rule;

struct agent_dialect {
    using side_t = qdx_if_lldp_side_s;
    using stats_t = qdx_if_lldp_stats_s;

    static constexpr auto if_name = &qdx_if_lldp_side_s::if_name;
    static constexpr auto router_id = &qdx_if_lldp_side_s::router_id;
    static constexpr auto proto = &qdx_if_lldp_side_s::proto_mode;
    static constexpr auto sys_name = &qdx_if_lldp_side_s::sys_name;
    static constexpr auto sys_descr = &qdx_if_lldp_side_s::sys_descr;
    static constexpr uint32_t qdx_if_lldp_stats_s::*COUNTERS[] = {
        &qdx_if_lldp_stats_s::tx_count,
        &qdx_if_lldp_stats_s::rx_count,
        &qdx_if_lldp_stats_s::rx_discarded_count,
        &qdx_if_lldp_stats_s::rx_unrecognized_count,
        &qdx_if_lldp_stats_s::ageout_count,
        &qdx_if_lldp_stats_s::insert_count,
        &qdx_if_lldp_stats_s::delete_count,
    };

    static constexpr json0::text_rules_s RULES = {
        .if_name = text_rule::empty_leaves,
        .via = text_rule::empty_leaves,
        .age = text_rule::empty_clears,
        .id_type = text_rule::empty_leaves,
        .chassis_id = text_rule::empty_clears,
        .port_id = text_rule::empty_leaves,
        .sys_name = text_rule::empty_clears,
        .sys_descr = text_rule::empty_clears,
        .port_descr = text_rule::empty_leaves,
        .cap_type = text_rule::empty_leaves,
        .tlv_oui = text_rule::empty_leaves,
        .tlv_value = text_rule::empty_leaves,
    };
    static constexpr interface_step INTERFACE_STEPS[] = {
        interface_step::name,    interface_step::via,  interface_step::rid,
        interface_step::age,     interface_step::chassis, interface_step::port,
        interface_step::unknown_tlvs, interface_step::ttl,
    };
    static constexpr chassis_step CHASSIS_STEPS[] = {
        chassis_step::id, chassis_step::name, chassis_step::descr, chassis_step::mgmt_ip,
        chassis_step::capability,
    };
    static constexpr bool object_is_one_element = false;
    static constexpr bool required_sections = true;
    static constexpr bool lists_append = false;
    static constexpr bool counter_from_first_entry = false;
    static constexpr bool non_ipv4_clears = false;

    template <size_t N>
    static void copy_text(char (&dst)[N], const std::string &text)
    {
        json0::copy_padded(dst, text);
    }
    static uint32_t number(const json0::ptree &tree, const char *key)
    {
        return json0::strict_u32(tree, key);
    }
    // The line names the reader the caller called.
    static void no_interface_entry(json0::answer from)
    {
        LLDP_LOG_ERR_IN(from == json0::answer::status ? "interface_lldp_parse_json"
                                                      : "lldp_stats_parse_json",
                        "  No interface entry");
    }
};

constexpr char SOURCE[] = "lldpcli";

// The reader's result, after the parser's or the reader's message on
// standard error and an error line named for the reader `func`; `what` is
// "status" or "stats".
sdk::sdk_ret_t
reported (const json0::result_s &result, const char *what, const char *func)
{
    if (result.what == json0::outcome::ok) {
        return sdk::SDK_RET_OK;
    }
    fprintf(stderr, "%s\n", result.message.c_str());
    if (result.what == json0::outcome::parse_error) {
        LLDP_LOG_ERR_IN(func, "Error parsing lldp {} json", what);
    } else {
        LLDP_LOG_ERR_IN(func, "Error reading lldp {} json", what);
    }
    return sdk::SDK_RET_ERR;
}

}    // namespace

sdk::sdk_ret_t
interface_lldp_parse_json (bool neighbor, qdx_if_lldp_side_s *side, const std::string &text)
{
    return reported(json0::read_status<agent_dialect>(text, SOURCE, neighbor, side), "status",
                    __func__);
}

sdk::sdk_ret_t
lldp_stats_parse_json (qdx_if_lldp_stats_s *stats, const std::string &text)
{
    return reported(json0::read_stats<agent_dialect>(text, SOURCE, stats), "stats", __func__);
}

}    // namespace core
