// The command socket "/var/run/cmd_server_sock_ncsi" (below the card root),
// served on the thread "crdctl-ncsi": one request a connection, a serialized
// ncsi.CommandCtxt with one descriptor, which the engine's command runs on;
// the answer is a serialized ncsi.CommandResponse. Only root and the
// daemon's own user may connect.
#pragma once

#include "sdk/sdk_ret.hpp"

namespace sidebandd {

constexpr char CMD_SERVER_SOCK[] = "/var/run/cmd_server_sock_ncsi";
constexpr size_t CMD_MAX_REQUEST = 256;

// Starts the thread; ends the process by assertion when it cannot.
sdk::sdk_ret_t SpawnNcsiCmdServerThread(void);

}    // namespace sidebandd
