// Uplinks through the API core's lifecycle: the ids they take, what their
// creation programs (read back from the simulated chip), their updates and
// their deletion.
#include <gtest/gtest.h>

#include <vector>

#include "api/impl/if_impl_state.hpp"
#include "api/uplinks.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/qdx_l2seg.hpp"
#include "callrecord/callrecord.hpp"
#include "chipsim/chipsim.hpp"
#include "if_fixture.hpp"
#include "linkmgr/linkmgr.hpp"
#include "sdk/lib/catalog/catalog.hpp"

namespace {

using if_test::find_if;
using if_test::impl_of;
using if_test::logged;
using if_test::UPLINK_IFINDEX;
using if_test::uplink_spec;
using pipeline_test::PipelineTest;

// The tests compare the counts of its two allocators, lif_idxr for hardware LIF ids and lport_idxr
// for lports, to see what a creation took and what a failure or a deletion gave back.
api::impl::if_impl_state *
if_db (void)
{
    return api::impl::g_qdx_impl_state.if_impl_db();
}

// The front-panel uplinks the API core makes at pipeline up each hold the
// link manager's port as the board catalog describes it; a port made
// earlier is kept.
TEST_F(PipelineTest, FrontPanelUplinksTakeTheCatalogsPorts)
{
    in_own_process([] {
        lif_test::bring_up();
        const sdk::lib::catalog *catalog = api::g_qdx_state->catalog();
        // Two ports are the least that show both cases: port 2 is made by hand below, and port 1
        // is left for uplinks_create to make from the catalog.
        ASSERT_GE(catalog->num_fp_ports, 2u);
        // Port 2 exists before uplinks_create runs. Its 10G speed and MTU of 1500 are what the
        // loop below expects for it in place of the catalog's values.
        sdk::linkmgr::port_args_s kept = {};
        kept.port_num = 2;
        kept.port_type = sdk::linkmgr::PORT_TYPE_ETH;
        kept.port_speed = sdk::linkmgr::PORT_SPEED_10G;
        kept.admin_state = kept.user_admin_state = sdk::linkmgr::PORT_ADMIN_STATE_DOWN;
        kept.num_lanes = 1;
        kept.mtu = 1500;
        void *port2 = sdk::linkmgr::port_create(kept);
        ASSERT_NE(port2, nullptr);

        ASSERT_EQ(api::uplinks_create(), sdk::SDK_RET_OK);
        // Ports count from 1 and the catalog's array from 0, so port 1 is described by
        // fp_ports[0].
        for (uint32_t port = 1; port <= catalog->num_fp_ports; port++) {
            api::if_entry *entry = find_if(api::fp_port_uplink_ifindex(port));
            ASSERT_NE(entry, nullptr) << port;
            ASSERT_EQ(entry->port(), sdk::linkmgr::port_find(port)) << port;
            sdk::linkmgr::port_args_s args = {};
            ASSERT_EQ(sdk::linkmgr::port_get(entry->port(), &args), sdk::SDK_RET_OK);
            const sdk::lib::catalog_fp_port_s &fp = catalog->fp_ports[port - 1];
            // Both sides are turned into plain numbers, because the port's speed is an enum value
            // and the catalog holds a number.
            EXPECT_EQ(uint32_t(args.port_speed), port == 2 ? uint32_t(kept.port_speed) : fp.speed)
                << port;
            EXPECT_EQ(uint32_t(args.mtu), port == 2 ? kept.mtu : fp.mtu) << port;
        }
        // The same handle, and not just equal settings, shows that the port made earlier was taken
        // over and not made again.
        EXPECT_EQ(find_if(api::fp_port_uplink_ifindex(2))->port(), port2);
    });
}

TEST_F(PipelineTest, UplinkCreationBindsItsPortAndWritesItsEntries)
{
    in_own_process([] {
        lif_test::bring_up();
        // The port has to be there before the interface: the creation looks for logical port 1 and
        // keeps its handle, which entry->port() is compared with below.
        sdk::linkmgr::port_args_s port_args = {};
        port_args.port_num = 1;
        port_args.port_type = sdk::linkmgr::PORT_TYPE_ETH;
        port_args.port_speed = sdk::linkmgr::PORT_SPEED_25G;
        port_args.admin_state = port_args.user_admin_state = sdk::linkmgr::PORT_ADMIN_STATE_UP;
        port_args.auto_neg_enable = port_args.auto_neg_cfg = 1;
        port_args.num_lanes = 1;
        port_args.mtu = 1500;
        void *port = sdk::linkmgr::port_create(port_args);
        ASSERT_NE(port, nullptr);
        // Logged from here, after bring-up and port creation, so that the calls counted below are
        // those of if_create.
        chipsim::log_start();
        qdx_if_spec_s spec = uplink_spec();
        ASSERT_EQ(api::if_create(&spec), sdk::SDK_RET_OK);
        api::if_entry *entry = find_if(UPLINK_IFINDEX);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->rsvd_rsc());
        EXPECT_EQ(entry->port(), port);
        api::impl::if_impl *impl = impl_of(entry);
        const uint16_t lport = impl->lport();
        EXPECT_NE(lport, api::impl::if_impl::NO_ID);
        EXPECT_NE(impl->lif_hw_id(), api::impl::if_impl::NO_ID);

        // Two numberings of the same port are in play. The logical port indexes the lif_mapping
        // entry and is the output mapping's dst_lif; the traffic manager's port, translated by the
        // catalog, is where packets leave.
        const uint32_t logical_port = 1;
        const uint32_t tm_port = api::g_qdx_state->catalog()->logical_port_to_tm_port(1);
        std::vector<chipsim::call_s> binds;
        for (const auto &c : chipsim::calls()) {
            // The creation writes table entries as well, so the log is reduced to the calls that
            // bind a LIF to an uplink port.
            if (c.call == chipsim::call_e::TM_UPLINK_LIF_SET) {
                binds.push_back(c);
            }
        }
        ASSERT_EQ(binds.size(), 1u);
        // For this call the record holds the traffic manager's port in index and the logical port
        // in table_id.
        EXPECT_EQ(binds[0].index, tm_port);
        EXPECT_EQ(binds[0].table_id, logical_port);
        EXPECT_EQ(binds[0].ret, sdk::SDK_RET_OK);

        // The base segment, with the uplink its only member.
        qdx_l2seg_spec_s seg = {};
        // VLAN 4096 lies one past the largest 12-bit VLAN id, so this key cannot meet that of a
        // tagged segment on the same uplink.
        seg.key.intf = {.ifindex = UPLINK_IFINDEX, .vlan = 4096, .reserved = 0};
        qdx_l2seg_info_s seg_info = {};
        ASSERT_EQ(qdx_l2seg_read(&seg, &seg_info), sdk::SDK_RET_OK);
        EXPECT_EQ(sdk::test::unpacked(seg_info.num_intfs), 1u);
        l2seg_index_key_t seg_key = {seg_info.seg_id};
        qdx_tbl_l2seg_spec_t seg_entry = {};
        EXPECT_EQ(qdx_tbl_l2seg_read(&seg_key, &seg_entry), sdk::SDK_RET_OK);

        // The receive direction: what comes in on logical port 1 gets the uplink's lport as its
        // source and the base segment as both its l2seg and its rmac_vrf. No LIF is pinned yet,
        // which is why pinned_lport is 0 and unknown unicast replication is skipped.
        qdx_tbl_lif_mapping_spec_t mapping = lif_test::lif_mapping_at(logical_port);
        const auto &m = mapping.action_params.lif_mapping;
        EXPECT_EQ(sdk::test::unpacked(m.src_lport), lport);
        EXPECT_EQ(m.uplink, 1);
        EXPECT_EQ(m.pinned_p2p, 0);
        EXPECT_EQ(sdk::test::unpacked(m.pinned_lport), 0);
        EXPECT_EQ(sdk::test::unpacked(m.rmac_vrf), seg_info.seg_id);
        EXPECT_EQ(sdk::test::unpacked(m.l2seg), seg_info.seg_id);
        EXPECT_EQ(m.skip_ukuc_repl, 1);

        // The send direction, indexed by the lport and not by the logical port: it leads from the
        // uplink's lport back to the traffic manager's port.
        qdx_tbl_output_mapping_spec_t output = lif_test::output_mapping_at(lport);
        const auto &o = output.action_params.output_mapping_a;
        EXPECT_EQ(output.action_id, OUTPUT_MAPPING_OUTPUT_MAPPING_A_ID);
        EXPECT_EQ(o.nports, 1);
        EXPECT_EQ(o.p4plus_app_id, 0);
        EXPECT_EQ(sdk::test::unpacked(o.dst_lif), logical_port);
        EXPECT_EQ(o.egress_port1, tm_port);
        EXPECT_EQ(o.vlan_strip, 0);

        qdx_if_info_s info;
        EXPECT_EQ(api::if_read(&spec.key, &info), sdk::SDK_RET_OK);
        EXPECT_EQ(info.status.ifindex, UPLINK_IFINDEX);
        // The status reports the hardware LIF id taken from lif_idxr, which is a different number
        // space from the logical port used as dst_lif above.
        EXPECT_EQ(info.status.uplink.lif_id, impl->lif_hw_id());

        // A second creation of the key is refused and takes nothing.
        EXPECT_EQ(api::if_create(&spec), sdk::SDK_RET_ENTRY_EXISTS);
        // Still the one id of the first creation; a second one here would mean that the refused
        // call had leaked it.
        EXPECT_EQ(if_db()->lif_idxr()->num_indices_allocated(), 1u);
    });
}

