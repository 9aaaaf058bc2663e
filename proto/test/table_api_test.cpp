// The P4 table API follows one rule per table of the table-level API: its
// messages, the numbering of its Spec, its key, key-mask and action-data
// fields as the table description gives them, and four unary RPCs; the
// schema holds nothing else.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <set>
#include <string>
#include <vector>

#include "gogo.pb.h"
#include "table_api_tables.hpp"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

using table_api::field_s;
using table_api::table_s;

// The pool matches a file by the exact name it was registered under, which here includes the whole
// build path.
const std::string table_file = "build/x86_64/vamir/vesk/gen/p4gen/p4/agent/grpc_qdx_tbl.proto";

// The tables of the table-level API, from the table description.
const std::vector<table_s> &tables() {
    // Built on the first call and shared afterwards, so the references handed out stay valid for
    // the whole run.
    static const std::vector<table_s> described = table_api::tables();
    return described;
}

// Looks a message up inside package qdx. The result is null when the pool has no such message,
// which expect_table also uses to show that a table has no key mask.
const Descriptor *message(const std::string &name) {
    return DescriptorPool::generated_pool()->FindMessageTypeByName("qdx." + name);
}

// The ASSERT ends only this helper, not its caller, so a caller that goes on to use the field has
// to look at the pointer itself.
void expect_field(const Descriptor *msg, int number, const std::string &name, FieldDescriptor::Type type) {
    const FieldDescriptor *fd = msg->FindFieldByNumber(number);
    ASSERT_NE(fd, nullptr) << msg->name() << " field " << number;
    EXPECT_EQ(fd->name(), name) << msg->name() << " field " << number;
    EXPECT_EQ(fd->type(), type) << msg->full_name() << "." << name;
}

void expect_message_field(const Descriptor *msg, int number, const std::string &name, const std::string &type,
                          bool repeated = false) {
    expect_field(msg, number, name, FieldDescriptor::TYPE_MESSAGE);
    // Looked up and checked again because a missing field ends expect_field alone, and the lines
    // below dereference the pointer.
    const FieldDescriptor *fd = msg->FindFieldByNumber(number);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->message_type()->full_name(), type) << msg->name() << "." << name;
    EXPECT_EQ(fd->is_repeated(), repeated) << msg->name() << "." << name;
}

// A field's type holds its width: uint32 up to 32 bits; beyond, bytes, or
// uint64 up to 64 bits.
bool holds(FieldDescriptor::Type type, unsigned bits) {
    // For example, 32 bits pass only as uint32, 48 bits as uint64 or bytes, and 128 bits only as
    // bytes.
    switch (type) {
    case FieldDescriptor::TYPE_UINT32:
        return bits <= 32;
    case FieldDescriptor::TYPE_UINT64:
        return bits > 32 && bits <= 64;
    case FieldDescriptor::TYPE_BYTES:
        return bits > 32;
    default:
        return false;
    }
}

// The message has exactly the described fields, numbered from 1 in order.
void expect_described_fields(const Descriptor *msg, const std::vector<field_s> &fields,
                             const std::string &suffix = "") {
    // The equal count together with a field found at each number from 1 to the size leaves no room
    // for a gap or an extra field.
    ASSERT_EQ(msg->field_count(), static_cast<int>(fields.size())) << msg->name();
    for (size_t i = 0; i < fields.size(); i++) {
        const FieldDescriptor *fd = msg->FindFieldByNumber(static_cast<int>(i) + 1);
        ASSERT_NE(fd, nullptr) << msg->name() << " field " << i + 1;
        EXPECT_EQ(fd->name(), fields[i].name + suffix) << msg->name() << " field " << i + 1;
        EXPECT_TRUE(holds(fd->type(), fields[i].bits))
            << fd->full_name() << " is " << fd->type_name() << " for " << fields[i].bits << " bits";
    }
}

// The messages that a table's rule gives it.
std::vector<std::string> messages_of(const table_s &t) {
    // The names follow from the table's name, its match kind and its actions. A ternary table with
    // two actions gives 1 key, 1 mask, 2 action-data and 10 fixed names, 14 in all.
    std::vector<std::string> names = {t.name + "_key_t"};
    if (t.ternary) {
        names.push_back(t.name + "_key_mask_t");
    }
    for (const auto &a : t.actions) {
        names.push_back(t.name + "_" + a.name + "_data_t");
    }
    for (const char *suffix : {"Spec", "Status", "Stats", "", "Request", "Response", "GetRequest", "GetResponse",
                               "DeleteRequest", "DeleteResponse"}) {
        names.push_back(t.name + suffix);
    }
    return names;
}

