// The shared JSON reader alone. What it accepts is within its limits and
// reads back the same after the tree's writer wrote it; the text and the
// stream forms agree; what it refuses raises the parser's error.
#include <boost/property_tree/json_parser.hpp>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sdk/json_read.hpp"

namespace {

using boost::property_tree::json_parser_error;
using boost::property_tree::ptree;

// Levels of arrays and objects: a node with members is one.
std::size_t
depth (const ptree &node)
{
    std::size_t deepest = 0;
    for (const auto &member : node) {
        std::size_t d = depth(member.second);
        deepest = d > deepest ? d : deepest;
    }
    return node.empty() ? 0 : deepest + 1;
}

// The error's message, or "" when text parses into tree.
std::string
parse (const std::string &text, ptree &tree)
{
    try {
        sdk::json_parse(text, tree, "input");
    } catch (const json_parser_error &e) {
        return e.what();
    }
    return "";
}

std::string
read_stream (const std::string &text, ptree &tree)
{
    std::istringstream in(text);
    try {
        sdk::json_read(in, tree, "input");
    } catch (const json_parser_error &e) {
        return e.what();
    }
    return "";
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    ptree tree, from_stream;
    std::string refusal = parse(text, tree);
    if (read_stream(text, from_stream) != refusal || from_stream != tree) {
        abort();
    }
    if (!refusal.empty()) {
        return 0;
    }
    if (text.size() > sdk::JSON_MAX_BYTES || depth(tree) > sdk::JSON_MAX_DEPTH) {
        abort();
    }
    // A tree with a value at its root has no JSON form in the tree's writer.
    std::ostringstream out;
    try {
        boost::property_tree::write_json(out, tree, true);
    } catch (const json_parser_error &) {
        return 0;
    }
    ptree again;
    if (!parse(out.str(), again).empty() || again != tree) {
        abort();
    }
    return 0;
}
