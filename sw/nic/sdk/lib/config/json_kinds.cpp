#include "json_kinds.hpp"

#include <cstddef>
#include <vector>

namespace sdk::lib {

namespace {

constexpr const char *WHITE_SPACE = " \t\r\n";

// The index just past the string that opens at text[open].
std::size_t
string_end (const std::string &text, std::size_t open)
{
    std::size_t i = open + 1;
    while (i < text.size() && text[i] != '"') {
        i += text[i] == '\\' ? 2 : 1;
    }
    return i + 1;
}

// The kind of every value of valid JSON text, keys left out, in the order
// the values open; the order in which read_json adds their nodes.
std::vector<json_kind>
value_kinds (const std::string &text)
{
    std::vector<json_kind> kinds;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            i = string_end(text, i);
            std::size_t next = text.find_first_not_of(WHITE_SPACE, i);
            if (next == std::string::npos || text[next] != ':') {
                kinds.push_back(json_kind::string);
            }
        } else if (c == '{' || c == '[') {
            kinds.push_back(c == '{' ? json_kind::object : json_kind::array);
            i++;
        } else if (c == 't' || c == 'f' || c == 'n') {
            kinds.push_back(json_kind::literal);
            i = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz", i);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            kinds.push_back(json_kind::number);
            i = text.find_first_not_of("0123456789+-.eE", i);
        } else {
            i++;
        }
    }
    return kinds;
}

// Gives node and its sub-tree, in pre-order, the kinds from next on.
json_kind_tree
shape (const boost::property_tree::ptree &node, const std::vector<json_kind> &kinds,
       std::size_t &next)
{
    json_kind_tree k(next < kinds.size() ? kinds[next] : json_kind::string);
    next++;
    for (const auto &[key, child] : node) {
        k.push_back({key, shape(child, kinds, next)});
    }
    return k;
}

}    // namespace

json_kind_tree
read_kinds (const std::string &text, const boost::property_tree::ptree &tree)
{
    std::vector<json_kind> kinds = value_kinds(text);
    std::size_t used = 0;
    json_kind_tree k = shape(tree, kinds, used);
    return used == kinds.size() ? k : json_kind_tree();
}

}    // namespace sdk::lib
