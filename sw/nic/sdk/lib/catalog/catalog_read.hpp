// How the catalog reads a value of its JSON files.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace sdk::lib::catalog_read {

using ptree = boost::property_tree::ptree;

// A decimal number of T's width; def when absent or not a number.
template <typename T>
T
number (const ptree &t, const std::string &key, T def = 0)
{
    return t.get<T>(key, def);
}

// An 8-bit number: -128 to 127, keeping the low byte.
inline uint8_t
number8 (const ptree &t, const std::string &key, uint8_t def = 0)
{
    boost::optional<int> v = t.get_optional<int>(key);
    return v && *v >= -128 && *v <= 127 ? static_cast<uint8_t>(*v) : def;
}

// A required 8-bit number; throws as the property tree does.
inline uint8_t
required8 (const ptree &t, const std::string &key)
{
    int v = t.get<int>(key);
    if (v < -128 || v > 127) {
        throw boost::property_tree::ptree_bad_data(key + " is not an 8-bit number", v);
    }
    return static_cast<uint8_t>(v);
}

inline std::string
text (const ptree &t, const std::string &key, const std::string &def = "")
{
    return t.get<std::string>(key, def);
}

// Text read as a number in base 16 (a leading 0x accepted).
inline uint32_t
hex (const ptree &t, const std::string &key, const std::string &def = "")
{
    return static_cast<uint32_t>(strtoul(text(t, key, def).c_str(), nullptr, 16));
}

// Text read as a C number: 0x hexadecimal, leading 0 octal, else decimal.
inline uint32_t
c_number (const ptree &t, const std::string &key, const std::string &def)
{
    return static_cast<uint32_t>(strtoul(text(t, key, def).c_str(), nullptr, 0));
}

inline bool
flag (const ptree &t, const std::string &key, const std::string &def = "false")
{
    return text(t, key, def) == "true";
}

}    // namespace sdk::lib::catalog_read
