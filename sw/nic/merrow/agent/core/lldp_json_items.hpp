// What the json0 readers share: the items of a tree, read strictly.
#pragma once

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>

namespace core::lldp_json {

using boost::property_tree::ptree;

// A decimal number of 32 bits and nothing else; ptree_bad_data otherwise
// ("-1" is no such number), ptree_bad_path when key is missing.
uint32_t u32_at(const ptree &tree, const std::string &key);

// text copied with NUL padding up to N bytes; a text of N bytes or more
// fills them without a terminator.
template <size_t N>
void
copy_text (char (&dst)[N], const std::string &text)
{
    size_t n = text.size() < N ? text.size() : N;
    text.copy(dst, n);
    std::fill(dst + n, dst + N, '\0');
}

// The text of key, empty when key is missing.
inline std::string
text_at (const ptree &tree, const std::string &key)
{
    return tree.get<std::string>(key, "");
}

}    // namespace core::lldp_json