// Each row drains one of the two allocators and then creates an uplink. The other allocator starts
// empty and must be empty again afterwards, whichever of the two the creation asks first.
TEST_F(PipelineTest, UplinkWithoutIdsIsNotCreated)
{
    struct ids_case_s {
        const char *what;
        bool lif_ids;    // else lports
        const char *message;
    };
    // The first element names its type so that the list's element type can be deduced; the second
    // can then be a bare braced list.
    for (const ids_case_s c : {ids_case_s{"lif ids", true, "Failed to alloc lif hw id for uplink "},
                               {"lports", false, "Failed to alloc lport for uplink "}}) {
        SCOPED_TRACE(c.what);
        // A process for each row, since the drained allocator of one row would make the next fail
        // for the wrong reason.
        in_own_process([&] {
            lif_test::bring_up();
            sdk::lib::rte_indexer *taken = c.lif_ids ? if_db()->lif_idxr() : if_db()->lport_idxr();
            uint32_t id;
            // The empty body is meant: the loop allocates until the indexer refuses, and the ids
            // are kept so that it stays full.
            while (taken->alloc(&id) == sdk::SDK_RET_OK) {
            }
            const uint32_t num_taken = taken->num_indices_allocated();
            chipsim::log_start();
            qdx_if_spec_s spec = uplink_spec();
            EXPECT_EQ(api::if_create(&spec), sdk::SDK_RET_NO_RESOURCE);
            // The logged 6 is the number of SDK_RET_NO_RESOURCE, which if_create also returns.
            EXPECT_TRUE(logged(std::string(c.message) + spec.key.str() + ", err 6"));
            // Whatever the failed creation took is given back, and nothing
            // that it did not take; nothing is programmed or kept.
            EXPECT_EQ(taken->num_indices_allocated(), num_taken);
            EXPECT_EQ(if_db()->lif_idxr()->num_indices_allocated(), c.lif_ids ? num_taken : 0);
            EXPECT_EQ(if_db()->lport_idxr()->num_indices_allocated(), c.lif_ids ? 0 : num_taken);
            EXPECT_EQ(find_if(UPLINK_IFINDEX), nullptr);
            // Ids are reserved before anything is programmed, so a creation that fails for want of
            // an id makes no chip call at all.
            EXPECT_TRUE(chipsim::calls().empty());
        });
    }
}

