// Contents of the management schemas that are easy to get wrong: odd
// numbering, streaming RPCs, the gogoproto field options and object envelopes.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "debug.pb.h"
#include "gogo.pb.h"
#include "interface.pb.h"
#include "types.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;

// The pool of all schemas whose generated code is linked into this binary. A schema is found here
// by being linked, even if its header is not included above.
const DescriptorPool *pool() { return DescriptorPool::generated_pool(); }

// Takes the full name with its package. A missing message is reported as a non-fatal failure and
// comes back as null, which field() and expect_envelope() test for.
const Descriptor *message(const std::string &name) {
    const Descriptor *msg = pool()->FindMessageTypeByName(name);
    EXPECT_NE(msg, nullptr) << name;
    return msg;
}

// Reports a missing message through message() and a missing field itself, then returns null. The
// name must match the schema's spelling, capitals included.
const FieldDescriptor *field(const std::string &msg, const std::string &name) {
    const Descriptor *desc = message(msg);
    const FieldDescriptor *fd = desc ? desc->FindFieldByName(name) : nullptr;
    EXPECT_NE(fd, nullptr) << msg << "." << name;
    return fd;
}

// Lists the numbers in order of declaration, not sorted, so the comparisons below also fail when
// values are merely reordered.
std::vector<int> enum_numbers(const EnumDescriptor *desc) {
    std::vector<int> numbers;
    for (int i = 0; i < desc->value_count(); i++) {
        numbers.push_back(desc->value(i)->number());
    }
    return numbers;
}

// Both ends are included: range(0, 8) gives nine numbers. A last below first gives an empty list.
std::vector<int> range(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; n++) {
        numbers.push_back(n);
    }
    return numbers;
}

// field(i) counts by place in the declaration and not by field number, so gaps in the numbering do
// not matter to the loop.
std::vector<int> field_numbers(const Descriptor *desc) {
    std::vector<int> numbers;
    for (int i = 0; i < desc->field_count(); i++) {
        numbers.push_back(desc->field(i)->number());
    }
    return numbers;
}

