#include "json_write.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <cstddef>
#include <iterator>
#include <string>

#include "sdk/json_read.hpp"

namespace sdk::lib {

namespace {

using boost::property_tree::json_parser_error;
using boost::property_tree::ptree;

// The kinds of a node that kinds does not cover.
const json_kind_tree NO_KINDS;

bool
is_json_number (const std::string &s)
{
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            i++;
        }
        return i - from;
    };
    if (i < s.size() && s[i] == '-') {
        i++;
    }
    std::size_t whole = digits();
    if (whole == 0 || (whole > 1 && s[i - whole] == '0')) {
        return false;
    }
    if (i < s.size() && s[i] == '.') {
        i++;
        if (digits() == 0) {
            return false;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            i++;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == s.size();
}

// A leaf written bare: only when its text still is what its kind says, so
// that a value changed through a reference into the tree stays valid JSON.
bool
written_bare (const std::string &data, json_kind kind)
{
    return (kind == json_kind::number && is_json_number(data)) ||
           (kind == json_kind::literal && (data == "true" || data == "false" || data == "null"));
}

bool
is_container (const ptree &node, json_kind kind, bool root)
{
    return root || !node.empty() ||
           (node.data().empty() && (kind == json_kind::array || kind == json_kind::object));
}

// The tree's writer writes the root as an object and any other node whose
// members are all unnamed as an array.
bool
as_array (const ptree &node, json_kind kind, bool root)
{
    bool unnamed = node.count(std::string()) == node.size();
    switch (kind) {
    case json_kind::array:
        return unnamed;
    case json_kind::object:
        return false;
    default:
        return !root && unnamed;
    }
}

void write_value(std::ostream &out, const ptree &node, const json_kind_tree &kinds,
                 std::size_t indent);

void
write_container (std::ostream &out, const ptree &node, const json_kind_tree &kinds,
                 std::size_t indent)
{
    if (!node.data().empty()) {
        throw json_parser_error("ptree contains data that cannot be represented in JSON format",
                                "", 0);
    }
    if (indent + 1 > JSON_MAX_DEPTH) {
        throw json_too_deep("", 0);
    }
    bool array = as_array(node, kinds.data(), indent == 0);
    out << (array ? '[' : '{') << '\n';
    // kinds has the tree's shape as read and changed by the store; past the
    // first member it does not cover, none is known.
    auto known = kinds.begin();
    for (auto it = node.begin(); it != node.end(); ++it) {
        const json_kind_tree *member_kinds = &NO_KINDS;
        if (known != kinds.end() && known->first == it->first) {
            member_kinds = &known->second;
            ++known;
        } else {
            known = kinds.end();
        }
        out << std::string(4 * (indent + 1), ' ');
        if (!array) {
            out << '"' << boost::property_tree::json_parser::create_escapes(it->first) << "\": ";
        }
        write_value(out, it->second, *member_kinds, indent + 1);
        if (std::next(it) != node.end()) {
            out << ',';
        }
        out << '\n';
    }
    out << std::string(4 * indent, ' ') << (array ? ']' : '}');
}

void
write_value (std::ostream &out, const ptree &node, const json_kind_tree &kinds, std::size_t indent)
{
    const std::string &data = node.data();
    if (is_container(node, kinds.data(), indent == 0)) {
        write_container(out, node, kinds, indent);
    } else if (written_bare(data, kinds.data())) {
        out << data;
    } else {
        out << '"' << boost::property_tree::json_parser::create_escapes(data) << '"';
    }
}

}    // namespace

void
write_json_kept (std::ostream &out, const ptree &tree, const json_kind_tree &kinds)
{
    write_value(out, tree, kinds, 0);
    out << '\n';
}

}    // namespace sdk::lib
