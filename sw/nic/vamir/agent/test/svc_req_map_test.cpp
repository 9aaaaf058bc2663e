// The service socket's request map.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "agent/svc/svc_req_map.hpp"

namespace {

using core::svc_req_cfg_msg;

// Checks the map from a request's full message name and operation to its configuration message
// number. The first test looks up chosen pairs, including ones that must give CFG_MSG_NONE: a
// known name with the wrong operation, or a name without its "qdx." prefix. The second builds
// names from families and suffixes, tries them with each operation and compares all numbers found
// with the expected set.
TEST(SvcReqMapTest, EntriesOfTheFamilies)
{
    const struct {
        const char *name;
        uint32_t op;
        core::cfg_msg_e value;    // CFG_MSG_NONE: not in the map
    } cases[] = {
        {"qdx.VPCRequest", core::SVC_REQ_OP_CREATE, 1},
        {"qdx.VPCRequest", core::SVC_REQ_OP_UPDATE, 2},
        {"qdx.VPCDeleteRequest", core::SVC_REQ_OP_DELETE, 3},
        {"qdx.VPCGetRequest", core::SVC_REQ_OP_READ, 4},
        {"qdx.VPCPeerRequest", core::SVC_REQ_OP_CREATE, 5},
        {"qdx.VPCPeerRequest", core::SVC_REQ_OP_UPDATE, core::CFG_MSG_NONE},
        {"qdx.VPCPeerDeleteRequest", core::SVC_REQ_OP_DELETE, 7},
        {"qdx.SecurityProfileRequest", core::SVC_REQ_OP_CREATE, 21},
        {"qdx.SecurityRuleRequest", core::SVC_REQ_OP_CREATE, 25},
        {"qdx.LifGetRequest", core::SVC_REQ_OP_READ, 41},
        {"qdx.LifGetRequest", core::SVC_REQ_OP_CREATE, core::CFG_MSG_NONE},
        {"qdx.DHCPPolicyRequest", core::SVC_REQ_OP_CREATE, 42},
        {"qdx.NatPortBlockGetRequest", core::SVC_REQ_OP_READ, 48},
        {"qdx.TunnelGetRequest", core::SVC_REQ_OP_READ, 84},
        {"qdx.DeviceRequest", core::SVC_REQ_OP_CREATE, 89},
        {"qdx.CommandMessage", core::SVC_REQ_OP_NONE, 93},
        {"qdx.CommandMessage", core::SVC_REQ_OP_CREATE, core::CFG_MSG_NONE},
        {"qdx.IpsecSADecryptGetRequest", core::SVC_REQ_OP_READ, 99},
        {"qdx.HeapGetRequest", core::SVC_REQ_OP_READ, 100},
        {"qdx.SarnetRequest", core::SVC_REQ_OP_CREATE, 101},
        {"qdx.SarnetAbortRequest", core::SVC_REQ_OP_UPDATE, 102},
        {"qdx.SarnetRequest", core::SVC_REQ_OP_UPDATE, core::CFG_MSG_NONE},
        {"qdx.SarnetGetRequest", core::SVC_REQ_OP_READ, 104},
        {"qdx.MeterRuleGetRequest", core::SVC_REQ_OP_READ, 128},
        {"VPCRequest", core::SVC_REQ_OP_CREATE, core::CFG_MSG_NONE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(svc_req_cfg_msg(c.name, c.op), c.value) << c.name << " op " << c.op;
    }
}

// 123 entries, one each of the values 1 to 128 but 6 and 85 to 88.
TEST(SvcReqMapTest, EveryValueButTheUnusedOnesOnce)
{
    // 128 values less the five unused ones (6 and 85 to 88) leave 123.
    EXPECT_EQ(core::svc_req_map_size(), 123u);
    const char *suffixes[] = {"Request", "DeleteRequest", "GetRequest", "AbortRequest",
                              "Message"};
    // Names are formed as prefix, family and suffix, such as "qdx." + "VPC" + "GetRequest". Many
    // combinations are not in the map and give CFG_MSG_NONE. A family missing from this list would
    // leave its values out of the comparison below, so a new family has to be added here.
    const char *families[] = {
        "VPC", "VPCPeer", "Vnic", "Subnet", "SecurityPolicy", "SecurityProfile",
        "SecurityRule", "Policer", "Mapping", "Interface", "Lif", "DHCPPolicy",
        "NatPortBlock", "Nexthop", "NhGroup", "MeterPolicy", "MirrorSession", "MirrorPolicy",
        "RouteTable", "Route", "SvcMapping", "Tunnel", "Device", "Command", "IpsecSAEncrypt",
        "IpsecSADecrypt", "Heap", "Sarnet", "Tag", "SvcPortMap", "L4LbPolicy", "NTP", "Vni",
        "MeterRule"};
    // A multiset keeps duplicates, so a value reached by two pairs makes the comparison fail; a
    // plain set would hide it.
    std::multiset<core::cfg_msg_e> values;
    for (const char *family : families) {
        for (const char *suffix : suffixes) {
            for (uint32_t op = core::SVC_REQ_OP_NONE; op <= core::SVC_REQ_OP_READ; op++) {
                core::cfg_msg_e v = svc_req_cfg_msg(std::string("qdx.") + family + suffix, op);
                if (v != core::CFG_MSG_NONE) {
                    values.insert(v);
                }
            }
        }
    }
    std::multiset<core::cfg_msg_e> expected;
    for (core::cfg_msg_e v = 1; v <= 128; v++) {
        // For example 84 is expected, 85 to 88 are skipped and 89 is expected again.
        if (v != 6 && (v < 85 || v > 88)) {
            expected.insert(v);
        }
    }
    EXPECT_EQ(values, expected);
}

}    // namespace
