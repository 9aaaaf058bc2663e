// The reader of the LLDP client's json0 answers ("show neighbors",
// "show interface", "show statistics") into an interface's records. One
// walk serves both record sets that use it, the platform's LLDP query and
// the agent's state; a dialect (see below) gives its record's fields and
// the rules by which that caller has always read an answer. What an answer
// holds of the neighbour comes from the network: every text is cut to its
// field, every list to its array.
#pragma once

#include <arpa/inet.h>

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sdk/json_read.hpp"

namespace sdk::lldp::json0 {

using boost::property_tree::ptree;

struct name_value_s {
    const char *name;
    uint32_t value;
};

// The words of the answers in the numbers both record sets use (those of
// the management API's LLDP enums); 0 for a word not listed.
inline constexpr name_value_s PROTOS[] = {
    {"LLDP", 1}, {"CDPv1", 2}, {"CDPv2", 3}, {"EDP", 4}, {"FDP", 5}, {"SONMP", 6},
};
inline constexpr name_value_s ID_TYPES[] = {
    {"ifname", 1}, {"ifalias", 2}, {"local", 3}, {"mac", 4},
    {"ip", 5},     {"port", 6},    {"chassis", 7},
};
inline constexpr name_value_s CAP_TYPES[] = {
    {"Repeater", 1}, {"Bridge", 2}, {"Router", 3}, {"Wlan", 4},
    {"Telephone", 5}, {"Docsis", 6}, {"Station", 7},
};

// The statistics answer's counters; a dialect's COUNTERS follow this order.
inline constexpr const char *COUNTER_KEYS[] = {
    "tx", "rx", "rx_discarded_cnt", "rx_unrecognized_cnt", "ageout_cnt", "insert_cnt",
    "delete_cnt",
};

template <size_t N>
uint32_t
mapped (const name_value_s (&map)[N], const std::string &word)
{
    for (const auto &m : map) {
        if (word == m.name) {
            return m.value;
        }
    }
    return 0;
}

// Text cut to N - 1 bytes and always terminated.
template <size_t N>
void
copy_terminated (char (&dst)[N], const std::string &src)
{
    size_t len = std::min(src.size(), N - 1);
    memcpy(dst, src.data(), len);
    dst[len] = '\0';
}

// Text padded with NULs up to N bytes; a text of N bytes or more fills them
// without a terminator.
template <size_t N>
void
copy_padded (char (&dst)[N], const std::string &src)
{
    size_t n = std::min(src.size(), N);
    src.copy(dst, n);
    std::fill(dst + n, dst + N, '\0');
}

// A decimal number of 32 bits and nothing else at key; ptree_bad_data
// otherwise ("-1" is no such number), ptree_bad_path when key is missing.
inline uint32_t
strict_u32 (const ptree &tree, const char *key)
{
    const std::string text = tree.get_child(key).data();
    uint32_t value = 0;
    const char *end = text.data() + text.size();
    auto [at, err] = std::from_chars(text.data(), end, value);
    if (text.empty() || err != std::errc() || at != end) {
        throw boost::property_tree::ptree_bad_data(
            "not a 32-bit number: " + std::string(key) + " " + text, text);
    }
    return value;
}

// How a dialect reads one text item of an entry.
enum class text_rule {
    required,        // a missing item is a fault; an empty one is stored
    optional,        // a missing item leaves the field; an empty one is stored
    empty_leaves,    // a missing or empty item leaves the field
    empty_clears,    // a missing item is stored as an empty text
};

struct text_rules_s {
    text_rule if_name;       // the interface's "name" (when it leaves the field,
                             // the dialect hears of the missing entry)
    text_rule via;           // the protocol word
    text_rule age;
    text_rule id_type;       // of the chassis and the port id
    text_rule chassis_id;
    text_rule port_id;
    text_rule sys_name;
    text_rule sys_descr;
    text_rule port_descr;
    text_rule cap_type;
    text_rule tlv_oui;
    text_rule tlv_value;
};

// The items of an interface entry and of its chassis, in the order a
// dialect reads them: where an answer turns out unreadable, what was read
// before stays in the record.
enum class interface_step { name, rid, via, age, chassis, port, ttl, unknown_tlvs };
enum class chassis_step { id, name, descr, mgmt_ip, capability };

// Which answer a "no interface entry" comes from.
enum class answer { status, stats };

// A dialect D gives:
//   side_t, stats_t                 the records; side_t has age, chassis_id_type,
//                                   chassis_id, mgmt_ip, caps, num_caps, port_id_type,
//                                   port_id, port_descr, ttl, unknown_tlvs,
//                                   num_unknown_tlvs (caps: cap_type, cap_enabled;
//                                   unknown TLVs: oui, subtype, len, value)
//   if_name, router_id, proto, sys_name, sys_descr
//                                   pointers to the side's fields of those names
//   COUNTERS                        pointers to the counters, in COUNTER_KEYS order
//   RULES, INTERFACE_STEPS, CHASSIS_STEPS
//   object_is_one_element           a member that is an object rather than a list
//                                   is a list of that one entry (else each of the
//                                   object's members is an entry)
//   required_sections               "lldp", an interface's "chassis" and "port",
//                                   a chassis's "id", "name", "descr" and
//                                   "capability", a port's "id" and "descr", an
//                                   "unknown-tlvs" entry's "unknown-tlv", and in
//                                   the statistics the "interface" and every
//                                   counter must be there
//   lists_append                    capabilities and unknown TLVs are added to
//                                   those the record holds, counted as each is
//                                   read (else each list replaces them, counted
//                                   once it was read whole)
//   counter_from_first_entry        a counter's first entry counts (else the last)
//   non_ipv4_clears                 a management address that is no IPv4 address
//                                   stores 0 (else it leaves the field)
//   copy_text(dst, text), number(tree, key), no_interface_entry(answer)

template <typename D>
std::vector<const ptree *>
elements (const ptree &node)
{
    std::vector<const ptree *> out;
    if constexpr (D::object_is_one_element) {
        if (node.empty() || !node.begin()->first.empty()) {
            out.push_back(&node);
            return out;
        }
    }
    for (const auto &child : node) {
        out.push_back(&child.second);
    }
    return out;
}

// The entries of a member: none when it is missing, unless required.
template <typename D>
std::vector<const ptree *>
section (const ptree &node, const char *key, bool required)
{
    if (required) {
        return elements<D>(node.get_child(key));
    }
    auto child = node.get_child_optional(key);
    return child ? elements<D>(*child) : std::vector<const ptree *>();
}

// The text to store of an item, or none when the field is left.
inline std::optional<std::string>
text_item (const ptree &tree, const char *key, text_rule rule)
{
    switch (rule) {
    case text_rule::required:
        return tree.get<std::string>(key);
    case text_rule::optional:
        if (auto text = tree.get_optional<std::string>(key)) {
            return *text;
        }
        return std::nullopt;
    case text_rule::empty_leaves: {
        std::string text = tree.get<std::string>(key, "");
        if (text.empty()) {
            return std::nullopt;
        }
        return text;
    }
    case text_rule::empty_clears:
        break;
    }
    return tree.get<std::string>(key, "");
}

template <size_t N>
void
store_mapped (uint32_t *dst, const name_value_s (&map)[N], const ptree &tree, const char *key,
              text_rule rule)
{
    if (auto word = text_item(tree, key, rule)) {
        *dst = mapped(map, *word);
    }
}

template <typename D, size_t N>
void
store_text (char (&dst)[N], const ptree &tree, const char *key, text_rule rule)
{
    if (auto text = text_item(tree, key, rule)) {
        D::copy_text(dst, *text);
    }
}

template <typename D>
void
read_capabilities (const ptree &chassis, typename D::side_t *side)
{
    uint16_t count = D::lists_append ? side->num_caps : 0;
    for (const ptree *cap : section<D>(chassis, "capability", D::required_sections)) {
        if (count == std::size(side->caps)) {
            break;
        }
        auto &c = side->caps[count];
        store_mapped(&c.cap_type, CAP_TYPES, *cap, "type", D::RULES.cap_type);
        c.cap_enabled = cap->get<bool>("enabled");
        count++;
        if constexpr (D::lists_append) {
            side->num_caps = count;
        }
    }
    side->num_caps = count;
}

template <typename D>
void
read_chassis (const ptree &chassis, typename D::side_t *side)
{
    const bool req = D::required_sections;
    for (chassis_step step : D::CHASSIS_STEPS) {
        switch (step) {
        case chassis_step::id:
            for (const ptree *id : section<D>(chassis, "id", req)) {
                store_mapped(&side->chassis_id_type, ID_TYPES, *id, "type", D::RULES.id_type);
                store_text<D>(side->chassis_id, *id, "value", D::RULES.chassis_id);
            }
            break;
        case chassis_step::name:
            for (const ptree *name : section<D>(chassis, "name", req)) {
                store_text<D>(side->*D::sys_name, *name, "value", D::RULES.sys_name);
            }
            break;
        case chassis_step::descr:
            for (const ptree *descr : section<D>(chassis, "descr", req)) {
                store_text<D>(side->*D::sys_descr, *descr, "value", D::RULES.sys_descr);
            }
            break;
        case chassis_step::mgmt_ip:
            for (const ptree *ip : section<D>(chassis, "mgmt-ip", false)) {
                in_addr addr;
                if (inet_pton(AF_INET, ip->get<std::string>("value").c_str(), &addr) == 1) {
                    side->mgmt_ip = ntohl(addr.s_addr);
                } else if (D::non_ipv4_clears) {
                    side->mgmt_ip = 0;
                }
            }
            break;
        case chassis_step::capability:
            read_capabilities<D>(chassis, side);
            break;
        }
    }
}

template <typename D>
void
read_port (const ptree &port, typename D::side_t *side)
{
    for (const ptree *id : section<D>(port, "id", D::required_sections)) {
        store_mapped(&side->port_id_type, ID_TYPES, *id, "type", D::RULES.id_type);
        store_text<D>(side->port_id, *id, "value", D::RULES.port_id);
    }
    for (const ptree *descr : section<D>(port, "descr", D::required_sections)) {
        store_text<D>(side->port_descr, *descr, "value", D::RULES.port_descr);
    }
    for (const ptree *ttl : section<D>(port, "ttl", false)) {
        side->ttl = D::number(*ttl, "value");
    }
}

template <typename D>
void
read_unknown_tlvs (const ptree &iface, typename D::side_t *side)
{
    if constexpr (!D::lists_append) {
        side->num_unknown_tlvs = 0;
    }
    for (const ptree *list : section<D>(iface, "unknown-tlvs", false)) {
        uint16_t count = D::lists_append ? side->num_unknown_tlvs : 0;
        for (const ptree *tlv : section<D>(*list, "unknown-tlv", D::required_sections)) {
            if (count == std::size(side->unknown_tlvs)) {
                break;
            }
            auto &t = side->unknown_tlvs[count];
            store_text<D>(t.oui, *tlv, "oui", D::RULES.tlv_oui);
            t.subtype = D::number(*tlv, "subtype");
            t.len = D::number(*tlv, "len");
            store_text<D>(t.value, *tlv, "value", D::RULES.tlv_value);
            count++;
            if constexpr (D::lists_append) {
                side->num_unknown_tlvs = count;
            }
        }
        side->num_unknown_tlvs = count;
    }
}

template <typename D>
void
read_interface (const ptree &iface, bool neighbor, typename D::side_t *side)
{
    for (interface_step step : D::INTERFACE_STEPS) {
        switch (step) {
        case interface_step::name:
            if (auto name = text_item(iface, "name", D::RULES.if_name)) {
                D::copy_text(side->*D::if_name, *name);
            } else {
                D::no_interface_entry(answer::status);
            }
            break;
        case interface_step::rid:
            // Only the neighbour's answer gives the router id.
            if (neighbor && iface.count("rid")) {
                side->*D::router_id = D::number(iface, "rid");
            }
            break;
        case interface_step::via:
            store_mapped(&(side->*D::proto), PROTOS, iface, "via", D::RULES.via);
            break;
        case interface_step::age:
            if (auto age = text_item(iface, "age", D::RULES.age)) {
                side->age = *age;
            }
            break;
        case interface_step::chassis:
            for (const ptree *chassis : section<D>(iface, "chassis", D::required_sections)) {
                read_chassis<D>(*chassis, side);
            }
            break;
        case interface_step::port:
            for (const ptree *port : section<D>(iface, "port", D::required_sections)) {
                read_port<D>(*port, side);
            }
            break;
        case interface_step::ttl:
            // The interface's own TTL overrides the port's when read after it.
            for (const ptree *ttl : section<D>(iface, "ttl", false)) {
                side->ttl = D::number(*ttl, "ttl");
            }
            break;
        case interface_step::unknown_tlvs:
            read_unknown_tlvs<D>(iface, side);
            break;
        }
    }
}

template <typename D>
void
read_counters (const ptree &iface, typename D::stats_t *stats)
{
    static_assert(std::size(D::COUNTERS) == std::size(COUNTER_KEYS));
    if (!text_item(iface, "name", D::RULES.if_name)) {
        D::no_interface_entry(answer::stats);
    }
    for (size_t i = 0; i < std::size(COUNTER_KEYS); i++) {
        const char *key = COUNTER_KEYS[i];
        std::vector<const ptree *> found = section<D>(iface, key, D::required_sections);
        if (D::counter_from_first_entry && !found.empty()) {
            found.erase(found.begin() + 1, found.end());
        }
        for (const ptree *entry : found) {
            stats->*D::COUNTERS[i] = D::number(*entry, key);
        }
    }
}

enum class outcome {
    ok,
    parse_error,    // not JSON (or beyond the JSON reader's limits): nothing was stored
    read_error,     // not what the dialect reads: what was read before stays
};

struct result_s {
    outcome what;
    std::string message;    // the parser's or the reader's, when not ok
};

// Each interface entry of each "lldp" entry of the text, given to fn;
// source names the text in the parser's message.
template <typename D, typename Fn>
result_s
read_answer (const std::string &text, const char *source, bool interface_required, Fn fn)
{
    ptree tree;
    try {
        sdk::json_parse(text, tree, source);
    } catch (const boost::property_tree::json_parser_error &e) {
        return {outcome::parse_error, e.what()};
    }
    try {
        for (const ptree *lldp : section<D>(tree, "lldp", D::required_sections)) {
            for (const ptree *iface : section<D>(*lldp, "interface", interface_required)) {
                fn(*iface);
            }
        }
    } catch (const boost::property_tree::ptree_error &e) {
        return {outcome::read_error, e.what()};
    }
    return {outcome::ok, ""};
}

// A "show neighbors" answer (neighbor set) or a "show interface" one.
template <typename D>
result_s
read_status (const std::string &text, const char *source, bool neighbor,
             typename D::side_t *side)
{
    return read_answer<D>(text, source, false,
                          [&](const ptree &iface) { read_interface<D>(iface, neighbor, side); });
}

// A "show statistics" answer.
template <typename D>
result_s
read_stats (const std::string &text, const char *source, typename D::stats_t *stats)
{
    return read_answer<D>(text, source, D::required_sections,
                          [&](const ptree &iface) { read_counters<D>(iface, stats); });
}

}    // namespace sdk::lldp::json0
