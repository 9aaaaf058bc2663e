// MAC addresses as a LIF holds them: six bytes, most significant first, as
// in the configuration block and the device API's LIF description.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline void
mac_to_bytes (uint64_t mac, uint8_t *bytes)
{
    for (int i = 0; i < 6; i++) {
        bytes[i] = uint8_t(mac >> (8 * (5 - i)));
    }
}

// "00:ae:cd:00:00:10"
inline std::string
mac_bytes_text (const uint8_t *mac)
{
    char text[18];
    snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
             mac[3], mac[4], mac[5]);
    return text;
}
