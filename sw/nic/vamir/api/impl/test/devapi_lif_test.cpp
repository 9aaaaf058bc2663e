// The device API's LIF operations through the handle the device manager
// takes: creation and initialisation, filters read back from the chip, the
// LIF status event, lookups by the id's low 16 bits, and the answers of the
// operations this pipeline does not offer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "api/if_state.hpp"
#include "api/impl/l2seg_impl.hpp"
#include "api/impl/l2seg_impl_state.hpp"
#include "api/qdx_state.hpp"
#include "chipsim/chipsim.hpp"
#include "devapi_fixture.hpp"
#include "if_fixture.hpp"
#include "ipc_events.hpp"

namespace {

using if_test::logged;
using pipeline_test::PipelineTest;

// The event is both subscribed to and compared by this number.
constexpr uint32_t EVENT_ID_LIF_STATUS = 32;
// The address 00:ae:cd:00:00:01 as a number, with its first byte in the highest place.
constexpr uint64_t HOST_MAC = 0x00aecd000001;

// Reads a LIF's MAC entry back from the chip. The L2 segment is found from the LIF's pinned
// interface and the VLAN, and its id completes the table key. A false result means either that
// there is no such segment or that the table has no such entry.
bool
registered_mac_read (api::impl::vamir_lif_impl *lif, uint64_t mac, uint32_t vlan,
                     qdx_tbl_registered_mac_spec_t *entry)
{
    qdx_l2seg_intf_s intf = {lif->pinned_if_idx(), static_cast<uint16_t>(vlan), 0};
    api::impl::l2seg_impl *seg = api::impl::l2seg_impl_db()->find(&intf);
    if (seg == nullptr) {
        return false;
    }
    // The key is zeroed first, so the fields not set below take part in the lookup as zero.
    registered_mac_swkey_t key = {};
    for (uint32_t i = 0; i < sizeof(key.hdr_ethernet_1_dstAddr); i++) {
        // The table key holds the address with its lowest byte first. 0x00aecd000001 becomes 01 00
        // 00 cd ae 00.
        key.hdr_ethernet_1_dstAddr[i] = static_cast<uint8_t>(mac >> (8 * i));
    }
    key.metadata_classic_nic_rmac_vrf = seg->seg_id();
    return qdx_tbl_registered_mac_read(&key, entry) == sdk::SDK_RET_OK;
}

// Returns the VLANs the LIF filters on. The buffer is made as large as the LIF's limit and then
// cut to the number reported.
std::vector<uint32_t>
vlan_filters (api::impl::vamir_lif_impl *lif)
{
    std::vector<uint32_t> vlans(api::impl::vamir_lif_impl::MAX_FILTERS);
    uint32_t count = 0;
    EXPECT_EQ(lif->vlan_filters(&count, vlans.size(), vlans.data()), sdk::SDK_RET_OK);
    vlans.resize(count);
    return vlans;
}

TEST_F(PipelineTest, DevapiProgramsTheLifsMacAndResetRemovesIt)
{
    in_own_process([] {
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        // A second initialisation hands back the existing handle and does not build another.
        EXPECT_EQ(devapi_init(), api);
        EXPECT_EQ(dynamic_cast<sdk::platform::devapi *>(api::impl::vamir_devapi_impl::impl_local_),
                  api);

        // The id's upper bits select nothing: the LIF is LIF 5.
        constexpr uint32_t LIF_ID = 0x30005;
        sdk::platform::lif_info_s info = devapi_test::info_of({.id = 5, .type = 1, .name = "eth0"});
        // The description carries the wide id as well, so creation and initialisation are tested
        // for dropping the upper bits, not just the later calls.
        info.lif_id = LIF_ID;
        ASSERT_TRUE(devapi_test::created_lif(api, &info));
        // The placement made is handed back for a later hitless start.
        EXPECT_NE(info.tx_sched_table_offset, sdk::platform::LIF_TX_SCHED_NONE);
        api::impl::vamir_lif_impl *lif = devapi_test::lif_of(5);
        ASSERT_NE(lif, nullptr);
        // The caller's description and the LIF must agree on the offset, since the caller is the
        // one to present it again after a restart.
        EXPECT_EQ(lif->tx_sched_table_offset(), info.tx_sched_table_offset);

        // The MAC entry is looked up per VLAN segment, so the LIF needs VLAN 10 as well as the
        // address before the entry for the pair can be read.
        ASSERT_EQ(api->lif_add_vlan(LIF_ID, 10), sdk::SDK_RET_OK);
        ASSERT_EQ(api->lif_add_mac(LIF_ID, HOST_MAC), sdk::SDK_RET_OK);
        qdx_tbl_registered_mac_spec_t entry = {};
        ASSERT_TRUE(registered_mac_read(lif, HOST_MAC, 10, &entry));
        // The entry sends the address to the LIF's own logical port.
        EXPECT_EQ(entry.action_params.registered_mac.dst_lport, lif->lport());

        EXPECT_EQ(api->lif_reset(LIF_ID), sdk::SDK_RET_OK);
        EXPECT_FALSE(registered_mac_read(lif, HOST_MAC, 10, &entry));
        // Reset takes out VLAN 10 but leaves the filter for VLAN 0.
        EXPECT_EQ(vlan_filters(lif), std::vector<uint32_t>{0});
    });
}

TEST_F(PipelineTest, DevapiPromiscuousLifsDecideTheUplinksUnknownUnicast)
{
    in_own_process([] {
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        // Both LIFs are pinned to the first uplink by info_of(), so they compete for the same
        // uplink setting.
        for (uint16_t id : {21, 22}) {
            sdk::platform::lif_info_s info = devapi_test::info_of({.id = id, .type = 1});
            ASSERT_TRUE(devapi_test::created_lif(api, &info));
        }
        // The logical ports are read back from the LIFs and serve as the expected pinned ports
        // below.
        const uint32_t lport21 = devapi_test::lif_of(21)->lport();
        const uint32_t lport22 = devapi_test::lif_of(22)->lport();

        struct promisc_case_s {
            uint16_t lif;
            bool promiscuous;
            // The expected skip_ukuc_repl of the uplink's own lif_mapping entry.
            uint8_t uplink_skip;
            // The logical port of the sole promiscuous LIF, or 0 when there are two or none.
            uint32_t uplink_pinned_lport;
            uint8_t skip21, skip22;
        };
        // The uplink is the first logical port, whose lif_mapping entry is 1.
        const promisc_case_s cases[] = {
            {21, true, 1, lport21, 1, 0},
            {22, true, 0, 0, 0, 0},
            {21, false, 1, lport22, 0, 1},
            {22, false, 1, 0, 1, 1},
        };
        // The cases build on one another, so their order matters. With one promiscuous LIF the
        // uplink skips replication and pins that LIF's port, and the LIF itself has skip 1 while
        // the other has 0. With two, all skips and the pinned port are 0. With none, the skips are
        // 1 and no port is pinned.
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "lif " << c.lif << " promiscuous " << c.promiscuous);
            // The promiscuous flag is the one that varies. The other three stay the same in all
            // cases.
            ASSERT_EQ(api->lif_upd_rx_mode(c.lif, true, false, c.promiscuous, false),
                      sdk::SDK_RET_OK);
            const auto uplink = lif_test::lif_mapping_at(1).action_params.lif_mapping;
            EXPECT_EQ(uplink.skip_ukuc_repl, c.uplink_skip);
            EXPECT_EQ(uplink.pinned_lport, c.uplink_pinned_lport);
            EXPECT_EQ(lif_test::lif_mapping_at(21).action_params.lif_mapping.skip_ukuc_repl,
                      c.skip21);
            EXPECT_EQ(lif_test::lif_mapping_at(22).action_params.lif_mapping.skip_ukuc_repl,
                      c.skip22);
        }
    });
}