// A failed activation stops at its step, and the core gives the uplink's
// ids back and keeps no interface.
TEST_F(PipelineTest, UplinkActivationFailureIsReleased)
{
    // The expected result also selects how the failure is brought about below, so a new row needs
    // a result that tells it apart from the others.
    struct failure_case_s {
        const char *what;
        sdk::sdk_ret_t result;
        const char *message;
    };
    for (const failure_case_s c :
         {failure_case_s{"traffic manager", sdk::SDK_RET_HW_PROGRAM_ERR, "in TM register"},
          {"base segment", sdk::SDK_RET_ERR, "Failed to create l2seg err 9"}}) {
        SCOPED_TRACE(c.what);
        in_own_process([&] {
            lif_test::bring_up();
            if (c.result == sdk::SDK_RET_HW_PROGRAM_ERR) {
                // Makes the binding of the LIF to the uplink port fail when the activation comes
                // to it.
                chipsim::fail_next(chipsim::call_e::TM_UPLINK_LIF_SET);
            } else {
                // The uplink's base segment is there already.
                qdx_l2seg_spec_s seg = {};
                // The key must be exactly the one the activation uses, interface and VLAN 4096,
                // for its own segment creation to be refused as a duplicate. That refusal is
                // SDK_RET_HW_PROGRAM_ERR, but if_create returns SDK_RET_ERR for this step.
                seg.key.intf = {.ifindex = UPLINK_IFINDEX, .vlan = 4096, .reserved = 0};
                ASSERT_EQ(qdx_l2seg_create(&seg), sdk::SDK_RET_OK);
            }
            // Counted after the set-up above, so that a difference can come only from the failed
            // creation.
            const uint32_t entries = lif_test::mapping_entries();
            qdx_if_spec_s spec = uplink_spec();
            EXPECT_EQ(api::if_create(&spec), c.result);
            EXPECT_TRUE(logged(c.message));
            EXPECT_EQ(lif_test::mapping_entries(), entries);
            EXPECT_EQ(find_if(UPLINK_IFINDEX), nullptr);
            // The ids were reserved before the activation failed; zero in both allocators shows
            // that the failure path released them.
            EXPECT_EQ(if_db()->lif_idxr()->num_indices_allocated(), 0u);
            EXPECT_EQ(if_db()->lport_idxr()->num_indices_allocated(), 0u);
        });
    }
}

