// The JSON type of each value of a configuration file. A property tree
// keeps every value as text and an empty array or object as an empty node,
// so the store remembers beside its tree what each value was, to write
// the members that a change leaves alone as they were read.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

#include "sdk/lib/config/config.hpp"

namespace sdk::lib {

enum class json_kind : unsigned char {
    // A string, or a value whose kind nobody knows (one that a caller put):
    // written as the tree's own JSON writer writes it.
    string = 0,
    number,
    literal,    // true, false or null
    array,
    object,
};

// The kinds of the values of text, which read_json parsed into tree, in
// the shape of tree: one node for each node of tree, with the same keys in
// the same order. When text and tree do not agree, every kind is string.
json_kind_tree read_kinds(const std::string &text, const boost::property_tree::ptree &tree);

}    // namespace sdk::lib
