// LIFs pinned to an uplink that the API core created: their entries read
// back through the table-level API.
#include <gtest/gtest.h>

#include <string>

#include "api/if_api.hpp"
#include "api/impl/if_impl.hpp"
#include "api/qdx_l2seg.hpp"
#include "api/qdx_state.hpp"
#include "callrecord/callrecord.hpp"
#include "lif_fixture.hpp"

namespace {

using api::impl::vamir_lif_impl;
using lif_test::bring_up;
using lif_test::lif_mapping_at;
using lif_test::made_lif;
using lif_test::mapping_entries;
using lif_test::output_mapping_at;
using pipeline_test::impl_traces;
using pipeline_test::PipelineTest;

// A LIF spec may name its uplink by either value: the tests pin to the Ethernet port or to the
// uplink interface created over it, and both lead to the same uplink lport.
constexpr uint32_t ETH_PORT = 0x11010001;
constexpr uint32_t UPLINK = 0x41010001;
// LIF ids above the uplinks' logical ports, whose lif_mapping entries the
// uplinks take.
constexpr uint16_t HOST_LIF = 70;

// Matches a substring against every trace captured so far, so a hit doesn't tell which call logged
// it. Call it in the process that ran the code under test.
bool
logged (const std::string &text)
{
    for (const auto &t : impl_traces()) {
        if (t.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The uplink's lport.
uint16_t
create_uplink (void)
{
    qdx_if_spec_s spec = {};
    spec.key = api::impl::obj_key_from_id(UPLINK);
    spec.type = QDX_IF_TYPE_UPLINK;
    spec.admin_state = QDX_IF_STATE_UP;
    spec.uplink.port = api::impl::obj_key_from_id(ETH_PORT);
    EXPECT_EQ(api::if_create(&spec), sdk::SDK_RET_OK);
    // The lookup takes a pointer to its key, so the constant needs a variable.
    uint32_t ifindex = UPLINK;
    api::if_entry *entry = api::g_qdx_state->if_db()->find(&ifindex);
    // An ASSERT cannot be used in a function that returns a value, so the null entry is recorded
    // here and handled by the return below.
    EXPECT_NE(entry, nullptr);
    return entry == nullptr ? 0 : static_cast<api::impl::if_impl *>(entry->impl())->lport();
}

// Looks the segment up by interface and VLAN, as a user of the API would. A failed read is
// recorded as a test failure and yields 0 from the zeroed info, so a comparison with 0 proves
// nothing by itself.
uint16_t
segment_id (uint32_t ifindex, uint16_t vlan)
{
    qdx_l2seg_spec_s key = {};
    key.key_type = QDX_L2SEG_KEY_TYPE_INTF;
    key.key.intf = {ifindex, vlan, 0};
    qdx_l2seg_info_s info = {};
    EXPECT_EQ(qdx_l2seg_read(&key, &info), sdk::SDK_RET_OK);
    return info.seg_id;
}

TEST_F(PipelineTest, HostLifMapsItsLportToItsUplinkSegment)
{
    in_own_process([] {
        bring_up();
        uint16_t uplink_lport = create_uplink();
        qdx_lif_spec_s spec;
        vamir_lif_impl *lif = made_lif({.id = HOST_LIF, .type = 1, .pinned_uplink = ETH_PORT},
                                       &spec);
        ASSERT_NE(lif, nullptr);
        // Set after made_lif has filled the spec and before create reads it; the output mapping's
        // vlan_strip checked below depends on it.
        spec.vlan_strip_en = 1;
        ASSERT_EQ(lif->create(&spec), sdk::SDK_RET_OK);

        const auto mapping = lif_mapping_at(HOST_LIF).action_params.lif_mapping;
        EXPECT_EQ(mapping.src_lport, lif->lport());
        EXPECT_EQ(mapping.pinned_lport, uplink_lport);
        // 4096 is one above the largest 12-bit VLAN id, 4095, so the uplink's base segment cannot
        // collide with that of a tagged VLAN.
        EXPECT_EQ(mapping.l2seg, segment_id(UPLINK, 4096));
        EXPECT_EQ(mapping.rmac_vrf, mapping.l2seg);
        EXPECT_EQ(mapping.skip_ukuc_repl, 1);    // no LIF of the uplink is promiscuous
        EXPECT_EQ(mapping.uplink, 0);
        const auto output = output_mapping_at(lif->lport()).action_params.output_mapping_a;
        EXPECT_EQ(output.dst_lif, HOST_LIF);
        EXPECT_EQ(output.nports, 1);
        EXPECT_EQ(output.p4plus_app_id, 1);
        EXPECT_EQ(output.egress_port1, 5);
        EXPECT_EQ(output.vlan_strip, 1);
        EXPECT_EQ(output.hyk_metadata, 0);
        // Its policer index is taken, for its entry to come.
        EXPECT_EQ(api::impl::lif_impl_db()->tx_rate_limiter_tbl()->reserve(HOST_LIF),
                  sdk::SDK_RET_ENTRY_EXISTS);
    });
}

TEST_F(PipelineTest, CpuLifSendsToTheCpuProgram)
{
    in_own_process([] {
        bring_up();
        uint16_t uplink_lport = create_uplink();
        struct cpu_case_s {
            uint16_t id;
            uint32_t pinned_uplink;
            uint16_t pinned_lport;
        };
        // The first element spells out its type so that the list's element type can be deduced.
        // Case 6 has no uplink and expects pinned lport 0; case 7 is pinned by the uplink's
        // interface index and expects that uplink's lport.
        for (const cpu_case_s c : {cpu_case_s{6, 0, 0}, {7, UPLINK, uplink_lport}}) {
            qdx_lif_spec_s spec;
            vamir_lif_impl *lif =
                made_lif({.id = c.id, .type = 6, .pinned_uplink = c.pinned_uplink}, &spec);
            ASSERT_NE(lif, nullptr);
            ASSERT_EQ(lif->create(&spec), sdk::SDK_RET_OK);
            const auto output = output_mapping_at(lif->lport()).action_params.output_mapping_a;
            EXPECT_EQ(output.p4plus_app_id, 7);
            EXPECT_EQ(output.hyk_metadata, 1);
            EXPECT_EQ(output.dst_lif, c.id);
            const auto mapping = lif_mapping_at(c.id).action_params.lif_mapping;
            EXPECT_EQ(mapping.src_lport, lif->lport());
            EXPECT_EQ(mapping.pinned_lport, c.pinned_lport);
            // Pinned or not, a CPU LIF joins no segment.
            EXPECT_EQ(mapping.l2seg, 0);
        }
    });
}

TEST_F(PipelineTest, LifPinnedToAMissingUplinkFailsWithNothingWritten)
{
    in_own_process([] {
        bring_up();
        // Taken after bring_up, whose own entries must not count. No uplink is created in this
        // test, so every pinned lookup below misses.
        uint32_t entries = mapping_entries();
        uint16_t id = 10;
        // Ids run from 10 to 14, one per type, so that no two LIFs clash. The log check after the
        // loop covers only the first, id 10 of type 1.
        for (uint32_t type : {1u, 3u, 5u, 6u, 14u}) {
            qdx_lif_spec_s spec;
            vamir_lif_impl *lif =
                made_lif({.id = id++, .type = type, .pinned_uplink = UPLINK}, &spec);
            ASSERT_NE(lif, nullptr);
            EXPECT_EQ(lif->create(&spec), sdk::SDK_RET_ERR) << "type " << type;
        }
        EXPECT_TRUE(logged("Pinned interface 0x41010001 of lif 10 not found"));
        EXPECT_EQ(mapping_entries(), entries);
    });
}

TEST_F(PipelineTest, ManagementLifsShareOneSegmentOfTheirOwn)
{
    in_own_process([] {
        bring_up();
        qdx_lif_spec_s internal_spec, host_spec;
        vamir_lif_impl *internal = made_lif({.id = 20, .type = 4}, &internal_spec);
        vamir_lif_impl *host = made_lif({.id = 21, .type = 2}, &host_spec);
        ASSERT_NE(internal, nullptr);
        ASSERT_NE(host, nullptr);
        // The first management LIF to be created brings the shared segment into being; the second
        // finds it and joins, which the equal segment ids below show.
        ASSERT_EQ(internal->create(&internal_spec), sdk::SDK_RET_OK);
        ASSERT_EQ(host->create(&host_spec), sdk::SDK_RET_OK);
        EXPECT_TRUE(logged("Creating internal mgmt(host). lif lif, id 21"));
        // Interface index 0 stands for no interface: the management segment belongs to no uplink,
        // and none is created in this test.
        uint16_t seg_id = segment_id(0, 4096);
        for (vamir_lif_impl *lif : {internal, host}) {
            EXPECT_TRUE(lif->is_mgmt());
            const auto mapping = lif_mapping_at(lif->id()).action_params.lif_mapping;
            EXPECT_EQ(mapping.src_lport, lif->lport());
            EXPECT_EQ(mapping.pinned_lport, 0);
            EXPECT_EQ(mapping.l2seg, seg_id);
            EXPECT_EQ(mapping.rmac_vrf, seg_id);
        }
    });
}

TEST_F(PipelineTest, ManagementSegmentIsTriedAgainAfterAFailedCreation)
{
    in_own_process([] {
        bring_up();
        qdx_lif_spec_s first_spec, second_spec;
        vamir_lif_impl *first = made_lif({.id = 22, .type = 4}, &first_spec);
        vamir_lif_impl *second = made_lif({.id = 23, .type = 2}, &second_spec);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // The injected failure hits one call only, the replication list block needed by the
        // segment's creation. The second LIF's create therefore succeeds without a reset.
        callrecord::fail_next("met::create_repl_list_block", sdk::SDK_RET_NO_RESOURCE);
        EXPECT_EQ(first->create(&first_spec), sdk::SDK_RET_ERR);
        EXPECT_TRUE(logged("l2seg entry create failed, err 255"));
        // A LIF whose create failed must not count as a management LIF, or the next one could take
        // it for a peer with a segment to share.
        EXPECT_FALSE(first->is_mgmt());
        ASSERT_EQ(second->create(&second_spec), sdk::SDK_RET_OK);
        EXPECT_EQ(sdk::test::unpacked(lif_mapping_at(23).action_params.lif_mapping.l2seg), segment_id(0, 4096));
    });
}

TEST_F(PipelineTest, FailedLifMappingFailsTheCreation)
{
    in_own_process([] {
        bring_up();
        // The host case needs this uplink: without it, create would already fail at the pinned
        // interface lookup and never reach the lif_mapping write.
        create_uplink();
        // Ids beyond the lif_mapping table: its entry is refused.
        struct failing_case_s {
            uint32_t type;
            uint32_t pinned_uplink;
        };
        uint16_t id = 1024;
        // One case for each creation path that writes the entry: host, management and CPU, with
        // ids 1024, 1025 and 1026.
        for (const failing_case_s c : {failing_case_s{1, ETH_PORT}, {4, 0}, {6, 0}}) {
            qdx_lif_spec_s spec;
            vamir_lif_impl *lif =
                made_lif({.id = id++, .type = c.type, .pinned_uplink = c.pinned_uplink}, &spec);
            ASSERT_NE(lif, nullptr);
            EXPECT_EQ(lif->create(&spec), sdk::SDK_RET_ERR) << "type " << c.type;
            // A management LIF that failed is none for a peer search.
            EXPECT_FALSE(lif->is_mgmt());
        }
        EXPECT_TRUE(logged("lif mapping entry create failed, err 2"));
    });
}

TEST_F(PipelineTest, KyvLifNeedsItsUplinkNativeSegment)
{
    in_own_process([] {
        bring_up();
        create_uplink();
        qdx_lif_spec_s spec;
        vamir_lif_impl *lif = made_lif({.id = 30, .type = 14, .pinned_uplink = ETH_PORT}, &spec);
        ASSERT_NE(lif, nullptr);
        // Counted after made_lif, so the later comparisons show only what create writes.
        uint32_t entries = mapping_entries();
        // Creating the uplink made its segment for VLAN 4096 but none for VLAN 0, the native one
        // this type has to join.
        EXPECT_EQ(lif->create(&spec), sdk::SDK_RET_ERR);
        EXPECT_TRUE(logged("qdx_l2seg_update failed with ret 44"));
        EXPECT_EQ(mapping_entries(), entries);

        // With the native segment there, the function joins it.
        qdx_l2seg_spec_s native = {};
        native.key_type = QDX_L2SEG_KEY_TYPE_INTF;
        native.key.intf = {UPLINK, 0, 0};
        ASSERT_EQ(qdx_l2seg_create(&native), sdk::SDK_RET_OK);
        // The same LIF object and spec are used again: a failed create must leave both fit for a
        // retry.
        ASSERT_EQ(lif->create(&spec), sdk::SDK_RET_OK);
        const auto mapping = lif_mapping_at(30).action_params.lif_mapping;
        EXPECT_EQ(mapping.src_lport, 0);
        EXPECT_EQ(mapping.l2seg, segment_id(UPLINK, 0));
        EXPECT_EQ(mapping_entries(), entries + 1);    // no output_mapping entry
    });
}

}    // namespace
