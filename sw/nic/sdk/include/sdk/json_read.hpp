// Reading JSON into a property tree within limits. Every JSON reader of the
// SDK goes through here: the parser recurses once per level of nesting, so
// a file of deep enough brackets would exhaust the stack, and a huge file
// the memory. A file beyond a limit is refused before it is parsed, with
// the JSON parser's own error, which every reader already handles.
#pragma once

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <fstream>
#include <istream>
#include <sstream>
#include <string>

namespace sdk {

// Deepest nesting of arrays and objects accepted; the bundled files nest
// at most 6 deep.
inline constexpr std::size_t JSON_MAX_DEPTH = 64;
// Largest text accepted; the largest bundled file, a table map, has
// 29 KiB.
inline constexpr std::size_t JSON_MAX_BYTES = std::size_t{4} << 20;

// The errors for text beyond a limit, read from name.
inline boost::property_tree::json_parser_error
json_too_deep (const std::string &name, std::size_t line)
{
    return {"nested deeper than the limit of " + std::to_string(JSON_MAX_DEPTH) + " levels", name,
            line};
}

inline boost::property_tree::json_parser_error
json_too_large (const std::string &name)
{
    return {"larger than the limit of " + std::to_string(JSON_MAX_BYTES) + " bytes", name, 0};
}

// Throws boost's json_parser_error, naming name and the line, when text
// nests arrays and objects deeper than JSON_MAX_DEPTH. Brackets inside
// strings do not count. Malformed text is left for the parser to report:
// it stops at the first fault, before any bracket this scan did not see.
inline void
json_check_depth (const std::string &text, const std::string &name)
{
    std::size_t depth = 0, line = 1;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (c == '\n') {
            line++;
        }
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > JSON_MAX_DEPTH) {
                throw json_too_deep(name, line);
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            depth--;
        }
    }
}

// Parses text, read from name, into tree. Text beyond a limit, and
// malformed text, throw json_parser_error naming name; tree is then
// unchanged.
inline void
json_parse (const std::string &text, boost::property_tree::ptree &tree, const std::string &name)
{
    if (text.size() > JSON_MAX_BYTES) {
        throw json_too_large(name);
    }
    json_check_depth(text, name);
    std::istringstream in(text);
    try {
        boost::property_tree::read_json(in, tree);
    } catch (const boost::property_tree::json_parser_error &e) {
        // The stream has no name of its own.
        throw boost::property_tree::json_parser_error(e.message(), name, e.line());
    }
}

// As json_parse, for the text of a stream; reads no more than one byte
// beyond the size limit.
inline void
json_read (std::istream &in, boost::property_tree::ptree &tree, const std::string &name)
{
    std::string text;
    char buf[8192];
    while (text.size() <= JSON_MAX_BYTES) {
        std::size_t want = std::min(sizeof(buf), JSON_MAX_BYTES + 1 - text.size());
        in.read(buf, static_cast<std::streamsize>(want));
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        if (static_cast<std::size_t>(in.gcount()) < want) {
            break;
        }
    }
    if (in.bad()) {
        throw boost::property_tree::json_parser_error("read error", name, 0);
    }
    json_parse(text, tree, name);
}

// As json_parse, for the file at path.
inline void
json_read (const std::string &path, boost::property_tree::ptree &tree)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw boost::property_tree::json_parser_error("cannot open file", path, 0);
    }
    json_read(in, tree, path);
}

}    // namespace sdk
