// The service socket's framing, and the answer to each request by the
// agent's request map.
#include "svc/svc_wire.hpp"

#include <cstdint>

#include "sdk/trace.hpp"
#include "svc/svc_req_map.hpp"
#include "types.pb.h"

namespace core {

namespace {

constexpr size_t LEN_BYTES = 4;

svc_req_lookup_t g_lookup = nullptr;

cfg_msg_e
cfg_msg (const std::string &msg_name, uint32_t op)
{
    return g_lookup ? g_lookup(msg_name, op) : CFG_MSG_NONE;
}

// The message name of a packed message: its type URL after the last '/'.
std::string
msg_name (const google::protobuf::Any &msg)
{
    const std::string &url = msg.type_url();
    size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// This process changes no configuration through the socket: a request the
// map carries is not allowed, any other is not one.
types::ServiceResponseMessage
answer (const std::string &bytes)
{
    types::ServiceResponseMessage rsp;
    types::ServiceRequestMessage req;
    if (!req.ParseFromString(bytes) ||
        cfg_msg(msg_name(req.configmsg()), req.configop()) == CFG_MSG_NONE) {
        rsp.set_apistatus(types::API_STATUS_INVALID_ARG);
    } else {
        rsp.set_apistatus(types::API_STATUS_OPERATION_NOT_ALLOWED);
    }
    return rsp;
}

}    // namespace

void
svc_req_map_register (svc_req_lookup_t lookup)
{
    g_lookup = lookup;
}

std::string
svc_frame (const std::string &bytes)
{
    std::string out(LEN_BYTES, '\0');
    const uint32_t len = static_cast<uint32_t>(bytes.size());
    for (size_t i = 0; i < LEN_BYTES; i++) {
        out[i] = static_cast<char>(len >> (8 * i));
    }
    return out + bytes;
}

bool
svc_requests_serve (std::string *pending, std::string *out)
{
    size_t at = 0;
    bool ok = true;
    while (pending->size() - at >= LEN_BYTES) {
        uint32_t len = 0;
        for (size_t i = 0; i < LEN_BYTES; i++) {
            len |= static_cast<uint32_t>(static_cast<uint8_t>((*pending)[at + i])) << (8 * i);
        }
        if (len > SVC_MAX_REQUEST_LEN) {
            SDK_TRACE_ERR("Service request of %u bytes refused", len);
            ok = false;
            break;
        }
        if (pending->size() - at - LEN_BYTES < len) {
            break;
        }
        *out += svc_frame(answer(pending->substr(at + LEN_BYTES, len)).SerializeAsString());
        at += LEN_BYTES + len;
    }
    pending->erase(0, at);
    return ok;
}

}    // namespace core
