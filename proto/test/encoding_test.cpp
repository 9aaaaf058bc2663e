// Messages that the agent and the device manager send, through the binary and
// the JSON encodings.
#include <gtest/gtest.h>

#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>

#include <string>
#include <vector>

#include "asic.pb.h"
#include "build/x86_64/vamir/vesk/gen/p4gen/p4/agent/grpc_qdx_tbl.pb.h"
#include "debug.pb.h"
#include "interface.pb.h"
#include "types.pb.h"

namespace {

using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;

// Decodes what msg encodes to, both ways, into a fresh message of its type.
void expect_round_trips(const Message &msg) {
    // Names the message type in failures, as several tests share this helper. A failed ASSERT here
    // returns from the helper alone; the calling test carries on.
    SCOPED_TRACE(msg.GetTypeName());
    std::string wire;
    ASSERT_TRUE(msg.SerializeToString(&wire));
    // New() makes an empty message of msg's dynamic type and leaves its ownership to the caller,
    // hence the unique_ptr.
    std::unique_ptr<Message> from_wire(msg.New());
    ASSERT_TRUE(from_wire->ParseFromString(wire));
    EXPECT_TRUE(MessageDifferencer::Equals(msg, *from_wire)) << from_wire->DebugString();

    // The JSON way is a check of its own: it goes by field names, writes 64-bit integers as
    // strings and bytes as base64, so it can lose something that the binary way keeps.
    std::string json;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(msg, &json).ok());
    std::unique_ptr<Message> from_json(msg.New());
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(json, from_json.get()).ok()) << json;
    EXPECT_TRUE(MessageDifferencer::Equals(msg, *from_json)) << json;
}

TEST(encoding, asic_status_survives_the_upgrade_store) {
    qdx::AsicStatus status;
    for (uint32_t q = 0; q < 64; q++) {    // a full record: 64 credits per side
        auto *in = status.mutable_portcredits()->add_ingressoqcredits();
        in->set_queueid(q);
        in->set_credit(1000 + q);
        auto *out = status.mutable_portcredits()->add_egressoqcredits();
        out->set_queueid(q);
        out->set_credit(2000 + q);
    }
    // These indexes have gaps and start at 0, so a zero element inside a repeated field has to
    // survive too.
    for (int index : {0, 3, 7}) {
        status.mutable_memfiltersrsvd()->add_numindexes(index);
    }

    // ByteSizeLong gives the exact encoded size, so the buffer has no spare bytes. Trailing zeros
    // would make the parse fail, as a zero tag is not valid.
    std::vector<uint8_t> segment(status.ByteSizeLong());
    ASSERT_TRUE(status.SerializeToArray(segment.data(), static_cast<int>(segment.size())));
    qdx::AsicStatus restored;
    ASSERT_TRUE(restored.ParseFromArray(segment.data(), static_cast<int>(segment.size())));
    EXPECT_TRUE(MessageDifferencer::Equals(status, restored));
    // Queue 63 was given 2000 + 63, which shows that the last egress entry came back and was not
    // mixed up with the ingress one, 1063.
    EXPECT_EQ(restored.portcredits().egressoqcredits(63).credit(), 2063u);
    expect_round_trips(status);

    // A truncated record is refused, not half read.
    qdx::AsicStatus truncated;
    // Both fields set above are submessages, which carry a length prefix. With one byte less, the
    // last one promises more bytes than are left, and the parse returns false.
    EXPECT_FALSE(truncated.ParseFromArray(segment.data(), static_cast<int>(segment.size()) - 1));
}

// Zero bytes are a valid proto3 message with nothing set. Reading an unset submessage gives its
// default instance, so the chained getters below work without a presence check.
TEST(encoding, empty_asic_status_reads_back_as_empty_lists) {
    qdx::AsicStatus restored;
    ASSERT_TRUE(restored.ParseFromArray("", 0));
    EXPECT_EQ(restored.portcredits().ingressoqcredits_size(), 0);
    EXPECT_EQ(restored.portcredits().egressoqcredits_size(), 0);
    EXPECT_EQ(restored.memfiltersrsvd().numindexes_size(), 0);
}

TEST(encoding, filter_indexes_are_packed) {
    qdx::MemFiltersReservedStatus filters;
    for (int index : {1, 2, 3}) {
        filters.add_numindexes(index);
    }
    // 0x0a is field 1 with wire type 2 (1 << 3 | 2), 0x03 the payload length, then the three
    // varints. Unpacked, the tag 0x08 would come before each value, six bytes in all.
    EXPECT_EQ(filters.SerializeAsString(), std::string("\x0a\x03\x01\x02\x03", 5));
}

TEST(encoding, high_field_numbers_take_three_byte_tags) {
    qdx::TcpCbStats stats;
    stats.set_bytessent(1);
    // (10001 << 3 | varint) as a varint, then the value.
    EXPECT_EQ(stats.SerializeAsString(), std::string("\x88\xf1\x04\x01", 4));
}