// The first list is taken by value, so appending to it leaves the caller's list as it was.
std::vector<int> concat(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(schema_numbering, enumerations_with_gaps_or_odd_values) {
    EXPECT_EQ(enum_numbers(types::WildcardMatch_descriptor()), (std::vector<int>{0, 256}));
    EXPECT_EQ(types::MATCH_ANY, 256);
    EXPECT_EQ(enum_numbers(types::RouteProtocol_descriptor()), (std::vector<int>{0, 2, 3, 14}));
    EXPECT_EQ(qdx::TRACE_LEVEL_DEBUG, 2);
    EXPECT_EQ(qdx::TRACE_LEVEL_WARN, 3);
    EXPECT_EQ(qdx::TRACE_LEVEL_INFO, 4);
    // Nine values from 0 to 8, then a jump to 50 and 24 more, 33 in all. A value added in the gap
    // or at the end fails this.
    EXPECT_EQ(enum_numbers(pool()->FindEnumTypeByName("qdx.PortXcvrPid")),
              concat(range(0, 8), range(50, 73)));
    EXPECT_EQ(enum_numbers(pool()->FindEnumTypeByName("qdx.MacStatsType")), range(0, 88));
    // The length of the list alone would not show a shifted name, so the name of the last value is
    // checked as well.
    EXPECT_EQ(pool()->FindEnumTypeByName("qdx.MacStatsType")->FindValueByNumber(88)->name(),
              "FRAMES_TX_TRUNCATED");
    EXPECT_EQ(enum_numbers(pool()->FindEnumTypeByName("qdx.MgmtMacStatsType")), range(0, 31));
}

TEST(schema_numbering, messages_with_gaps_or_high_numbers) {
    const Descriptor *stats = message("qdx.TcpCbStats");
    EXPECT_EQ(stats->FindFieldByName("BytesSent")->number(), 10001);
    // The numbers 15 to 10000 and 10004 are not used. 14, 3 and 34 fields make 51, and a field put
    // at 10004 would fail the comparison.
    EXPECT_EQ(field_numbers(stats), concat(range(1, 14), concat(range(10001, 10003), range(10005, 10038))));

    // Number 26 is skipped: 25 fields before the gap and 45 after it.
    EXPECT_EQ(field_numbers(message("qdx.TcpCbSpec")), concat(range(1, 25), range(27, 71)));
    // The second block starts at 1002, not at 1001.
    EXPECT_EQ(field_numbers(message("qdx.TcpProxyGlobalStats")),
              concat(range(1, 23), range(1002, 1011)));
    EXPECT_EQ(field("qdx.InternalPortStats", "Inbroadcast")->number(), 5);
    EXPECT_EQ(field("qdx.InternalPortStats", "Inmulticast")->number(), 6);
}

// Protobuf looks up a type name from the innermost scope outwards. Renaming or moving a nested
// type can therefore bind a field to another type of the same name without a compile error, which
// the full names below would show.
TEST(schema_references, nested_names_resolve_to_the_nearest_scope) {
    // mirror.proto declares a top-level qdx.IPProtocolMatch too.
    EXPECT_EQ(field("qdx.NaclRequest.IPPacketMatch", "IPProto")->message_type()->full_name(),
              "qdx.NaclRequest.IPProtocolMatch");
    // Here the match is one level deeper, inside the message that uses it.
    EXPECT_EQ(field("qdx.NaclRequest.IPPacketMatch", "IcmpMatch")->message_type()->full_name(),
              "qdx.NaclRequest.IPPacketMatch.ICMPMatch");
    EXPECT_EQ(field("qdx.NaclRequest", "Direction")->enum_type()->full_name(), "qdx.NaclRequest.PacketDir");
    EXPECT_EQ(field("qdx.TcpProxyGlobalStatsGetResponse", "GlobalStats")->message_type()->full_name(),
              "qdx.TcpProxyGlobalStats");
    // The enum is not nested in the filter, so the lookup goes out to the package.
    EXPECT_EQ(field("qdx.InterfaceDumpFilter", "IfType")->enum_type()->full_name(), "qdx.IfType");
}

// A field moved out of its oneof keeps its name, number and encoding, yet setting it no longer
// clears the others. The lists pin down membership by number, in declaration order.
TEST(schema_oneofs, members_stay_together) {
    struct oneof_s {
        std::string message, oneof;
        std::vector<int> members;
    };
    const oneof_s oneofs[] = {
        {"types.IPAddress", "v4_or_v6", {2, 3}},
        {"types.RuleL3Match", "srcmatch", {3, 4, 5, 6}},
        {"qdx.InterfaceSpec", "ifinfo", {3, 4, 5, 6, 7, 8}},
        {"qdx.NaclRequest", "action", {11, 12}},
        {"qdx.QoSSchedSpec", "schedtype", {1, 2}},
    };
    for (const auto &want : oneofs) {
        const auto *oneof = message(want.message)->FindOneofByName(want.oneof);
        // Fatal because the loop below reads through the pointer. A wrong member list is reported
        // without stopping, so the remaining rows are still checked.
        ASSERT_NE(oneof, nullptr) << want.message << "." << want.oneof;
        std::vector<int> members;
        for (int i = 0; i < oneof->field_count(); i++) {
            members.push_back(oneof->field(i)->number());
        }
        EXPECT_EQ(members, want.members) << want.message << "." << want.oneof;
    }
}

// Collects the streaming methods over all listed files and compares the whole set, so both a new
// streaming RPC and a lost one fail.
TEST(schema_services, only_the_listing_rpcs_stream) {
    std::set<std::string> streaming;
    for (const char *file : {"port.proto", "interface.proto", "system.proto", "device.proto",
                             "pipeline.proto", "lif.proto", "debug.proto", "qos.proto", "policer.proto",
                             "meter.proto", "mirror.proto", "session.proto", "service.proto",
                             "build/x86_64/vamir/vesk/gen/p4gen/p4/agent/grpc_qdx_tbl.proto"}) {
        // Files are looked up by the path they were registered under, which is why the table
        // schema has its long build path. Each listed file must declare a service, as the first
        // one is taken without a check.
        const auto *service = pool()->FindFileByName(file)->service(0);
        for (int i = 0; i < service->method_count(); i++) {
            const auto *method = service->method(i);
            // Client streaming is not expected anywhere, so it is refused here method by method.
            EXPECT_FALSE(method->client_streaming()) << method->full_name();
            if (method->server_streaming()) {
                streaming.insert(method->full_name());
            }
        }
    }
    EXPECT_EQ(streaming, (std::set<std::string>{"qdx.MeterSvc.MeterPolicyGetStreaming", "qdx.SessionSvc.FlowGet",
                                                "qdx.SessionSvc.SessionGet"}));
}

// An option is stored in a descriptor under its extension number, so the number and the name have
// to agree for others who read the same schemas.
TEST(schema_options, gogoproto_options_are_carried_under_their_numbers) {
    const Descriptor *field_options = google::protobuf::FieldOptions::descriptor();
    const std::pair<int, const char *> numbers[] = {
        {65002, "gogoproto.embed"}, {65005, "gogoproto.jsontag"}, {65006, "gogoproto.moretags"}};
    for (const auto &[number, name] : numbers) {
        const FieldDescriptor *ext = pool()->FindExtensionByNumber(field_options, number);
        ASSERT_NE(ext, nullptr) << number;
        EXPECT_EQ(ext->full_name(), name);
    }

    struct tags_s {
        std::string message, field, moretags;
    };
    const tags_s tagged[] = {
        {"types.LearnSpec", "LearnAgeTimeout", "meta:range:30-86400,meta:default=300"},
        {"types.NATAction", "PortReuse",
         "meta:constraints=SrcNatAction==NAT_ACTION_NAPT_PUBLIC|SrcNatAction==NAT_ACTION_NAPT_SVC"},
        {"qdx.PortSpec", "PortNumber", "meta:mandatory,range:1-2"},
        {"qdx.InterfaceSpec", "HostIfSpec", "meta:constraints={InterfaceSpec.Type==IF_TYPE_HOST}"},
        {"qdx.DeviceSpec", "Port", "meta:default=11368"},
        {"qdx.lif_mappingSpec", "Id", "meta:mandatory,immutable"},
    };
    for (const auto &want : tagged) {
        // GetExtension gives the default when the option is absent and so cannot tell that from an
        // option set to the default. Where absence matters, HasExtension is used, as for Speed
        // below.
        EXPECT_EQ(field(want.message, want.field)->options().GetExtension(gogoproto::moretags), want.moretags)
            << want.message << "." << want.field;
    }
    EXPECT_FALSE(field("qdx.PortSpec", "Speed")->options().HasExtension(gogoproto::moretags));

    // Embedded but without a JSON tag, unlike the embedded members of an object envelope.
    const auto &time = field("meta.Timestamp", "Time")->options();
    EXPECT_TRUE(time.GetExtension(gogoproto::embed));
    EXPECT_FALSE(time.HasExtension(gogoproto::jsontag));
    EXPECT_EQ(field("meta.ObjMeta", "CreationTime")->options().GetExtension(gogoproto::jsontag),
              "creation-time,omitempty");
    EXPECT_EQ(field("qdx.LifClassic", "Spec")->options().GetExtension(gogoproto::jsontag), "spec,omitempty");
    // This object's Spec has no JSON tag, so it would fail expect_envelope and is not in the list
    // of objects further down.
    EXPECT_FALSE(field("qdx.rareva.EthDevice", "Spec")->options().HasExtension(gogoproto::jsontag));
}

// An object envelope: metadata embedded, then the object's Spec, Status and
// Stats, each with its JSON tag.
void expect_envelope(const std::string &name) {
    SCOPED_TRACE(name);
    const Descriptor *msg = message(name);
    ASSERT_NE(msg, nullptr);
    struct member_s {
        const char *field;
        std::string type;
        bool embed;
        const char *jsontag;
    };
    // Type names are built from the object's full name, package included: qdx.lif_mapping expects
    // its Spec to be qdx.lif_mappingSpec. The two metadata types are the same for all objects.
    const member_s members[] = {
        {"TypeMeta", "meta.TypeMeta", true, ",inline"},
        {"ObjMeta", "meta.ObjMeta", true, "meta,omitempty"},
        {"Spec", name + "Spec", false, "spec,omitempty"},
        {"Status", name + "Status", false, "status,omitempty"},
        {"Stats", name + "Stats", false, "stats,omitempty"},
    };
    // Fatal, as the loop indexes both the message and the table up to 4. An object with a sixth
    // field is rejected too.
    ASSERT_EQ(msg->field_count(), 5);
    for (int i = 0; i < 5; i++) {
        const FieldDescriptor *fd = msg->field(i);
        // i is the place in the declaration, so the members must be both declared in this order
        // and numbered 1 to 5.
        EXPECT_EQ(fd->number(), i + 1);
        EXPECT_EQ(fd->name(), members[i].field);
        EXPECT_EQ(fd->message_type()->full_name(), members[i].type);
        // An absent embed option reads as false, so a field without it matches the rows that say
        // false.
        EXPECT_EQ(fd->options().GetExtension(gogoproto::embed), members[i].embed);
        EXPECT_EQ(fd->options().GetExtension(gogoproto::jsontag), members[i].jsontag);
    }
}

// The names cover schemas from several files; the last two, qdx.lif_mapping and qdx.flow, get
// their envelope from write_envelope in table_schema_gen.cpp, so a change there has to keep to the
// same layout.
TEST(schema_envelopes, objects_wear_the_envelope) {
    for (const char *name : {"qdx.Interface", "qdx.Lif", "qdx.Device", "qdx.Thread", "qdx.QoSClass", "qdx.Policer",
                             "qdx.MeterPolicy", "qdx.MeterRule", "qdx.MirrorSession", "qdx.MirrorPolicy",
                             "qdx.MirrorRule", "qdx.SvcMapping", "qdx.lif_mapping", "qdx.flow"}) {
        expect_envelope(name);
    }
}

}    // namespace