TEST_F(PipelineTest, UplinkUpdatesAndDeletion)
{
    in_own_process([] {
        lif_test::bring_up();
        qdx_if_spec_s spec = uplink_spec();
        // The core's call fails as a test makes it, and is logged with its
        // arguments.
        callrecord::log_start();
        // The failure applies to one call: the first creation fails and leaves no interface, and
        // the second, with the same spec, goes through.
        callrecord::fail_next("if_create", sdk::SDK_RET_ERR);
        EXPECT_EQ(api::if_create(&spec), sdk::SDK_RET_ERR);
        EXPECT_EQ(find_if(UPLINK_IFINDEX), nullptr);
        ASSERT_EQ(api::if_create(&spec), sdk::SDK_RET_OK);
        std::vector<callrecord::call_s> calls = callrecord::calls("if_create");
        // The failed call is recorded as well, so the successful one is calls[1].
        ASSERT_EQ(calls.size(), 2u);
        // Enum values appear as numbers: 4 is QDX_IF_TYPE_UPLINK and 2 is QDX_IF_STATE_UP, both
        // set by uplink_spec.
        EXPECT_EQ(calls[1].args, std::string("key=") + spec.key.str() + " type=4 admin_state=2");
        EXPECT_EQ(calls[1].result, sdk::SDK_RET_OK);
        callrecord::reset();

        // An uplink's admin state is not set through its interface.
        spec.admin_state = QDX_IF_STATE_DOWN;
        EXPECT_EQ(api::if_update(&spec, api::API_UPD_ADMIN_STATE), sdk::SDK_RET_INVALID_OP);
        EXPECT_EQ(find_if(UPLINK_IFINDEX)->admin_state(), QDX_IF_STATE_UP);
        // The spec still asks for DOWN, but the bitmap names the MAC alone, so the refusal above
        // does not apply.
        EXPECT_EQ(api::if_update(&spec, api::API_UPD_MAC), sdk::SDK_RET_OK);
        // A kind the pipeline does not know.
        spec.type = 12;
        // No field is marked for update, and the call fails on the type all the same.
        EXPECT_EQ(api::if_update(&spec, 0), sdk::SDK_RET_INVALID_ARG);
        EXPECT_TRUE(logged("type 12 noy yet implemented for VAMIR"));

        // An operation the interfaces do not know is refused.
        api::api_params_s params = {.batch_hdr = 0, .if_spec = spec};
        // The context is built by hand to call the implementation's activate_hw directly, with
        // API_OP_NONE both as the argument and in the context.
        api::api_obj_ctxt_s ctxt = {.api_op = API_OP_NONE, .api_params = &params, .upd_bmap = 0};
        api::if_entry *entry = find_if(UPLINK_IFINDEX);
        EXPECT_EQ(entry->impl()->activate_hw(entry, nullptr, 0, API_OP_NONE, &ctxt),
                  sdk::SDK_RET_INVALID_OP);

        // Deletion goes by the key alone, so the type 12 left in the spec has no effect.
        EXPECT_EQ(api::if_delete(&spec.key), sdk::SDK_RET_OK);
        EXPECT_EQ(find_if(UPLINK_IFINDEX), nullptr);
        EXPECT_EQ(if_db()->lif_idxr()->num_indices_allocated(), 0u);
        EXPECT_EQ(if_db()->lport_idxr()->num_indices_allocated(), 0u);
        EXPECT_EQ(api::if_delete(&spec.key), sdk::SDK_RET_ENTRY_NOT_FOUND);
        // The type in the spec is still 12, which gave SDK_RET_INVALID_ARG while the interface
        // existed. Now the missing interface decides the result, so the lookup comes before the
        // check of the type.
        EXPECT_EQ(api::if_update(&spec, 0), sdk::SDK_RET_ENTRY_NOT_FOUND);
    });
}