TEST_F(PipelineTest, DevapiRefusesEveryLifOperationOnAnUnknownLif)
{
    in_own_process([] {
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        // The low 16 bits are 0x63, which is LIF 99. No LIF with that id is created here, so
        // dropping the upper bits does not land on an existing one.
        constexpr uint32_t NO_LIF = 0x20063;
        // Describes the same missing LIF for lif_init, which takes a description and not an id.
        sdk::platform::lif_info_s info = devapi_test::info_of({.id = 0x63, .type = 1});
        uint64_t rate = 0;
        uint32_t out1 = 0, out2 = 0;
        uint8_t mac[6] = {};
        // The operations have different signatures, so each is wrapped in a call without
        // arguments. The wrappers hold references to the locals above, which outlive the loop that
        // runs them.
        const std::vector<std::pair<const char *, std::function<sdk::sdk_ret_t()>>> ops = {
            {"lif_init", [&] { return api->lif_init(&info); }},
            {"lif_reset", [&] { return api->lif_reset(NO_LIF); }},
            {"lif_add_mac", [&] { return api->lif_add_mac(NO_LIF, HOST_MAC); }},
            {"lif_del_mac", [&] { return api->lif_del_mac(NO_LIF, HOST_MAC); }},
            {"lif_add_vlan", [&] { return api->lif_add_vlan(NO_LIF, 10); }},
            {"lif_del_vlan", [&] { return api->lif_del_vlan(NO_LIF, 10); }},
            {"lif_add_macvlan", [&] { return api->lif_add_macvlan(NO_LIF, HOST_MAC, 10); }},
            {"lif_del_macvlan", [&] { return api->lif_del_macvlan(NO_LIF, HOST_MAC, 10); }},
            {"lif_upd_vlan_offload", [&] { return api->lif_upd_vlan_offload(NO_LIF, 1, 1); }},
            {"lif_upd_rx_mode", [&] { return api->lif_upd_rx_mode(NO_LIF, 1, 1, 1, 0); }},
            {"lif_upd_rx_bmode", [&] { return api->lif_upd_rx_bmode(NO_LIF, true); }},
            {"lif_upd_rx_mmode", [&] { return api->lif_upd_rx_mmode(NO_LIF, true); }},
            {"lif_upd_rx_pmode", [&] { return api->lif_upd_rx_pmode(NO_LIF, true); }},
            {"lif_upd_name", [&] { return api->lif_upd_name(NO_LIF, "x"); }},
            {"lif_upd_state", [&] { return api->lif_upd_state(NO_LIF, sdk::types::LIF_STATE_UP); }},
            {"lif_upd_station_mac", [&] { return api->lif_upd_station_mac(NO_LIF, mac); }},
            {"lif_upd_rdma_sniff", [&] { return api->lif_upd_rdma_sniff(NO_LIF, true); }},
            {"lif_upd_bcast_filter", [&] { return api->lif_upd_bcast_filter(NO_LIF, {}); }},
            {"lif_upd_mcast_filter", [&] { return api->lif_upd_mcast_filter(NO_LIF, {}); }},
            {"lif_upd_rx_en", [&] { return api->lif_upd_rx_en(NO_LIF, true); }},
            {"lif_upd_max_tx_rate", [&] { return api->lif_upd_max_tx_rate(NO_LIF, 1, 2); }},
            {"lif_get_max_tx_rate", [&] { return api->lif_get_max_tx_rate(NO_LIF, &rate); }},
            {"eth_dev_admin_status_update",
             [&] { return api->eth_dev_admin_status_update(NO_LIF, sdk::types::LIF_STATE_UP); }},
            {"adminq_quiesce",
             [&] {
                 return api->adminq_quiesce(NO_LIF, sdk::asic::pd::SCHED_GROUP_QUIESCE_START,
                                            &out1, &out2);
             }},
        };
        for (const auto &[name, op] : ops) {
            SCOPED_TRACE(name);
            // Cleared before each operation, so that a "not found" trace left by an earlier one
            // cannot satisfy the check.
            pipeline_test::impl_traces().clear();
            EXPECT_EQ(op(), sdk::SDK_RET_ENTRY_NOT_FOUND);
            EXPECT_TRUE(logged("not found"));
        }
        // Tested outside the table because it returns a state and not a return code. An unknown
        // LIF reads as down.
        EXPECT_EQ(api->eth_dev_provider_admin_status(NO_LIF), sdk::types::LIF_STATE_DOWN);
    });
}

