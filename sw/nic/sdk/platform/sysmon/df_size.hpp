// The sizes that `df -h` prints.
#pragma once

#include <cstdint>
#include <string>

namespace sysmon {

// KiB of a size such as "1.5G", "512M", "100K" or "42": the whole part
// times the unit, the fraction dropped ("1.5G" is 1048576).
uint64_t df_size_kib(const std::string &word);

}    // namespace sysmon
