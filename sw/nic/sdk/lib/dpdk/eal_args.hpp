// The EAL's argument list.
#pragma once

#include <string>
#include <vector>

namespace sdk::lib::dpdk {

// The words of eal_args split at each blank (two blanks give an empty
// word), then "--vdev" and the device for each virtual device.
std::vector<std::string> eal_argument_list(const std::string &eal_args,
                                           const std::vector<std::string> &vdevs);

}    // namespace sdk::lib::dpdk