TEST_F(PipelineTest, DevapiLifStateIsBroadcast)
{
    in_own_process([] {
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        sdk::platform::lif_info_s info = devapi_test::info_of({.id = 9, .type = 1, .name = "eth9"});
        const uint8_t mac[6] = {0x00, 0xae, 0xcd, 0x01, 0x02, 0x03};
        // The address is set before creation so that the LIF has it when its events are built.
        memcpy(info.mac, mac, sizeof(mac));
        ASSERT_TRUE(devapi_test::created_lif(api, &info));
        // The subscription is made after the LIF exists, so the events counted below belong to the
        // state updates in the loop.
        ipc_test::ipc_events events({EVENT_ID_LIF_STATUS});

        struct state_case_s {
            sdk::types::lif_state_e state;
            uint32_t status;
        };
        // The event knows two values: up is sent as 2, and both down and none are sent as 1. The
        // LIF itself keeps the state as given, including none.
        for (const auto &c : {state_case_s{sdk::types::LIF_STATE_UP, 2},
                              state_case_s{sdk::types::LIF_STATE_DOWN, 1},
                              state_case_s{sdk::types::LIF_STATE_NONE, 1}}) {
            SCOPED_TRACE(c.state);
            ASSERT_EQ(api->lif_upd_state(0x10009, c.state), sdk::SDK_RET_OK);
            EXPECT_EQ(devapi_test::lif_of(9)->state(), c.state);
            std::vector<ipc_test::ipc_events::event_s> got = events.take();
            // An update sends exactly one event. Because this holds in every round, take() must
            // also leave nothing behind for the next.
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].msg_id, EVENT_ID_LIF_STATUS);
            // The whole 80-byte payload is compared. The interface index is at 8, the name at 12,
            // the MAC at 28 and the status at 36, and the bytes not written here must be zero.
            std::vector<uint8_t> expected(80, 0);
            // The event names the host interface, 0xA0000000 with the LIF id in its low bits, and
            // not the LIF.
            const uint32_t ifindex = 0xA0000009;
            memcpy(&expected[8], &ifindex, sizeof(ifindex));
            // The four characters need no terminator, as the bytes after them are already zero.
            memcpy(&expected[12], "eth9", 4);
            memcpy(&expected[28], mac, sizeof(mac));
            memcpy(&expected[36], &c.status, sizeof(c.status));
            EXPECT_EQ(got[0].payload, expected);
        }
        // An unknown LIF is refused, and no event goes out for it.
        EXPECT_EQ(api->lif_upd_state(77, sdk::types::LIF_STATE_UP), sdk::SDK_RET_ENTRY_NOT_FOUND);
        EXPECT_TRUE(events.take().empty());
    });
}

