/*
 * Formats MAC addresses for log lines; the byte form folds its six bytes into a number and hands
 * it to the integer form, so both print alike.
 */
#include "devapi_text.hpp"

#include <cstdio>

namespace api::impl {

std::string
mac_str (uint64_t mac)
{
    // Room for 17 characters plus the terminator, which sizeof counts in a literal.
    char buf[sizeof("xx:xx:xx:xx:xx:xx")];
    snprintf(buf, sizeof(buf), "%02x:%02x:%02x:%02x:%02x:%02x",
             static_cast<unsigned>((mac >> 40) & 0xFF), static_cast<unsigned>((mac >> 32) & 0xFF),
             static_cast<unsigned>((mac >> 24) & 0xFF), static_cast<unsigned>((mac >> 16) & 0xFF),
             static_cast<unsigned>((mac >> 8) & 0xFF), static_cast<unsigned>(mac & 0xFF));
    return buf;
}

std::string
mac_str (const uint8_t *mac)
{
    uint64_t value = 0;
    for (int i = 0; i < 6; i++) {
        value = (value << 8) | mac[i];
    }
    return mac_str(value);
}

}    // namespace api::impl