// Checks one table from its key through its Spec to its request and response messages. A failed
// ASSERT gives up on this table only; the calling loop goes on with the next one, and the trace
// puts the table's name into each failure.
void expect_table(const table_s &t) {
    SCOPED_TRACE(t.name);
    for (const std::string &name : messages_of(t)) {
        // Stopping here on a missing name lets the code below dereference these messages without
        // checking each again.
        ASSERT_NE(message(name), nullptr) << name;
    }
    const Descriptor *key = message(t.name + "_key_t");
    const Descriptor *spec = message(t.name + "Spec");
    expect_described_fields(key, t.key);

    // The key mask mirrors the key, field by field.
    const Descriptor *mask = message(t.name + "_key_mask_t");
    // messages_of asks for a mask only when the table is ternary, so this comparison is what
    // catches a mask on a table that should have none.
    ASSERT_EQ(mask != nullptr, t.ternary);
    if (mask) {
        expect_described_fields(mask, t.key, "_mask");
        // Bounded by both counts, because a count mismatch reported by expect_described_fields
        // does not end this function.
        for (int i = 0; i < key->field_count() && i < mask->field_count(); i++) {
            // Above 32 bits holds() accepts either uint64 or bytes, so only this direct comparison
            // notices a mask that chose differently from its key.
            EXPECT_EQ(mask->field(i)->type(), key->field(i)->type()) << mask->field(i)->name();
        }
    }

    expect_field(spec, 1, "Id", FieldDescriptor::TYPE_BYTES);
    // moretags is the gogoproto option that adds tags to the generated Go struct field.
    EXPECT_EQ(spec->FindFieldByNumber(1)->options().GetExtension(gogoproto::moretags), "meta:mandatory,immutable");
    expect_field(spec, 2, "ActionId", FieldDescriptor::TYPE_UINT32);
    expect_message_field(spec, 3, "Key", key->full_name());
    // The next expected field number in the Spec. Action data starts at 4, or at 6 when the key
    // mask takes 4 and 5. A ternary table with two actions has them at 6 and 7 and __no_data__ at
    // 8.
    int number = 4;
    if (t.ternary) {
        expect_field(spec, 4, "KeyMaskValid", FieldDescriptor::TYPE_UINT32);
        expect_message_field(spec, 5, "KeyMask", mask->full_name());
        number = 6;
    }
    const auto *data = spec->FindOneofByName("Data");
    ASSERT_NE(data, nullptr);
    // One member per action, plus __no_data__ at the end. This must hold before the loop indexes
    // the members.
    ASSERT_EQ(data->field_count(), static_cast<int>(t.actions.size()) + 1);
    for (size_t i = 0; i < t.actions.size(); i++, number++) {
        // Members are taken in declaration order, so an action that is out of place fails even if
        // its number exists elsewhere in the oneof.
        const FieldDescriptor *member = data->field(i);
        EXPECT_EQ(member->number(), number);
        EXPECT_EQ(member->name(), t.actions[i].name);
        // Within one pool a message has a single descriptor, so comparing pointers is enough. It
        // is an ASSERT because the next line dereferences the type, which is null for a field that
        // is not a message.
        ASSERT_EQ(member->message_type(), message(t.name + "_" + t.actions[i].name + "_data_t"));
        expect_described_fields(member->message_type(), t.actions[i].fields);
    }
    const FieldDescriptor *no_data = data->field(data->field_count() - 1);
    EXPECT_EQ(no_data->number(), number);
    EXPECT_EQ(no_data->name(), "__no_data__");
    EXPECT_EQ(no_data->type(), FieldDescriptor::TYPE_UINT32);
    // With numbers running from 1 without gaps, the last number equals the field count; one more
    // field anywhere in the Spec breaks the equality.
    EXPECT_EQ(spec->field_count(), number);

    expect_field(message(t.name + "Status"), 1, "HwId", FieldDescriptor::TYPE_UINT32);
    EXPECT_EQ(message(t.name + "Stats")->field_count(), 0);
    expect_message_field(message(t.name + "Request"), 1, "BatchCtxt", "types.BatchCtxt");
    // Requests carry a list of Specs and responses a list of statuses, hence the repeated flag
    // here and on the list fields below.
    expect_message_field(message(t.name + "Request"), 2, "Request", spec->full_name(), true);
    expect_field(message(t.name + "Response"), 1, "ApiStatus", FieldDescriptor::TYPE_ENUM);
    expect_message_field(message(t.name + "Response"), 2, "Response", "qdx." + t.name + "Status", true);
    expect_message_field(message(t.name + "GetRequest"), 1, "Key", key->full_name(), true);
    expect_message_field(message(t.name + "GetResponse"), 2, "Response", "qdx." + t.name, true);
    expect_message_field(message(t.name + "DeleteRequest"), 2, "Request", key->full_name(), true);
    expect_field(message(t.name + "DeleteResponse"), 1, "ApiStatus", FieldDescriptor::TYPE_ENUM);
}

