/*
 * Strict number reading for the json0 readers: a bad item throws, so the reader's caller reports
 * one error.
 */
#include "lldp_json_items.hpp"

#include <charconv>

namespace core::lldp_json {

uint32_t
u32_at (const ptree &tree, const std::string &key)
{
    const std::string text = tree.get_child(key).data();
    uint32_t value = 0;
    const char *end = text.data() + text.size();
    auto [at, err] = std::from_chars(text.data(), end, value);
    // "12x" stops before its end and "-1" does not convert, so both throw.
    if (text.empty() || err != std::errc() || at != end) {
        throw boost::property_tree::ptree_bad_data("not a 32-bit number: " + key + " " + text,
                                                   text);
    }
    return value;
}

}    // namespace core::lldp_json
