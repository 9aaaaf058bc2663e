// lldpcli's json0 answer on an interface's counters: each counter a list
// whose elements carry it under its own key again.
#include <cstdio>

#include "agent/core/lldp_json.hpp"
#include "lldp_json_items.hpp"
#include "lldp_log.hpp"
#include "sdk/json_read.hpp"

namespace core {

namespace {

using namespace lldp_json;

// Ties a key of the answer to the record's field through a member pointer, so one loop can fill
// every counter.
struct counter_key_s {
    const char *key;
    uint32_t qdx_if_lldp_stats_s::*counter;
};

constexpr counter_key_s COUNTERS[] = {
    {"tx", &qdx_if_lldp_stats_s::tx_count},
    {"rx", &qdx_if_lldp_stats_s::rx_count},
    {"rx_discarded_cnt", &qdx_if_lldp_stats_s::rx_discarded_count},
    {"rx_unrecognized_cnt", &qdx_if_lldp_stats_s::rx_unrecognized_count},
    {"ageout_cnt", &qdx_if_lldp_stats_s::ageout_count},
    {"insert_cnt", &qdx_if_lldp_stats_s::insert_count},
    {"delete_cnt", &qdx_if_lldp_stats_s::delete_count},
};

// Each key is used twice, for the list and inside its elements: {"tx": [{"tx": "5"}]} stores 5 in
// tx_count. A missing key or bad number throws and ends the read, and the counters stored before
// it stay.
void
read_interface (const ptree &intf, qdx_if_lldp_stats_s *stats)
{
    if (text_at(intf, "name").empty()) {
        // Only logged: the counters are still read without a name. The line gives the public
        // reader's name, which __func__ would not do here.
        LLDP_LOG_ERR_IN("lldp_stats_parse_json", "  No interface entry");
    }
    for (const auto &c : COUNTERS) {
        for (const auto &[_, element] : intf.get_child(c.key)) {
            stats->*c.counter = u32_at(element, c.key);
        }
    }
}

}    // namespace

sdk::sdk_ret_t
lldp_stats_parse_json (qdx_if_lldp_stats_s *stats, const std::string &text)
{
    ptree tree;
    try {
        sdk::json_parse(text, tree, "lldpcli");
    } catch (const boost::property_tree::json_parser_error &e) {
        fprintf(stderr, "%s\n", e.what());
        LLDP_LOG_ERR("Error parsing lldp stats json");
        return sdk::SDK_RET_ERR;
    }
    // The text has parsed by now, so what is caught below concerns the answer's shape or values.
    // ptree_error is the base of both the missing-path and the bad-data exception.
    try {
        for (const auto &[_, entry] : tree.get_child("lldp")) {
            for (const auto &[_, intf] : entry.get_child("interface")) {
                read_interface(intf, stats);
            }
        }
    } catch (const boost::property_tree::ptree_error &e) {
        fprintf(stderr, "%s\n", e.what());
        LLDP_LOG_ERR("Error reading lldp stats json");
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

}    // namespace core
