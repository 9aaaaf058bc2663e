// Every schema file that the agent's two schema libraries register: name,
// package, imports, options and the size of its contents.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <string>
#include <vector>

#include "schema_walk.hpp"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

// One import statement. A public import also passes the imported file's definitions on to whoever
// imports this one.
struct import_s {
    std::string name;
    bool is_public;
};

// What one registered file should look like. Imports are listed in the order the file states them,
// because the test compares by position. An empty service name means that the file must declare no
// service, and rpcs is then not looked at.
struct schema_file_s {
    std::string name;
    std::string package;
    FileDescriptor::Syntax syntax;
    std::vector<import_s> imports;
    int messages;    // nested ones included
    int enums;       // nested ones included
    std::string service;
    int rpcs;
    std::string go_package;
};

constexpr auto proto3 = FileDescriptor::SYNTAX_PROTO3;
const std::string table_file = "build/x86_64/vamir/vesk/gen/p4gen/p4/agent/grpc_qdx_tbl.proto";
// These three are shared by the rows below and stand for plain imports. types.proto and
// meta/meta.proto import gogo.proto publicly, so their rows spell that entry out, and files such
// as port.proto can use the gogoproto options through them without importing gogo.proto.
const import_s gogo{"gogo.proto", false};
const import_s meta{"meta/meta.proto", false};
const import_s types{"types.proto", false};

// The row for table_file depends on the table description: a new table adds four RPCs and at least
// eleven messages, plus one for a key mask and one for each action. Its two counts must then be
// changed here. The constants used in the rows have to stay above this array, as globals in one
// file are initialized from top to bottom.
const schema_file_s schema_files[] = {
    {"types.proto", "types", proto3, {{"gogo.proto", true}, {"google/protobuf/any.proto", false}},
     40, 21, "", 0, "qdx"},
    {"meta/meta.proto", "meta", proto3,
     {{"gogo.proto", true}, {"google/protobuf/timestamp.proto", false}}, 3, 0, "", 0, "meta/qdx"},
    {table_file, "qdx", proto3, {gogo, meta, types}, 425, 0, "QdxTblSvc", 140, ""},
    {"port.proto", "qdx", proto3, {meta, types}, 15, 12, "PortSvc", 3, ""},
    {"interface.proto", "qdx", proto3, {meta, types}, 39, 5, "IfSvc", 6, ""},
    {"system.proto", "qdx", proto3, {gogo, meta, types}, 11, 3, "SystemSvc", 6, ""},
    {"device.proto", "qdx", proto3, {gogo, meta, types}, 24, 8, "DeviceSvc", 5, ""},
    {"pipeline.proto", "qdx", proto3, {gogo, meta, types}, 8, 0, "PipelineSvc", 10, ""},
    {"lif.proto", "qdx", proto3, {meta, types}, 12, 1, "LifClassicSvc", 1, ""},
    {"debug.proto", "qdx", proto3,
     {gogo, meta, types, {"interface.proto", false}, {"google/protobuf/any.proto", false}},
     116, 14, "DebugSvc", 36, ""},
    {"qos.proto", "qdx", proto3, {gogo, meta, types}, 16, 4, "QoSSvc", 4, ""},
    {"policer.proto", "qdx", proto3, {gogo, meta, types}, 12, 1, "PolicerSvc", 4, ""},
    {"meter.proto", "qdx", proto3, {gogo, meta, types}, 23, 0, "MeterSvc", 9, ""},
    {"mirror.proto", "qdx", proto3, {meta, types}, 42, 2, "MirrorSvc", 13, ""},
    {"session.proto", "qdx", proto3, {meta, types}, 12, 0, "SessionSvc", 4, ""},
    {"service.proto", "qdx", proto3, {gogo, meta, types}, 11, 1, "Svc", 3, ""},
    {"asic.proto", "qdx", proto3, {gogo}, 4, 0, "", 0, ""},
    {"rareva.proto", "qdx.rareva", proto3, {meta}, 27, 0, "", 0, ""},
    {"gogo.proto", "gogoproto", FileDescriptor::SYNTAX_PROTO2,
     {{"google/protobuf/descriptor.proto", false}}, 0, 0, "", 0,
     "github.com/gogo/protobuf/gogoproto"},
};

TEST(schema_files, registered_as_the_schema_set_says) {
    for (const auto &want : schema_files) {
        SCOPED_TRACE(want.name);
        const FileDescriptor *file = DescriptorPool::generated_pool()->FindFileByName(want.name);
        // Fatal, so the first file that is not registered ends the test and the rows after it are
        // not checked.
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->package(), want.package);
        EXPECT_EQ(file->syntax(), want.syntax);

        // The counts must agree before the loops below use one index for both lists.
        ASSERT_EQ(file->dependency_count(), static_cast<int>(want.imports.size()));
        for (int i = 0; i < file->dependency_count(); i++) {
            EXPECT_EQ(file->dependency(i)->name(), want.imports[i].name);
        }
        // The descriptor's proto form lists public imports as indexes into the import list, not as
        // names. For types.proto the list holds just 0, which turns the flags into true, false.
        std::vector<bool> public_flags(want.imports.size(), false);
        google::protobuf::FileDescriptorProto proto;
        file->CopyTo(&proto);
        for (int index : proto.public_dependency()) {
            public_flags[index] = true;
        }
        // Comparing all flags, and not just those set, also catches an import that became public
        // without being expected to.
        for (size_t i = 0; i < want.imports.size(); i++) {
            EXPECT_EQ(public_flags[i], want.imports[i].is_public) << want.imports[i].name;
        }

        EXPECT_EQ(schema_walk::message_count(file), want.messages);
        EXPECT_EQ(schema_walk::enum_count(file), want.enums);
        if (want.service.empty()) {
            EXPECT_EQ(file->service_count(), 0);
        } else {
            // Fatal, because the lines below read service 0.
            ASSERT_EQ(file->service_count(), 1);
            EXPECT_EQ(file->service(0)->name(), want.service);
            EXPECT_EQ(file->service(0)->method_count(), want.rpcs);
        }
        EXPECT_EQ(file->options().go_package(), want.go_package);
    }
}

// Linking decides what the pool holds, so this fails if the library with the ncsi package gets
// linked into this binary.
TEST(schema_files, agent_pool_holds_the_management_schemas_only) {
    const DescriptorPool *pool = DescriptorPool::generated_pool();
    EXPECT_NE(pool->FindMessageTypeByName("qdx.PortSpec"), nullptr);
    EXPECT_NE(pool->FindMessageTypeByName("qdx.lif_mappingSpec"), nullptr);
    EXPECT_EQ(pool->FindMessageTypeByName("ncsi.CommandCtxt"), nullptr);
    // Files are registered by name alone, so finding a debug.proto does not tell which one it is;
    // its package does.
    EXPECT_EQ(pool->FindFileByName("debug.proto")->package(), "qdx");
}

}    // namespace
