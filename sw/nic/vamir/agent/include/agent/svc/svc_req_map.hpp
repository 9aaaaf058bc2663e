// The agent's request map of the service socket, which the agent hands to
// the socket's server (svc/svc_req_map.hpp) as it spawns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "svc/svc_req_map.hpp"

namespace core {

// The message of a request, CFG_MSG_NONE for a pair the socket does not
// carry.
cfg_msg_e svc_req_cfg_msg(const std::string &msg_name, uint32_t op);
// How many pairs the socket carries.
size_t svc_req_map_size(void);

}    // namespace core
