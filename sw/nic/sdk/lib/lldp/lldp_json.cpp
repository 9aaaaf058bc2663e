#include "sdk/lib/lldp/lldp_json.hpp"

#include <arpa/inet.h>

#include <array>
#include <boost/property_tree/ptree.hpp>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include "sdk/json_read.hpp"
#include "sdk/trace.hpp"

namespace sdk::lib {

namespace {

using boost::property_tree::ptree;

template <size_t N>
using value_map_t = std::array<std::pair<const char *, uint32_t>, N>;

constexpr value_map_t<6> protos = {{
    {"LLDP", LLDP_PROTO_LLDP},
    {"CDPv1", LLDP_PROTO_CDPV1},
    {"CDPv2", LLDP_PROTO_CDPV2},
    {"EDP", LLDP_PROTO_EDP},
    {"FDP", LLDP_PROTO_FDP},
    {"SONMP", LLDP_PROTO_SONMP},
}};

constexpr value_map_t<7> id_types = {{
    {"ifname", LLDP_ID_TYPE_IFNAME},
    {"ifalias", LLDP_ID_TYPE_IFALIAS},
    {"local", LLDP_ID_TYPE_LOCAL},
    {"mac", LLDP_ID_TYPE_MAC},
    {"ip", LLDP_ID_TYPE_IP},
    {"port", LLDP_ID_TYPE_PORT},
    {"chassis", LLDP_ID_TYPE_CHASSIS},
}};

constexpr value_map_t<7> cap_types = {{
    {"Repeater", LLDP_CAP_REPEATER},
    {"Bridge", LLDP_CAP_BRIDGE},
    {"Router", LLDP_CAP_ROUTER},
    {"Wlan", LLDP_CAP_WLAN},
    {"Telephone", LLDP_CAP_TELEPHONE},
    {"Docsis", LLDP_CAP_DOCSIS},
    {"Station", LLDP_CAP_STATION},
}};

// Words the map does not know are 0.
template <size_t N>
uint32_t
map_value (const value_map_t<N> &map, const std::string &word)
{
    for (const auto &[name, value] : map) {
        if (word == name) {
            return value;
        }
    }
    return 0;
}

template <size_t N>
void
copy_text (char (&dst)[N], const std::string &src)
{
    size_t len = std::min(src.size(), N - 1);
    memcpy(dst, src.data(), len);
    dst[len] = '\0';
}

// json0 gives every member as a list of objects; a plain object counts as
// a list of one.
std::vector<const ptree *>
entries (const ptree &node)
{
    std::vector<const ptree *> out;
    bool list = !node.empty() && node.begin()->first.empty();
    if (!list) {
        out.push_back(&node);
        return out;
    }
    for (const auto &child : node) {
        out.push_back(&child.second);
    }
    return out;
}

// The entries of an optional member: none when it is missing.
std::vector<const ptree *>
member (const ptree &node, const char *key)
{
    auto child = node.get_child_optional(key);
    return child ? entries(*child) : std::vector<const ptree *>();
}

// The "value" of each entry of an optional member, the last one winning.
template <typename Fn>
void
each_value (const ptree &node, const char *key, Fn fn)
{
    for (const ptree *e : member(node, key)) {
        fn(e->get<std::string>("value"));
    }
}

uint32_t
ipv4_host_order (const std::string &text)
{
    in_addr addr;
    return inet_pton(AF_INET, text.c_str(), &addr) == 1 ? ntohl(addr.s_addr) : 0;
}

void
read_id (const ptree &node, uint32_t *type, char (&id)[LLDP_NAME_LEN])
{
    for (const ptree *e : member(node, "id")) {
        *type = map_value(id_types, e->get<std::string>("type"));
        copy_text(id, e->get<std::string>("value"));
    }
}

void
read_chassis (const ptree &chassis, if_lldp_info_s *info)
{
    each_value(chassis, "name", [&](const std::string &v) { copy_text(info->sysname, v); });
    read_id(chassis, &info->chassis_id_type, info->chassis_id);
    each_value(chassis, "descr", [&](const std::string &v) { copy_text(info->sysdescr, v); });
    each_value(chassis, "mgmt-ip",
               [&](const std::string &v) { info->mgmt_ip = ipv4_host_order(v); });
    for (const ptree *cap : member(chassis, "capability")) {
        if (info->num_caps == LLDP_MAX_CAPS) {
            break;
        }
        if_lldp_cap_s &c = info->caps[info->num_caps];
        c.cap_type = map_value(cap_types, cap->get<std::string>("type"));
        c.cap_enabled = cap->get<bool>("enabled");
        info->num_caps++;
    }
}

void
read_port (const ptree &port, if_lldp_info_s *info)
{
    read_id(port, &info->port_id_type, info->port_id);
    each_value(port, "descr", [&](const std::string &v) { copy_text(info->port_descr, v); });
    for (const ptree *e : member(port, "ttl")) {
        info->ttl = e->get<uint32_t>("value");
    }
}

void
read_unknown_tlvs (const ptree &iface, if_lldp_info_s *info)
{
    for (const ptree *list : member(iface, "unknown-tlvs")) {
        for (const ptree *tlv : member(*list, "unknown-tlv")) {
            if (info->num_unknown_tlvs == LLDP_MAX_UNKNOWN_TLVS) {
                return;
            }
            if_lldp_unknown_tlv_s &t = info->unknown_tlvs[info->num_unknown_tlvs];
            copy_text(t.oui, tlv->get<std::string>("oui"));
            t.subtype = tlv->get<uint32_t>("subtype");
            t.len = tlv->get<uint32_t>("len");
            copy_text(t.value, tlv->get<std::string>("value"));
            info->num_unknown_tlvs++;
        }
    }
}

void
read_interface (const ptree &iface, bool neighbor, if_lldp_info_s *info)
{
    if (auto name = iface.get_optional<std::string>("name")) {
        copy_text(info->ifname, *name);
    } else {
        SDK_TRACE_ERR("  No interface entry");
    }
    if (neighbor) {
        if (auto rid = iface.get_child_optional("rid")) {
            info->rid = rid->get_value<uint32_t>();
        }
    }
    if (auto via = iface.get_optional<std::string>("via")) {
        info->proto = map_value(protos, *via);
    }
    if (auto age = iface.get_optional<std::string>("age")) {
        info->age = *age;
    }
    for (const ptree *chassis : member(iface, "chassis")) {
        read_chassis(*chassis, info);
    }
    for (const ptree *port : member(iface, "port")) {
        read_port(*port, info);
    }
    // The interface's own TTL, read after the port's, wins.
    for (const ptree *ttl : member(iface, "ttl")) {
        info->ttl = ttl->get<uint32_t>("ttl");
    }
    read_unknown_tlvs(iface, info);
}

// The parsed text, or false after the parser's message on standard error.
bool
parse (const std::string &text, ptree *tree)
{
    try {
        sdk::json_parse(text, *tree, "lldpcli output");
        return true;
    } catch (const boost::property_tree::json_parser_error &e) {
        std::cerr << e.what() << std::endl;
        return false;
    }
}

// Each interface entry of the answer.
template <typename Fn>
void
each_interface (const ptree &tree, Fn fn)
{
    for (const ptree *lldp : member(tree, "lldp")) {
        for (const ptree *iface : member(*lldp, "interface")) {
            fn(*iface);
        }
    }
}

constexpr std::array<std::pair<const char *, uint32_t if_lldp_stats_s::*>, 7> counters = {{
    {"tx", &if_lldp_stats_s::tx},
    {"rx", &if_lldp_stats_s::rx},
    {"rx_discarded_cnt", &if_lldp_stats_s::rx_discarded_cnt},
    {"rx_unrecognized_cnt", &if_lldp_stats_s::rx_unrecognized_cnt},
    {"ageout_cnt", &if_lldp_stats_s::ageout_cnt},
    {"insert_cnt", &if_lldp_stats_s::insert_cnt},
    {"delete_cnt", &if_lldp_stats_s::delete_cnt},
}};

}    // namespace

lldp_read_e
lldp_info_read (const std::string &text, bool neighbor, if_lldp_info_s *info)
{
    SDK_TRACE_VERBOSE("Parsing json: \n%s", text.c_str());
    ptree tree;
    if (!parse(text, &tree)) {
        SDK_TRACE_ERR("Error parsing lldp status json");
        return lldp_read_e::PARSE_ERROR;
    }
    try {
        each_interface(tree, [&](const ptree &iface) { read_interface(iface, neighbor, info); });
    } catch (const boost::property_tree::ptree_error &e) {
        std::cerr << e.what() << std::endl;
        SDK_TRACE_ERR("Error reading lldp status json");
        return lldp_read_e::READ_ERROR;
    }
    return lldp_read_e::OK;
}

lldp_read_e
lldp_stats_read (const std::string &text, if_lldp_stats_s *stats)
{
    SDK_TRACE_VERBOSE("Parsing json: \n%s", text.c_str());
    ptree tree;
    if (!parse(text, &tree)) {
        SDK_TRACE_ERR("Error parsing lldp stats json");
        return lldp_read_e::PARSE_ERROR;
    }
    try {
        each_interface(tree, [&](const ptree &iface) {
            if (!iface.get_child_optional("name")) {
                SDK_TRACE_ERR("  No interface entry");
            }
            for (const auto &[key, field] : counters) {
                std::vector<const ptree *> found = member(iface, key);
                if (!found.empty()) {
                    stats->*field = found.front()->get<uint32_t>(key);
                }
            }
        });
    } catch (const boost::property_tree::ptree_error &e) {
        std::cerr << e.what() << std::endl;
        SDK_TRACE_ERR("Error reading lldp stats json");
        return lldp_read_e::READ_ERROR;
    }
    return lldp_read_e::OK;
}

}    // namespace sdk::lib
