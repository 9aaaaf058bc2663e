// The P4 table API follows one rule per table: its messages, the numbering of
// its Spec, and four unary RPCs.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <string>
#include <vector>

#include "gogo.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

struct table_s {
    std::string name;
    bool ternary;
    std::vector<std::string> actions;    // the actions with data, in order
};

const table_s tables[] = {
    {"lif_mapping", false, {"lif_mapping"}},
    {"vlan_mapping", false, {"vlan_mapping"}},
    {"lif_qzn_mapping", false, {"lif_qzn_mapping"}},
    {"vlan_qzn_mapping", false, {"vlan_qzn_mapping"}},
    {"vlan_qzn_ctag_mapping", false, {"vlan_qzn_ctag_mapping"}},
    {"tunnel_terminate_v4", true, {"tunnel_terminate_a"}},
    {"tunnel_terminate_v6", true, {"tunnel_terminate_a"}},
    {"tunnel_terminate_sa_v4", false, {"tunnel_terminate_sa_a"}},
    {"tunnel_terminate_sa_v6", false, {"tunnel_terminate_sa_a"}},
    {"validate_packet_qzn", false, {"validate_headers_qzn"}},
    {"flow_key_native", true, {"native_ipv4_packet", "native_ipv6_packet"}},
    {"flow_key_tunneled", true, {}},
    {"flow", false, {"flow_hash"}},
    {"flow_info", false, {"flow_info_a"}},
    {"conntrack_ingress", false, {"conntrack_ingress_full", "conntrack_ingress_sloppy"}},
    {"conntrack_egress", false, {"conntrack_egress_full", "conntrack_egress_sloppy"}},
    {"l2seg", false, {"l2seg"}},
    {"registered_mac", false, {"registered_mac"}},
    {"checksum", true, {}},
    {"p4i_stats", false, {"p4i_stats"}},
    {"lif_tx_stats", false, {"lif_tx_stats"}},
    {"lport_tx_stats", false, {"lport_tx_stats"}},
    {"ct_ingress_stats", false, {"ct_ingress_stats"}},
    {"ct_egress_stats", false, {"ct_egress_stats"}},
    {"mirror_rewrite", false, {"mirror_rewrite_a"}},
    {"mirror_rewrite_l3", false, {"mirror_rewrite_l3_a"}},
    {"flow_rewrite", false, {"flow_rewrite_a"}},
    {"nat_rewrite", false, {"nat_rewrite_a"}},
    {"tunnel_encap", false, {"tunnel_encap_a"}},
    {"ipfix_ingress", false, {"ipfix"}},
    {"ipfix_egress", false, {"ipfix"}},
    {"output_mapping", false, {"output_mapping_a"}},
    {"p4plus_app", false, {}},
    {"p4e_stats", false, {"p4e_stats"}},
    {"lport_rx_stats", false, {"lport_rx_stats"}},
};

const Descriptor *message(const std::string &name) {
    return DescriptorPool::generated_pool()->FindMessageTypeByName("qdx." + name);
}

void expect_field(const Descriptor *msg, int number, const std::string &name, FieldDescriptor::Type type) {
    const FieldDescriptor *fd = msg->FindFieldByNumber(number);
    ASSERT_NE(fd, nullptr) << msg->name() << " field " << number;
    EXPECT_EQ(fd->name(), name) << msg->name() << " field " << number;
    EXPECT_EQ(fd->type(), type) << msg->full_name() << "." << name;
}

void expect_message_field(const Descriptor *msg, int number, const std::string &name, const std::string &type,
                          bool repeated = false) {
    expect_field(msg, number, name, FieldDescriptor::TYPE_MESSAGE);
    const FieldDescriptor *fd = msg->FindFieldByNumber(number);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->message_type()->full_name(), type) << msg->name() << "." << name;
    EXPECT_EQ(fd->is_repeated(), repeated) << msg->name() << "." << name;
}