// The count is a function of the description alone, so the test needs no pipeline and no process
// of its own.
TEST(DevapiDescriptionTest, QueueCountAndClassesOfService)
{
    sdk::platform::lif_info_s info = {};
    // Only the types in use count, whatever their entries say.
    for (const auto &[qtype, size, entries] : {std::tuple{0, 1u, 3u}, {2, 2u, 4u}, {5, 0u, 5u}}) {
        info.queue_info[qtype].size = size;
        info.queue_info[qtype].entries = entries;
    }
    // The entries field is a power of two. Type 0 gives 2^3 = 8 queues and type 2 gives 2^4 = 16,
    // while type 5 has size 0 and adds none, which makes 24. The size of 2 does not double the
    // count.
    EXPECT_EQ(api::impl::devapi_impl::lif_get_qcount(&info), 24u);
}

TEST_F(PipelineTest, DevapiLifSpecFromItsDescription)
{
    in_own_process([] {
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        // The class of service for SXDMA comes from the chip library, so the expected bitmap
        // follows it.
        const uint16_t sxdma = 1u << sdk::asic::pd::asicpd_sxdma_cos();
        struct cos_case_s {
            const char *name;
            uint32_t type;
            uint16_t cos_bmp;
        };
        // "eth0" and "my-ftl-lif" have the same type, so the name alone adds the SXDMA class to
        // the basic bitmap 7. The casts are needed because the result of the OR is an int, which
        // may not be narrowed inside braces.
        for (const auto &c : {cos_case_s{"eth0", 1, 7}, cos_case_s{"my-ftl-lif", 1, uint16_t(7 | sxdma)},
                              cos_case_s{"kyv0", 14, uint16_t(7 | sxdma)},
                              cos_case_s{"ftl-kyv", 14, uint16_t(7 | sxdma)}}) {
            SCOPED_TRACE(c.name);
            sdk::platform::lif_info_s info = devapi_test::info_of({.id = 1, .type = c.type, .name = c.name});
            EXPECT_EQ(api::impl::devapi_impl::lif_get_cos_bmp(&info), c.cos_bmp);
        }

        uint32_t ucast = 0, mcast = 0;
        EXPECT_EQ(api->lif_get_max_filters(&ucast, &mcast), sdk::SDK_RET_OK);
        EXPECT_EQ(ucast, 32u);
        EXPECT_EQ(mcast, 32u);

        // A long name reaches the LIF and its host interface cut to 15.
        sdk::platform::lif_info_s info =
            devapi_test::info_of({.id = 12, .type = 1, .name = "abcdefghijklmnopqrst"});
        ASSERT_TRUE(devapi_test::created_lif(api, &info));
        // The name given has 20 characters. The LIF keeps the first 15, up to "o".
        EXPECT_STREQ(devapi_test::lif_of(12)->name(), "abcdefghijklmno");
        // The API's store, which the agent reads its LIFs back from, holds it too.
        const auto lifs = api::g_qdx_state->lif_db()->lifs();
        // Asserted before the at() below, which throws for a missing id.
        ASSERT_EQ(lifs.count(12), 1u);
        EXPECT_STREQ(lifs.at(12).name, "abcdefghijklmno");
        const uint32_t host_if = 0xA0000000 | 12;
        api::if_entry *entry = api::g_qdx_state->if_db()->find(&host_if);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name(), "abcdefghijklmno");

        // A type-10 LIF has a host interface too, a type-3 LIF none.
        for (const auto &[id, type, has_host_if] :
             {std::tuple{13, 10u, true}, std::tuple{14, 3u, false}}) {
            info = devapi_test::info_of({.id = uint16_t(id), .type = type});
            // Creation is enough to decide whether there is a host interface, so the LIFs are not
            // initialised.
            EXPECT_EQ(api->lif_create(&info), sdk::SDK_RET_OK);
            const uint32_t ifindex = 0xA0000000 | id;
            EXPECT_EQ(api::g_qdx_state->if_db()->find(&ifindex) != nullptr, has_host_if) << id;
        }
    });
}

