// The host interfaces' fixed MAC addresses, from the file the device
// manager's thread names beside the host profile.
#pragma once

#include <map>
#include <string>

namespace rareva {

// Maps each "host-interface" entry's "name" to its "mac" (a later entry of
// a name replaces the earlier one). Throws the reader's exception on a
// file that is not such JSON; the entries read before it stay in macs.
void read_hostif_macs(const std::string &path, std::map<std::string, std::string> *macs);

}    // namespace rareva
