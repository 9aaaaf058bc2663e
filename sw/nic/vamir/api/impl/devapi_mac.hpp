// The device API's records carry MACs as six bytes in wire order; log lines
// print them as the LIF's filters do.
#pragma once

#include <cstdint>

#include "lif_mac_text.hpp"

namespace api::impl {

inline const char *
mac_text (const uint8_t *mac)
{
    uint64_t value = 0;
    for (int i = 0; i < 6; i++) {
        value = value << 8 | mac[i];
    }
    return mac_text(value);
}

}    // namespace api::impl