TEST_F(PipelineTest, DevapiInitTakesBackARecordedSchedulerOnlyInHitlessModes)
{
    struct init_case_s {
        const char *mode;
        // Whether the description carries a scheduler placement from an earlier run.
        bool recorded;
        chipsim::call_e expected;
    };
    // A placement is taken back only if both conditions hold: mode "2" or "3" and a recorded
    // placement. Mode "0" with a record, or mode "2" without one, allocates afresh.
    for (const auto &c : {init_case_s{"0", true, chipsim::call_e::TX_SCHED_ALLOC},
                          init_case_s{"2", false, chipsim::call_e::TX_SCHED_ALLOC},
                          init_case_s{"2", true, chipsim::call_e::TX_SCHED_RESERVE},
                          init_case_s{"3", true, chipsim::call_e::TX_SCHED_RESERVE}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " recorded " << c.recorded);
        // A process for each case keeps the mode variable and the scheduler placements on the
        // simulated chip from reaching the next one.
        in_own_process([&] {
            sdk::platform::devapi *api = devapi_test::handle();
            ASSERT_NE(api, nullptr);
            sdk::platform::lif_info_s info = devapi_test::info_of({.id = 3, .type = 1});
            if (c.recorded) {
                // What the previous instance left on the chip and in the
                // device manager's record.
                qdx_lif_spec_s spec;
                api::impl::lif_spec_from_info(&spec, &info);
                // Programs a real placement on the chip, since one that exists only in the
                // description is refused, as the next test shows.
                ASSERT_EQ(api::impl::lif_impl::program_tx_scheduler(&spec), sdk::SDK_RET_OK);
                info.tx_sched_table_offset = spec.tx_sched_table_offset;
                info.tx_sched_num_table_entries = spec.tx_sched_num_table_entries;
            }
            // Saved beforehand because lif_init writes the placement it made back into the
            // description.
            const uint32_t recorded = info.tx_sched_table_offset;
            ASSERT_EQ(api->lif_create(&info), sdk::SDK_RET_OK);
            // Set after creation, so that the mode is in force for lif_init but not for the
            // bring-up above.
            setenv("QDX_UPG_INIT_MODE", c.mode, 1);
            // Restarting the log drops the allocation made above for the recorded placement, which
            // would otherwise be counted against lif_init.
            chipsim::log_start();
            EXPECT_EQ(api->lif_init(&info), sdk::SDK_RET_OK);
            bool allocated = false, reserved = false;
            for (const chipsim::call_s &call : chipsim::calls()) {
                allocated |= call.call == chipsim::call_e::TX_SCHED_ALLOC;
                reserved |= call.call == chipsim::call_e::TX_SCHED_RESERVE;
            }
            // Both flags are checked in every case, so a start that reserves and then allocates as
            // well would fail.
            EXPECT_EQ(allocated, c.expected == chipsim::call_e::TX_SCHED_ALLOC);
            EXPECT_EQ(reserved, c.expected == chipsim::call_e::TX_SCHED_RESERVE);
            if (c.expected == chipsim::call_e::TX_SCHED_RESERVE) {
                // The caller must get the same offset back, since the scheduler keeps its place
                // across the restart.
                EXPECT_EQ(info.tx_sched_table_offset, recorded);
            }
        });
    }
}

