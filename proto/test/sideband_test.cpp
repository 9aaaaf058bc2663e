// The sideband command channel's schema, alone in its process.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <string>

#include "debug.pb.h"

namespace {

using google::protobuf::DescriptorPool;

// Looks the file up in the pool that linked-in generated code fills at start-up, so its registered
// name, package and contents are checked without making a message.
TEST(sideband_schema, registered_alone_as_debug_proto) {
    const auto *file = DescriptorPool::generated_pool()->FindFileByName("debug.proto");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "ncsi");
    EXPECT_EQ(file->dependency_count(), 0);
    EXPECT_EQ(file->message_type_count(), 2);
    EXPECT_EQ(file->enum_type_count(), 2);
    EXPECT_EQ(file->service_count(), 0);
    EXPECT_EQ(file->options().go_package(), "ncsiproto");
    // A null result shows that nothing linked into this process has registered that qdx message.
    EXPECT_EQ(DescriptorPool::generated_pool()->FindMessageTypeByName("qdx.PortSpec"), nullptr);
}

TEST(sideband_schema, the_answer_to_every_command_is_empty) {
    ncsi::CommandResponse ok;
    ok.set_apistatus(ncsi::API_STATUS_OK);
    // A proto3 field at its default value is left off the wire, so the OK status costs no bytes.
    EXPECT_EQ(ok.ByteSizeLong(), 0u);
    EXPECT_EQ(ok.SerializeAsString(), "");

    ncsi::CommandResponse read_back;
    ASSERT_TRUE(read_back.ParseFromArray("", 0));
    EXPECT_EQ(read_back.apistatus(), ncsi::API_STATUS_OK);

    ncsi::CommandResponse failed;
    failed.set_apistatus(ncsi::API_STATUS_ERR);
    // 0x08 is the tag of field 1 as a varint (1 << 3 | 0), and 0x01 is the value of
    // API_STATUS_ERR.
    EXPECT_EQ(failed.SerializeAsString(), std::string("\x08\x01", 2));
}

TEST(sideband_schema, command_context_round_trips) {
    ncsi::CommandCtxt empty;
    ASSERT_TRUE(empty.ParseFromArray("", 0));
    EXPECT_EQ(empty.cmd(), ncsi::CMD_NONE);

    ncsi::CommandCtxt ctxt;
    // In an int32 or int64 field, -1 is sign-extended to 64 bits and takes ten varint bytes.
    ctxt.set_version(-1);    // the largest varint a context can hold
    ctxt.set_cmd(ncsi::CMD_DUMP_STATS);
    std::string wire = ctxt.SerializeAsString();
    EXPECT_LE(wire.size(), 256u);    // fits the command socket's buffer
    ncsi::CommandCtxt parsed;
    ASSERT_TRUE(parsed.ParseFromString(wire));
    EXPECT_EQ(parsed.version(), -1);
    EXPECT_EQ(parsed.cmd(), ncsi::CMD_DUMP_STATS);
}

}    // namespace
