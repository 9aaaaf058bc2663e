// How the device API prints MAC addresses in its log lines.
#pragma once

#include <cstdint>
#include <string>

namespace api::impl {

// The low 48 bits as "xx:xx:xx:xx:xx:xx", most significant byte first.
std::string mac_str(uint64_t mac);
// Six bytes in wire order, the same way.
std::string mac_str(const uint8_t *mac);

}    // namespace api::impl
