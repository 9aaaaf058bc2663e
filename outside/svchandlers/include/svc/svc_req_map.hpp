// The requests of the agent's service socket and the configuration
// messages they stand for: a request names its message by full type name
// and says what to do with it (types::ServiceRequestOp). The map is the
// agent's, which hands its lookup to the socket's server here before the
// server starts; a server without one carries no request.
#pragma once

#include <cstdint>
#include <string>

namespace core {

// The configuration message of a request; 0 is none. Its values are fixed
// by the families of objects the socket carries (1 to 128, some unused).
using cfg_msg_e = uint32_t;
constexpr cfg_msg_e CFG_MSG_NONE = 0;

// types::ServiceRequestOp.
enum svc_req_op_e : uint32_t {
    SVC_REQ_OP_NONE = 0,
    SVC_REQ_OP_CREATE = 1,
    SVC_REQ_OP_DELETE = 2,
    SVC_REQ_OP_UPDATE = 3,
    SVC_REQ_OP_READ = 4,
};

// The message of a request, CFG_MSG_NONE for a pair the socket does not
// carry.
using svc_req_lookup_t = cfg_msg_e (*)(const std::string &msg_name, uint32_t op);
// A later registration replaces the lookup; made before the server starts.
void svc_req_map_register(svc_req_lookup_t lookup);

}    // namespace core