TEST(table_api, every_table_follows_the_generation_rule) {
    // Without this check an empty description would let the loop pass with nothing compared.
    ASSERT_FALSE(tables().empty());
    for (const auto &t : tables()) {
        expect_table(t);
    }
}

// Complements the test above: that one goes from the description to the schema, this one from the
// schema back to the description.
TEST(table_api, the_schema_holds_only_the_described_tables) {
    std::set<std::string> described;
    for (const auto &t : tables()) {
        for (const std::string &name : messages_of(t)) {
            described.insert("qdx." + name);
        }
    }
    const auto *file = DescriptorPool::generated_pool()->FindFileByName(table_file);
    ASSERT_NE(file, nullptr);
    std::set<std::string> schema;
    for (int i = 0; i < file->message_type_count(); i++) {
        schema.insert(file->message_type(i)->full_name());
    }
    for (const std::string &name : schema) {
        EXPECT_TRUE(described.count(name)) << name << " belongs to no described table";
    }
    // The loop has shown that the schema's names are a subset of the described ones, so equal
    // sizes make the two sets equal.
    EXPECT_EQ(schema.size(), described.size());
}

TEST(table_api, four_unary_rpcs_per_table_in_table_order) {
    const auto *service = DescriptorPool::generated_pool()->FindServiceByName("qdx.QdxTblSvc");
    ASSERT_NE(service, nullptr);
    // Checked before the loop so that the running index stays within the service's methods. With
    // four RPCs per table, the table at position 2 owns methods 8 to 11.
    ASSERT_EQ(service->method_count(), 4 * static_cast<int>(tables().size()));
    int index = 0;
    for (const auto &t : tables()) {
        for (const auto &rpc : table_api::RPCS) {
            const auto *method = service->method(index++);
            EXPECT_EQ(method->name(), t.name + rpc.verb);
            EXPECT_EQ(method->input_type()->full_name(), "qdx." + t.name + rpc.request);
            EXPECT_EQ(method->output_type()->full_name(), "qdx." + t.name + rpc.response);
        }
    }
}

// The same action name occurs in two tables here, and the table's name in front keeps the two data
// messages apart. The last check makes sure that no message goes by the bare action name.
TEST(table_api, shared_action_names_keep_separate_messages) {
    for (const char *name : {"tunnel_terminate_v4_tunnel_terminate_a_data_t",
                             "tunnel_terminate_v6_tunnel_terminate_a_data_t", "ipfix_ingress_ipfix_data_t",
                             "ipfix_egress_ipfix_data_t"}) {
        EXPECT_NE(message(name), nullptr) << name;
    }
    EXPECT_EQ(message("tunnel_terminate_a_data_t"), nullptr);
}

// Pins fixed fields to one type each. The rule test cannot do this, since holds() lets a field of
// 33 to 64 bits be either uint64 or bytes.
TEST(table_api, field_types_follow_the_p4_widths) {
    const Descriptor *flow_key = message("flow_key_t");
    ASSERT_EQ(flow_key->field_count(), 14);
    expect_field(flow_key, 1, "metadata_flow_key_spare", FieldDescriptor::TYPE_BYTES);
    expect_field(flow_key, 9, "metadata_flow_key_dmac", FieldDescriptor::TYPE_UINT64);
    expect_field(flow_key, 10, "metadata_flow_key_smac", FieldDescriptor::TYPE_UINT64);
    expect_field(flow_key, 13, "metadata_flow_key_dip", FieldDescriptor::TYPE_BYTES);
    expect_field(flow_key, 14, "metadata_flow_key_sip", FieldDescriptor::TYPE_BYTES);
    // Elsewhere MAC addresses are wide P4 fields, carried as bytes.
    expect_field(message("registered_mac_key_t"), 1, "hdr_ethernet_1_dstAddr", FieldDescriptor::TYPE_BYTES);
    expect_field(message("flow_info_flow_info_a_data_t"), 2, "count", FieldDescriptor::TYPE_BYTES);

    for (const char *stats : {"p4i_stats", "lif_tx_stats", "lport_tx_stats", "ct_ingress_stats", "ct_egress_stats",
                              "p4e_stats", "lport_rx_stats"}) {
        // Table and action share one name here, so "p4i_stats" becomes p4i_stats_p4i_stats_data_t.
        const Descriptor *data = message(std::string(stats) + "_" + stats + "_data_t");
        ASSERT_NE(data, nullptr) << stats;
        for (int i = 0; i < data->field_count(); i++) {
            EXPECT_EQ(data->field(i)->type(), FieldDescriptor::TYPE_BYTES) << data->field(i)->full_name();
        }
    }
}

}    // namespace
