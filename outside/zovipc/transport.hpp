// The UNIX sockets between processes: one listening socket per client in
// the run directory, one connection per message.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/peer_check.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::ipc::transport {

// $ZOVIPC_RUN_DIR, else $TMPDIR (or /tmp) + "/zovipc-<uid>".
std::string run_dir(void);
// Makes the run directory with mode 0700 (and the directories above it that
// are missing, with the same mode), or checks that the one there is a
// real directory of this user that nobody else may enter.
sdk_ret_t prepare_run_dir(const std::string &dir);
std::string socket_path(const std::string &dir, uint32_t client_id);
// The client ids of the sockets in the run directory.
std::vector<uint32_t> listed_clients(const std::string &dir);

// Only the same user, or root, may send to or answer a client.
constexpr peer_policy k_peer_policy = peer_policy::root_and_own_user;

// A listening socket at path (a stale one left by an ended process is
// replaced, a live one refused), or -1.
int listen_at(const std::string &path);
// Connects to path and sends the frame; the connected socket, or -1.
int send_to(const std::string &path, const std::vector<uint8_t> &frame);

}    // namespace sdk::ipc::transport
