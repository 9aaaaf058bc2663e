// The service socket's request map, filled once at load from the object
// families in the order of their values.
#include "agent/svc/svc_req_map.hpp"

#include <initializer_list>
#include <map>
#include <utility>

namespace core {

namespace {

using req_key_t = std::pair<std::string, uint32_t>;

// What a family carries; a full family takes four consecutive values.
enum family_kind_e {
    FULL,             // X, X update, XDelete, XGet
    NO_UPDATE,        // X, (value skipped), XDelete, XGet
    CREATE_DELETE_READ,    // X, XDelete, XGet on consecutive values
    READ_ONLY,        // XGet
    COMMAND,          // the command message, without an operation
    ABORT_LAST,       // X, XAbort update, XDelete, XGet
};

struct family_s {
    cfg_msg_e first;
    const char *name;
    family_kind_e kind;
};

// In the order of their values; the values 85 to 88 are not used.
constexpr family_s FAMILIES[] = {
    {1, "VPC", FULL},
    {5, "VPCPeer", NO_UPDATE},
    {9, "Vnic", FULL},
    {13, "Subnet", FULL},
    {17, "SecurityPolicy", FULL},
    {21, "SecurityProfile", FULL},
    {25, "SecurityRule", FULL},
    {29, "Policer", FULL},
    {33, "Mapping", FULL},
    {37, "Interface", FULL},
    {41, "Lif", READ_ONLY},
    {42, "DHCPPolicy", FULL},
    {46, "NatPortBlock", CREATE_DELETE_READ},
    {49, "Nexthop", FULL},
    {53, "NhGroup", FULL},
    {57, "MeterPolicy", FULL},
    {61, "MirrorSession", FULL},
    {65, "MirrorPolicy", FULL},
    {69, "RouteTable", FULL},
    {73, "Route", FULL},
    {77, "SvcMapping", FULL},
    {81, "Tunnel", FULL},
    {89, "Device", FULL},
    {93, "Command", COMMAND},
    {94, "IpsecSAEncrypt", CREATE_DELETE_READ},
    {97, "IpsecSADecrypt", CREATE_DELETE_READ},
    {100, "Heap", READ_ONLY},
    {101, "Sarnet", ABORT_LAST},
    {105, "Tag", FULL},
    {109, "SvcPortMap", FULL},
    {113, "L4LbPolicy", FULL},
    {117, "NTP", FULL},
    {121, "Vni", FULL},
    {125, "MeterRule", FULL},
};

std::string
msg_name (const char *family, const char *suffix)
{
    return std::string("qdx.") + family + suffix;
}

void
add_family (std::map<req_key_t, cfg_msg_e> &map, const family_s &f)
{
    auto add = [&](const char *suffix, uint32_t op, cfg_msg_e value) {
        map.emplace(req_key_t{msg_name(f.name, suffix), op}, value);
    };
    const cfg_msg_e v = f.first;
    switch (f.kind) {
    case FULL:
        add("Request", SVC_REQ_OP_CREATE, v);
        add("Request", SVC_REQ_OP_UPDATE, v + 1);
        add("DeleteRequest", SVC_REQ_OP_DELETE, v + 2);
        add("GetRequest", SVC_REQ_OP_READ, v + 3);
        break;
    case NO_UPDATE:
        add("Request", SVC_REQ_OP_CREATE, v);
        add("DeleteRequest", SVC_REQ_OP_DELETE, v + 2);
        add("GetRequest", SVC_REQ_OP_READ, v + 3);
        break;
    case CREATE_DELETE_READ:
        add("Request", SVC_REQ_OP_CREATE, v);
        add("DeleteRequest", SVC_REQ_OP_DELETE, v + 1);
        add("GetRequest", SVC_REQ_OP_READ, v + 2);
        break;
    case READ_ONLY:
        add("GetRequest", SVC_REQ_OP_READ, v);
        break;
    case COMMAND:
        add("Message", SVC_REQ_OP_NONE, v);
        break;
    case ABORT_LAST:
        add("Request", SVC_REQ_OP_CREATE, v);
        add("DeleteRequest", SVC_REQ_OP_DELETE, v + 2);
        add("GetRequest", SVC_REQ_OP_READ, v + 3);
        add("AbortRequest", SVC_REQ_OP_UPDATE, v + 1);
        break;
    }
}

// Built before main runs; never changed afterwards, so readers on any
// thread need no lock.
const std::map<req_key_t, cfg_msg_e> g_svc_req_map = [] {
    std::map<req_key_t, cfg_msg_e> map;
    for (const family_s &f : FAMILIES) {
        add_family(map, f);
    }
    return map;
}();

}    // namespace

cfg_msg_e
svc_req_cfg_msg (const std::string &msg_name, uint32_t op)
{
    auto found = g_svc_req_map.find({msg_name, op});
    return found == g_svc_req_map.end() ? CFG_MSG_NONE : found->second;
}

size_t
svc_req_map_size (void)
{
    return g_svc_req_map.size();
}

}    // namespace core