TEST(encoding, interface_spec) {
    qdx::InterfaceSpec spec;
    // The explicit length is needed because the id starts with a zero byte; a plain C string would
    // end there and be empty.
    spec.set_id(std::string("\x00\x11\x22\x33", 4));
    spec.set_adminstatus(qdx::IF_STATUS_UP);
    auto *host = spec.mutable_hostifspec();
    host->set_macaddress(0x00aebc001122ull);
    host->set_name("host0");
    host->mutable_learnspec()->set_learnmode(types::LEARN_MODE_AUTO);
    host->mutable_learnspec()->set_learnagetimeout(300);
    host->set_flowlogaction(types::FLOW_LOG_ACTION_ENABLE);
    spec.add_txmirrorsessionid("mirror-1");
    expect_round_trips(spec);

    // The oneof keeps the member set last.
    spec.mutable_uplinkspec()->set_nativevlanid(100);
    // Setting the uplink member clears the host member, so the interface request below carries the
    // uplink settings and none of the host ones.
    EXPECT_EQ(spec.ifinfo_case(), qdx::InterfaceSpec::kUplinkSpec);
    EXPECT_FALSE(spec.has_hostifspec());

    qdx::InterfaceRequest request;
    // This cookie is above 2^53, where a double no longer holds each integer exactly. It survives
    // JSON because 64-bit integers are written there as strings.
    request.mutable_batchctxt()->set_batchcookie(0xfeedfacecafebeefull);
    *request.add_request() = spec;
    expect_round_trips(request);
}

TEST(encoding, table_api_create_requests) {
    qdx::lif_mappingRequest lif_request;
    lif_request.mutable_batchctxt()->set_batchcookie(7);
    auto *lif = lif_request.add_request();
    lif->set_id("lif-5");
    lif->set_actionid(1);
    lif->mutable_key()->set_lif_id(5);
    lif->mutable_lif_mapping()->set_src_lport(12);
    lif->mutable_lif_mapping()->set_l2seg(3);
    expect_round_trips(lif_request);

    qdx::flowRequest flow_request;
    auto *flow = flow_request.add_request();
    flow->set_actionid(2);
    flow->mutable_key()->set_metadata_flow_key_dmac(0xffeeddccbbaaull);
    flow->mutable_key()->set_metadata_flow_key_smac(0x001122334455ull);
    // An address is passed as 16 raw bytes, while the MAC addresses above are integers with the
    // first byte in the highest place.
    flow->mutable_key()->set_metadata_flow_key_dip(std::string(16, '\x01'));
    flow->mutable_flow_hash()->set_flow_idx(99);
    flow->mutable_flow_hash()->set_entry_valid(1);
    expect_round_trips(flow_request);

    qdx::checksumRequest checksum_request;
    auto *checksum = checksum_request.add_request();
    checksum->mutable_key()->set_tcp_valid(1);
    // The mask and its valid flag exist in the Spec of ternary tables alone; the two requests
    // above have no such fields to set.
    checksum->set_keymaskvalid(1);
    checksum->mutable_keymask()->set_tcp_valid_mask(1);
    // A oneof member has presence even when it holds 0, so this selects __no_data__ and the choice
    // is still encoded. An ordinary proto3 field set to 0 would be left out.
    checksum->set___no_data__(0);
    EXPECT_EQ(checksum->Data_case(), qdx::checksumSpec::kNoData);
    expect_round_trips(checksum_request);
}

TEST(encoding, service_socket_request_carries_a_packed_command) {
    qdx::CommandMessage command;
    command.set_command(qdx::CMD_FLOW_DUMP);
    qdx::IntrDumpArgs args;
    args.set_json(true);
    // PackFrom stores a type URL next to the encoded bytes. Here one Any sits inside another, so
    // the JSON step has to find the message types of both levels by name.
    command.mutable_commandmsg()->PackFrom(args);

    types::ServiceRequestMessage request;
    request.set_configop(types::SERVICE_OP_READ);
    request.mutable_configmsg()->PackFrom(command);
    expect_round_trips(request);

    qdx::CommandMessage unpacked;
    // UnpackTo compares the type URL with the target's type first and returns false if they
    // differ.
    ASSERT_TRUE(request.configmsg().UnpackTo(&unpacked));
    EXPECT_EQ(unpacked.command(), qdx::CMD_FLOW_DUMP);
}

// A proto3 enum field that is not on the wire reads as the value numbered 0. API_STATUS_OK must
// therefore keep that number, or an empty reply would read as something else.
TEST(encoding, absent_status_decodes_as_ok) {
    qdx::InterfaceResponse response;
    ASSERT_TRUE(response.ParseFromString(""));
    EXPECT_EQ(response.apistatus(), types::API_STATUS_OK);
}

}    // namespace