// Host LIFs need no copy of the uplink's unknown unicast while at most one
// LIF pinned to it is promiscuous: that LIF takes it at its own lport.
TEST_F(PipelineTest, UnknownUnicastSkippedUpToOnePromiscuousLif)
{
    in_own_process([] {
        lif_test::bring_up();
        qdx_if_spec_s spec = uplink_spec();
        ASSERT_EQ(api::if_create(&spec), sdk::SDK_RET_OK);
        api::if_entry *uplink = find_if(UPLINK_IFINDEX);
        api::impl::if_impl *impl = impl_of(uplink);
        qdx_lif_spec_s lif_spec;
        // The set of promiscuous LIFs holds these ids, 21 and 22, and each id is looked up in the
        // LIF store when the entry is computed; so the LIFs must exist before the rows run.
        api::impl::vamir_lif_impl *first = lif_test::made_lif({.id = 21, .type = 1}, &lif_spec);
        api::impl::vamir_lif_impl *second = lif_test::made_lif({.id = 22, .type = 1}, &lif_spec);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);

        struct promisc_case_s {
            std::vector<uint16_t> promisc;
            uint8_t skip;
            uint32_t pinned_lport;
        };
        // With one LIF the entry skips replication and names that LIF's lport. With two, one
        // pinned lport cannot serve both, so replication is on and the lport is 0. With none there
        // is nobody to deliver to: it skips, and the lport is 0.
        const promisc_case_s cases[] = {
            {{21}, 1, first->lport()},
            {{21, 22}, 0, 0},
            {{22}, 1, second->lport()},
            {{}, 1, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.promisc.size());
            // Replacing the set changes only the object in memory; update_lif_mapping then
            // computes the two fields and writes the entry.
            impl->promisc_lifs() = {c.promisc.begin(), c.promisc.end()};
            ASSERT_EQ(impl->update_lif_mapping(uplink), sdk::SDK_RET_OK);
            // Index 1 is the uplink's logical port.
            const auto m = lif_test::lif_mapping_at(1).action_params.lif_mapping;
            EXPECT_EQ(m.skip_ukuc_repl, c.skip);
            EXPECT_EQ(m.pinned_lport, c.pinned_lport);
            // The rest of the entry stays the uplink's.
            EXPECT_EQ(m.uplink, 1);
            EXPECT_EQ(m.src_lport, impl->lport());
        }

        // A copy holds the same ids and LIFs, and goes back as any object.
        impl->promisc_lifs() = {21, 22};
        // The clone is an object of its own that the test has to give back, which it does through
        // impl_base::destroy with the interface object id.
        auto *copy = static_cast<api::impl::if_impl *>(impl->clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->lport(), impl->lport());
        EXPECT_EQ(copy->lif_hw_id(), impl->lif_hw_id());
        EXPECT_EQ(copy->promisc_lifs(), impl->promisc_lifs());
        api::impl::impl_base::destroy(api::impl::IMPL_OBJ_ID_IF, copy);

        // Asked for a LIF, the one promiscuous LIF alone skips.
        bool skip;
        uint16_t lport;
        impl->promisc_lifs() = {21};
        // With 21 alone in the set, the answer depends on the LIF asked about: true for the first,
        // which has id 21, and false with lport 0 for the second, although the uplink's own entry
        // would skip.
        EXPECT_EQ(impl->compute_skip_ukuc_replication(uplink, first, &skip, &lport),
                  sdk::SDK_RET_OK);
        EXPECT_TRUE(skip);
        EXPECT_EQ(impl->compute_skip_ukuc_replication(uplink, second, &skip, &lport),
                  sdk::SDK_RET_OK);
        EXPECT_FALSE(skip);
        EXPECT_EQ(lport, 0);

        // A promiscuous LIF that is not in the store leaves the entry as it
        // was.
        impl->promisc_lifs() = {99};
        // The lookup of LIF 99 fails before the entry is written.
        EXPECT_EQ(impl->update_lif_mapping(uplink), sdk::SDK_RET_ERR);
        EXPECT_TRUE(logged("Failed to find prom lifi 99"));
        EXPECT_TRUE(logged("Failed to get ukuc replication, err 44"));
        // The 1 was written by the last row of the table, the one with the empty set.
        EXPECT_EQ(lif_test::lif_mapping_at(1).action_params.lif_mapping.skip_ukuc_repl, 1);
    });
}

}    // namespace