TEST_F(PipelineTest, DevapiInitFailsWhenARecordedSchedulerCannotBeTakenBack)
{
    in_own_process([] {
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        sdk::platform::lif_info_s info = devapi_test::info_of({.id = 3, .type = 1});
        // The placement is made up: one entry at offset 64, never programmed on this chip.
        info.tx_sched_table_offset = 64;
        info.tx_sched_num_table_entries = 1;
        ASSERT_EQ(api->lif_create(&info), sdk::SDK_RET_OK);
        // The chip holds no such placement for the LIF.
        setenv("QDX_UPG_INIT_MODE", "2", 1);
        // Counted just before the call, so that a table entry added by the failing initialisation
        // would show.
        const uint32_t mapping_entries = lif_test::mapping_entries();
        // The error of the reservation is returned. There is no fallback to a new allocation.
        EXPECT_EQ(api->lif_init(&info), sdk::SDK_RET_ENTRY_NOT_FOUND);
        // The trace prints the offset in hexadecimal, 64 being 0x40.
        EXPECT_TRUE(logged("reserve tx scheduler at offset 0x40 failed with err"));
        // The device manager keeps its record; nothing was programmed.
        EXPECT_EQ(info.tx_sched_table_offset, 64u);
        EXPECT_EQ(lif_test::mapping_entries(), mapping_entries);
    });
}

TEST_F(PipelineTest, DevapiAnswersForWhatThePipelineDoesNotOffer)
{
    in_own_process([] {
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        // No QoS group exists, and none reads as filled.
        EXPECT_NE(api->qos_class_exist(1), sdk::SDK_RET_OK);
        // The answer does not depend on the output structure, so a null pointer will do here.
        EXPECT_EQ(api->qos_class_get(1, nullptr), sdk::SDK_RET_INVALID_OP);
        EXPECT_EQ(api->set_fwd_mode(1), sdk::SDK_RET_INVALID_OP);
        EXPECT_EQ(api->swm_reset_channel(1), sdk::SDK_RET_INVALID_OP);
        EXPECT_EQ(api->accel_rgroup_del("ring"), sdk::SDK_RET_INVALID_OP);
        // This call and max_encap_hdr_len() return plain values and not codes, so "not offered"
        // reads as false and as 0.
        EXPECT_FALSE(api->get_micro_seg_cfg_en());
        EXPECT_EQ(api->uplink_destroy(1), sdk::SDK_RET_INVALID_OP);
        EXPECT_EQ(api->max_encap_hdr_len(), 0u);

        // Cleared so that the level check below covers just the traces of the next two calls.
        pipeline_test::impl_traces().clear();
        // Unlike the operations above, this one and lif_destroy report success and do nothing
        // beyond a trace, so a caller goes on undisturbed.
        EXPECT_EQ(api->swm_create_channel(0, 1, 7, true), sdk::SDK_RET_OK);
        EXPECT_EQ(api->lif_destroy(5), sdk::SDK_RET_OK);
        EXPECT_TRUE(logged("Swm lif 7 create channel not supported"));
        EXPECT_TRUE(logged("Lif 5 destroy not supported"));
        // The traces must stay at verbose level, as an ignored request is not an error.
        for (const auto &t : pipeline_test::impl_traces()) {
            EXPECT_EQ(t.level, sdk::types::TRACE_LEVEL_VERBOSE);
        }

        // Starts at a value other than the expected 0, which shows that the call really wrote the
        // result.
        uint8_t cos = 9;
        EXPECT_EQ(api->qos_get_txtc_cos("any-group", 1, &cos), sdk::SDK_RET_OK);
        EXPECT_EQ(cos, 0);
    });
}

}    // namespace
