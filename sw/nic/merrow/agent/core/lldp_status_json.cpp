// lldpcli's json0 answers on an interface and its neighbour. Every list
// of the answer is read element by element: a later element overwrites
// what an earlier one wrote.
#include <arpa/inet.h>

#include <cstdio>
#include <utility>

#include "agent/core/lldp_json.hpp"
#include "lldp_json_items.hpp"
#include "lldp_log.hpp"
#include "sdk/json_read.hpp"

namespace core {

namespace {

using namespace lldp_json;

// One row of the tables that turn lldpcli's words into the API's numbers.
struct value_name_s {
    const char *name;
    uint32_t value;
};

constexpr value_name_s PROTO_MODES[] = {
    {"LLDP", QDX_LLDP_MODE_LLDP},   {"CDPv1", QDX_LLDP_MODE_CDPV1}, {"CDPv2", QDX_LLDP_MODE_CDPV2},
    {"EDP", QDX_LLDP_MODE_EDP},     {"FDP", QDX_LLDP_MODE_FDP},     {"SONMP", QDX_LLDP_MODE_SONMP},
};

// Shared by chassis ids and port ids, which take their type words from the same table.
constexpr value_name_s ID_TYPES[] = {
    {"ifname", QDX_LLDP_ID_TYPE_IFNAME}, {"ifalias", QDX_LLDP_ID_TYPE_IFALIAS},
    {"local", QDX_LLDP_ID_TYPE_LOCAL},   {"mac", QDX_LLDP_ID_TYPE_MAC},
    {"ip", QDX_LLDP_ID_TYPE_IP},         {"port", QDX_LLDP_ID_TYPE_PORT},
    {"chassis", QDX_LLDP_ID_TYPE_CHASSIS},
};

constexpr value_name_s CAP_TYPES[] = {
    {"Repeater", QDX_LLDP_CAP_REPEATER},   {"Bridge", QDX_LLDP_CAP_BRIDGE},
    {"Router", QDX_LLDP_CAP_ROUTER},       {"Wlan", QDX_LLDP_CAP_WLAN},
    {"Telephone", QDX_LLDP_CAP_TELEPHONE}, {"Docsis", QDX_LLDP_CAP_DOCSIS},
    {"Station", QDX_LLDP_CAP_STATION},
};

// The value of a name; 0 for any other name.
template <size_t N>
uint32_t
mapped (const value_name_s (&map)[N], const std::string &name)
{
    // The match is exact and case-sensitive: "Bridge" is found in CAP_TYPES, "bridge" gives 0.
    for (const auto &m : map) {
        if (name == m.name) {
            return m.value;
        }
    }
    return 0;
}

// Stores the mapped value of the text at key, unless it is empty.
template <size_t N>
void
store_mapped (uint32_t *dst, const value_name_s (&map)[N], const ptree &tree, const char *key)
{
    // A missing key reads as empty too, so it also leaves *dst alone; an unknown word, by
    // contrast, stores 0.
    std::string text = text_at(tree, key);
    if (!text.empty()) {
        *dst = mapped(map, text);
    }
}

// The id, name, descr and capability lists must be present, or get_child throws and the fields
// already written stay. Only mgmt-ip may be missing.
void
read_chassis (const ptree &chassis, qdx_if_lldp_side_s *side)
{
    // The elements of a JSON array are children with empty keys, which is why the key is ignored
    // in these loops.
    for (const auto &[_, id] : chassis.get_child("id")) {
        store_mapped(&side->chassis_id_type, ID_TYPES, id, "type");
        copy_text(side->chassis_id, text_at(id, "value"));
    }
    for (const auto &[_, name] : chassis.get_child("name")) {
        copy_text(side->sys_name, text_at(name, "value"));
    }
    for (const auto &[_, descr] : chassis.get_child("descr")) {
        copy_text(side->sys_descr, text_at(descr, "value"));
    }
    if (auto mgmt = chassis.get_child_optional("mgmt-ip")) {
        for (const auto &[_, ip] : *mgmt) {
            in_addr addr;
            if (inet_pton(AF_INET, ip.get<std::string>("value").c_str(), &addr) == 1) {
                side->mgmt_ip = ntohl(addr.s_addr);
            }
        }
    }
    uint16_t count = 0;
    for (const auto &[_, cap] : chassis.get_child("capability")) {
        // The list comes from the network and may be longer than caps; entries past
        // QDX_LLDP_MAX_CAPS are dropped before they can be written outside the array.
        if (count == QDX_LLDP_MAX_CAPS) {
            break;
        }
        store_mapped(&side->caps[count].cap_type, CAP_TYPES, cap, "type");
        // A missing or non-boolean "enabled" throws, and num_caps then keeps its earlier value
        // because it is stored only after the loop.
        side->caps[count].cap_enabled = cap.get<bool>("enabled");
        count++;
    }
    side->num_caps = count;
}

// Unlike the chassis id and system texts, an empty port id or description leaves the field as it
// was. Both lists must be present; ttl is optional.
void
read_port (const ptree &port, qdx_if_lldp_side_s *side)
{
    for (const auto &[_, id] : port.get_child("id")) {
        store_mapped(&side->port_id_type, ID_TYPES, id, "type");
        std::string value = text_at(id, "value");
        if (!value.empty()) {
            copy_text(side->port_id, value);
        }
    }
    for (const auto &[_, descr] : port.get_child("descr")) {
        std::string value = text_at(descr, "value");
        if (!value.empty()) {
            copy_text(side->port_descr, value);
        }
    }
    if (auto ttl = port.get_child_optional("ttl")) {
        for (const auto &[_, t] : *ttl) {
            side->ttl = u32_at(t, "value");
        }
    }
}

// Each call fills the array from slot 0 again, so with several "unknown-tlvs" elements the last
// one decides the count.
void
read_unknown_tlvs (const ptree &tlvs, qdx_if_lldp_side_s *side)
{
    uint16_t count = 0;
    for (const auto &[_, tlv] : tlvs.get_child("unknown-tlv")) {
        // Bounds the writes to unknown_tlvs, as the number of TLVs is the neighbour's choice.
        if (count == QDX_LLDP_MAX_UNKNOWN_TLVS) {
            break;
        }
        qdx_lldp_unknown_tlv_s &entry = side->unknown_tlvs[count];
        std::string oui = text_at(tlv, "oui");
        if (!oui.empty()) {
            copy_text(entry.oui, oui);
        }
        // Both numbers are required and strictly decimal; a bad one throws before the count is
        // stored.
        entry.subtype = u32_at(tlv, "subtype");
        entry.len = u32_at(tlv, "len");
        std::string value = text_at(tlv, "value");
        if (!value.empty()) {
            copy_text(entry.value, value);
        }
        count++;
    }
    side->num_unknown_tlvs = count;
}

// Reads one interface in a fixed order. An exception from any step passes through to
// interface_lldp_parse_json, so the fields of earlier steps are kept and later ones are not
// reached.
void
read_interface (bool neighbor, const ptree &intf, qdx_if_lldp_side_s *side)
{
    std::string name = text_at(intf, "name");
    if (!name.empty()) {
        copy_text(side->if_name, name);
    } else {
        LLDP_LOG_ERR_IN("interface_lldp_parse_json", "  No interface entry");
    }
    store_mapped(&side->proto_mode, PROTO_MODES, intf, "via");
    // The router id is taken from a neighbour's answer only; for the interface's own side
    // router_id is left as the caller had it.
    if (neighbor && intf.count("rid")) {
        side->router_id = u32_at(intf, "rid");
    }
    // A missing age clears the field, whereas a missing name or "via" leaves the old value.
    side->age = text_at(intf, "age");
    for (const auto &[_, chassis] : intf.get_child("chassis")) {
        read_chassis(chassis, side);
    }
    for (const auto &[_, port] : intf.get_child("port")) {
        read_port(port, side);
    }
    // Without this reset an answer that has no unknown TLVs would keep the count of an earlier
    // read.
    side->num_unknown_tlvs = 0;
    if (auto tlvs = intf.get_child_optional("unknown-tlvs")) {
        for (const auto &[_, t] : *tlvs) {
            read_unknown_tlvs(t, side);
        }
    }
    // Read after the ports, so a ttl given here replaces one found in a port. The number sits
    // under "ttl" here and under "value" there.
    if (auto ttl = intf.get_child_optional("ttl")) {
        for (const auto &[_, t] : *ttl) {
            side->ttl = u32_at(t, "ttl");
        }
    }
}

}    // namespace

sdk::sdk_ret_t
interface_lldp_parse_json (bool neighbor, qdx_if_lldp_side_s *side, const std::string &text)
{
    ptree tree;
    try {
        sdk::json_parse(text, tree, "lldpcli");
    } catch (const boost::property_tree::json_parser_error &e) {
        fprintf(stderr, "%s\n", e.what());
        LLDP_LOG_ERR("Error parsing lldp status json");
        return sdk::SDK_RET_ERR;
    }
    try {
        for (const auto &[_, entry] : tree.get_child("lldp")) {
            // An entry without "interface" is skipped rather than refused: if no entry has one,
            // the result is OK and side stays untouched.
            if (auto intfs = entry.get_child_optional("interface")) {
                for (const auto &[_, intf] : *intfs) {
                    read_interface(neighbor, intf, side);
                }
            }
        }
    } catch (const boost::property_tree::ptree_error &e) {
        fprintf(stderr, "%s\n", e.what());
        LLDP_LOG_ERR("Error reading lldp status json");
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

}    // namespace core
