// Where the monitor's files are: card paths below the card root, and the
// kernel's own files unless a test placed its fixture below the root.
#pragma once

#include <string>

#include "sdk/card_root.hpp"

namespace sysmon {

inline std::string
card_file (const char *path)
{
    return sdk::card_path(path);
}

// "/proc/meminfo" and its kind: the fixture below the card root when there
// is one, else the running kernel's.
std::string kernel_file(const char *path);

}    // namespace sysmon