void expect_table(const table_s &t) {
    SCOPED_TRACE(t.name);
    const Descriptor *key = message(t.name + "_key_t");
    const Descriptor *spec = message(t.name + "Spec");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(spec, nullptr);

    // The key mask mirrors the key, field by field.
    const Descriptor *mask = message(t.name + "_key_mask_t");
    ASSERT_EQ(mask != nullptr, t.ternary);
    if (mask) {
        ASSERT_EQ(mask->field_count(), key->field_count());
        for (int i = 0; i < key->field_count(); i++) {
            expect_field(mask, key->field(i)->number(), key->field(i)->name() + "_mask", key->field(i)->type());
        }
    }

    expect_field(spec, 1, "Id", FieldDescriptor::TYPE_BYTES);
    EXPECT_EQ(spec->FindFieldByNumber(1)->options().GetExtension(gogoproto::moretags), "meta:mandatory,immutable");
    expect_field(spec, 2, "ActionId", FieldDescriptor::TYPE_UINT32);
    expect_message_field(spec, 3, "Key", key->full_name());
    int number = 4;
    if (t.ternary) {
        expect_field(spec, 4, "KeyMaskValid", FieldDescriptor::TYPE_UINT32);
        expect_message_field(spec, 5, "KeyMask", mask->full_name());
        number = 6;
    }
    const auto *data = spec->FindOneofByName("Data");
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->field_count(), static_cast<int>(t.actions.size()) + 1);
    for (size_t i = 0; i < t.actions.size(); i++, number++) {
        const FieldDescriptor *member = data->field(i);
        EXPECT_EQ(member->number(), number);
        EXPECT_EQ(member->name(), t.actions[i]);
        EXPECT_EQ(member->message_type()->full_name(), "qdx." + t.name + "_" + t.actions[i] + "_data_t");
    }
    const FieldDescriptor *no_data = data->field(data->field_count() - 1);
    EXPECT_EQ(no_data->number(), number);
    EXPECT_EQ(no_data->name(), "__no_data__");
    EXPECT_EQ(no_data->type(), FieldDescriptor::TYPE_UINT32);
    EXPECT_EQ(spec->field_count(), number);

    expect_field(message(t.name + "Status"), 1, "HwId", FieldDescriptor::TYPE_UINT32);
    EXPECT_EQ(message(t.name + "Stats")->field_count(), 0);
    expect_message_field(message(t.name + "Request"), 1, "BatchCtxt", "types.BatchCtxt");
    expect_message_field(message(t.name + "Request"), 2, "Request", spec->full_name(), true);
    expect_field(message(t.name + "Response"), 1, "ApiStatus", FieldDescriptor::TYPE_ENUM);
    expect_message_field(message(t.name + "Response"), 2, "Response", "qdx." + t.name + "Status", true);
    expect_message_field(message(t.name + "GetRequest"), 1, "Key", key->full_name(), true);
    expect_message_field(message(t.name + "GetResponse"), 2, "Response", "qdx." + t.name, true);
    expect_message_field(message(t.name + "DeleteRequest"), 2, "Request", key->full_name(), true);
    expect_field(message(t.name + "DeleteResponse"), 1, "ApiStatus", FieldDescriptor::TYPE_ENUM);
}

TEST(table_api, every_table_follows_the_generation_rule) {
    for (const auto &t : tables) {
        expect_table(t);
    }
}

TEST(table_api, four_unary_rpcs_per_table_in_table_order) {
    const auto *service = DescriptorPool::generated_pool()->FindServiceByName("qdx.QdxTblSvc");
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(service->method_count(), 4 * static_cast<int>(std::size(tables)));
    const struct {
        const char *verb, *request, *response;
    } rpcs[] = {{"Create", "Request", "Response"},
                {"Update", "Request", "Response"},
                {"Get", "GetRequest", "GetResponse"},
                {"Delete", "DeleteRequest", "DeleteResponse"}};
    int index = 0;
    for (const auto &t : tables) {
        for (const auto &rpc : rpcs) {
            const auto *method = service->method(index++);
            EXPECT_EQ(method->name(), t.name + rpc.verb);
            EXPECT_EQ(method->input_type()->full_name(), "qdx." + t.name + rpc.request);
            EXPECT_EQ(method->output_type()->full_name(), "qdx." + t.name + rpc.response);
        }
    }
}

TEST(table_api, shared_action_names_keep_separate_messages) {
    for (const char *name : {"tunnel_terminate_v4_tunnel_terminate_a_data_t",
                             "tunnel_terminate_v6_tunnel_terminate_a_data_t", "ipfix_ingress_ipfix_data_t",
                             "ipfix_egress_ipfix_data_t"}) {
        EXPECT_NE(message(name), nullptr) << name;
    }
    EXPECT_EQ(message("tunnel_terminate_a_data_t"), nullptr);
}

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
        const Descriptor *data = message(std::string(stats) + "_" + stats + "_data_t");
        ASSERT_NE(data, nullptr) << stats;
        for (int i = 0; i < data->field_count(); i++) {
            EXPECT_EQ(data->field(i)->type(), FieldDescriptor::TYPE_BYTES) << data->field(i)->full_name();
        }
    }
}

}    // namespace
