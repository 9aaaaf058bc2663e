// Writes a configuration tree as JSON in the layout of the property tree's
// own indented writer, but keeping the kind of each value that kinds
// knows: a number, true, false or null stays one, an empty array or object
// stays one, and an array or object keeps its brackets. Everything else is
// written as the tree's writer writes it, leaves as strings.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <ostream>

#include "json_kinds.hpp"

namespace sdk::lib {

// Throws boost's json_parser_error for a tree that JSON cannot hold (a
// node with both a value and members, a root with a value) and for one
// nested deeper than the readers accept.
void write_json_kept(std::ostream &out, const boost::property_tree::ptree &tree,
                     const json_kind_tree &kinds);

}    // namespace sdk::lib
