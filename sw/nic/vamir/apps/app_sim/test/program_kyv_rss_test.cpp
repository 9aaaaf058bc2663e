// The whole set-up on a pipeline brought up on the simulated card, with the
// host LIFs of the device file created as the device manager creates
// them: the calls of each branch, what they leave in the chip, and the
// first failing call of each kind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "api/devapi_init.hpp"
#include "api/if_api.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/qdx_obj_key.hpp"
#include "api/qdx_global_init.hpp"
#include "cardsim/card.hpp"
#include "chipprog/pipeline_readings.hpp"
#include "chipsim/chipsim.hpp"
#include "kyv/kyv_rss.hpp"
#include "linkmgr/linkmgr.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sim_fixture.hpp"
#include "sim_recorder.hpp"
#include "vamir/qdx_tbl.hpp"
#include "sdk/test/sim_conf.hpp"

namespace {

using sim_test::DEVICE_FILE;
using sim_test::logged;
using sim_test::recorder;
using sim_test::text;

// Runs the set-up end to end and checks it from three sides: the ordered list of recorded calls,
// the log lines, and the entries read back from the simulated chip. Each case starts from a
// cleared card, enters its own process, sets the modes, brings the pipeline up and only then runs
// program_kyv_rss. The expected call lists are built by one helper per branch. Two tables of cases
// cover the successful branches and the injected failures, and a last test covers device files
// that lack a LIF. The LIF ids here must agree with those in the device file.
constexpr uint32_t HOST1 = 33, HOST2 = 34, HOST3 = 35, HOST4 = 36, INTF1 = 37;
constexpr uint32_t UPLINK_IFINDEX[] = {0x41010000, 0x41020000};
constexpr uint32_t PORT_IFINDEX[] = {0x10010001, 0x10020001};

class ProgramKyvRssTest : public sim_test::SimTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the copy below needs the directory that conf_dir()
        // names.
        sim_test::SimTest::SetUp();
        // A real copy: the links of the build's directory are followed.
        sdk::test::copy_conf_for_simulation(CONF_DIR, conf_dir());
        // Keeps the result independent of a value inherited from the surrounding environment.
        unsetenv("QDX_SYSINIT_ROLE");
        fresh_card();
    }

    // Each start needs a cleared card and chip.
    static void fresh_card(void)
    {
        std::string err;
        ASSERT_NE(cardsim::card::instance(), nullptr);
        // The card, the chip model and the chip programming state are cleared together, so none of
        // them carries entries over from an earlier start.
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        chipsim::reset();
        chipprog::chip_state_clear();
    }

    // The pipeline up with its two uplinks and the LIFs of the device file
    // created as the device manager does before the set-up runs, the
    // uplink-side one also initialised when init_intf is set (its mapping
    // exists then); the set-up then sees the recorders.
    static void bring_up(bool init_intf, const std::set<uint32_t> &skipped = {})
    {
        // The ASSERT macros return from this function only, so callers have to check
        // HasFatalFailure before they go on.
        qdx_global_params_s args = {sim_test::keep_line, 0};
        ASSERT_EQ(qdx_global_init(&args), sdk::SDK_RET_OK);
        // Each port is created before the uplink interface that refers to it: the first pass makes
        // port 1, then uplink 0x41010000 pointing at port key 0x10010001.
        for (uint32_t i = 0; i < 2; i++) {
            sdk::linkmgr::port_args_s port = {};
            port.port_num = i + 1;
            port.port_type = sdk::linkmgr::PORT_TYPE_ETH;
            port.port_speed = sdk::linkmgr::PORT_SPEED_25G;
            port.admin_state = port.user_admin_state = sdk::linkmgr::PORT_ADMIN_STATE_UP;
            port.auto_neg_enable = port.auto_neg_cfg = 1;
            port.num_lanes = 1;
            port.mtu = 1500;
            ASSERT_NE(sdk::linkmgr::port_create(port), nullptr);
            qdx_if_spec_s uplink = {};
            uplink.key = api::impl::obj_key_from_id(UPLINK_IFINDEX[i]);
            uplink.type = QDX_IF_TYPE_UPLINK;
            uplink.admin_state = QDX_IF_STATE_UP;
            uplink.uplink.port = api::impl::obj_key_from_id(PORT_IFINDEX[i]);
            ASSERT_EQ(api::if_create(&uplink), sdk::SDK_RET_OK);
        }
        sdk::platform::devapi *api = devapi_init();
        ASSERT_NE(api, nullptr);
        for (uint32_t id : {HOST1, HOST2, HOST3, HOST4, INTF1}) {
            // A skipped LIF is never created, so the LIF store cannot find it later; one failure
            // case leaves out HOST1 this way.
            if (skipped.count(id)) {
                continue;
            }
            sdk::platform::lif_info_s info = {};
            info.lif_id = id;
            info.type = 1;
            // Host 1 goes on the first uplink and the others, the uplink-side LIF included, on the
            // second.
            info.pinned_uplink_port_num = id == HOST1 ? UPLINK_IFINDEX[0] : UPLINK_IFINDEX[1];
            info.tx_sched_table_offset = sdk::platform::LIF_TX_SCHED_NONE;
            info.tx_sched_qgrp_offset = sdk::platform::LIF_TX_SCHED_NONE;
            info.queue_info[0].size = 1;
            info.queue_info[0].entries = 3;
            ASSERT_EQ(api->lif_create(&info), sdk::SDK_RET_OK);
            // The uplink and flow branch updates this LIF's mapping where it creates those of the
            // hosts, so it needs the LIF initialised beforehand.
            if (init_intf && id == INTF1) {
                ASSERT_EQ(api->lif_init(&info), sdk::SDK_RET_OK);
            }
        }
        // The recorders go in last, so the preparation's own lif_create and lif_init calls stay
        // out of the recorded list. The object is static because impl_local_ still points to it
        // after this function returns.
        static sim_test::recording_devapi recording;
        api::impl::vamir_devapi_impl::impl_local_ = &recording;
        vamir_app::g_sim_tables = &sim_test::RECORDED_TABLES;
        // Drops the lines of the start-up, so that a match found later comes from the set-up
        // itself.
        sim_test::lines().clear();
    }

    // Runs fn in a child process, so the pipeline's global state ends with it and the next case
    // can start afresh. Checks that fail in the child are not seen by the parent's test framework,
    // so the child turns them into status 1, and the parent reports a nonzero status as a failure
    // of its own. A negative status means that the child did not exit.
    template <typename Fn>
    void in_own_process(Fn fn)
    {
        int status = sdk::test::in_child([&] {
            fn();
            // Writes out the failure messages while the child is still running, so they do not
            // depend on how it ends.
            fflush(stdout);
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(status, 0) << (status < 0 ? "the child did not exit" : "a check failed");
    }
};

uint32_t
lport_of (uint32_t lif_id)
{
    auto *lif = dynamic_cast<api::impl::vamir_lif_impl *>(
        api::impl::lif_impl_db()->find(static_cast<uint16_t>(lif_id)));
    // An unknown LIF gives a value that fits no expected port, so the comparison fails where a
    // null pointer would have crashed.
    return lif ? lif->lport() : 0xFFFFFFFF;
}

qdx_tbl_output_mapping_spec_t
output_mapping_at (uint32_t lport)
{
    // Reads through the table API directly and not through g_sim_tables, so the check shows what
    // the chip holds and adds nothing to the recorded calls.
    output_mapping_index_key_t key = {};
    key.dst_lport = static_cast<uint16_t>(lport);
    qdx_tbl_output_mapping_spec_t spec = {};
    EXPECT_EQ(qdx_tbl_output_mapping_read(&key, &spec), sdk::SDK_RET_OK) << "lport " << lport;
    return spec;
}

// The queues of a LIF's 128 indirection entries, each checked valid.
std::vector<uint8_t>
indirection_queues (uint32_t lif_id)
{
    uint64_t base = 0, pc = 0;
    EXPECT_EQ(kyv_rss_table_base_pc_get("vamir_rxdma", &base, &pc), sdk::SDK_RET_OK);
    uint8_t bytes[256] = {};
    // Reads one LIF's whole block, which for LIF 34 starts 34 * 256 = 8704 bytes past the base.
    // Entry j has its valid byte at 2 * j and its queue at 2 * j + 1.
    EXPECT_EQ(sdk::asic::asic_mem_read(base + lif_id * 256, bytes, sizeof(bytes)),
              sdk::SDK_RET_OK);
    std::vector<uint8_t> queues;
    for (uint32_t j = 0; j < 128; j++) {
        EXPECT_EQ(bytes[2 * j], 0xFF) << "entry " << j;
        queues.push_back(bytes[2 * j + 1]);
    }
    return queues;
}

// The self-test runs before the branch is chosen, so these three calls open every expected list.
const std::vector<std::string> TCAM_SELFTEST = {
    "tunnel_terminate_v4_create", "tunnel_terminate_v4_read", "tunnel_terminate_v4_delete"};

// Expected calls of the unicast branch: for each host the initialisation, then VLAN 1, then the
// MAC filter.
std::vector<std::string>
ucast_calls (bool vlan_offload)
{
    std::vector<std::string> calls = TCAM_SELFTEST;
    const uint32_t ids[] = {HOST1, HOST2, HOST3, HOST4};
    // The strip flags expected with VLAN offload on. Hosts 1 to 3 take theirs from the test
    // configuration, while host 4 stays at 0 because program_ucast_host does not look it up.
    const uint32_t strip[] = {1, 0, 1, 0};
    for (uint32_t n = 1; n <= 4; n++) {
        uint32_t id = ids[n - 1];
        calls.push_back(text("lif_init %u zov-host%u pinned 0x%x strip %u mac 00:02:00:00:01:0%u",
                             id, n, n == 1 ? 0x41010000 : 0x41020000,
                             vlan_offload ? strip[n - 1] : 0, n));
        calls.push_back(text("lif_add_vlan %u 1", id));
        calls.push_back(text("lif_add_mac %u 0x00020000010%u", id, n));
    }
    return calls;
}

// Expected calls of the multicast branch. Here the MAC filter precedes the VLANs, the reverse of
// the unicast order, and the pass-through calls come after both hosts are complete.
std::vector<std::string>
mcast_calls (bool kyv)
{
    std::vector<std::string> calls = TCAM_SELFTEST;
    for (uint32_t n : {1u, 2u}) {
        uint32_t id = n == 1 ? HOST1 : HOST2;
        calls.push_back(
            text("lif_init %u zov-host%u pinned 0x41010000 strip 0 mac 00:02:00:00:01:0%u", id, n,
                 n));
        calls.push_back(text("lif_add_mac %u 0x00020000010%u", id, n));
        calls.push_back(text("lif_add_vlan %u 0", id));
        // The recorder prints decimal, so VLAN 0x100 shows as 256.
        calls.push_back(text("lif_add_vlan %u 256", id));
        calls.push_back(text("lif_upd_vlan_offload %u 1 1", id));
        if (n == 1) {
            calls.push_back(text("lif_upd_rx_mode %u 1 0 0 0", id));
        }
    }
    if (kyv) {
        // Only host 1 is a pass-through LIF.
        const uint32_t lport = lport_of(HOST1);
        calls.push_back(text("output_mapping_read %u", lport));
        // The rest of the entry stays as the host's initialisation wrote it.
        calls.push_back(text("output_mapping_update %u nports 1 dst_lif %u app 11 egress 5", lport,
                             HOST1));
    }
    return calls;
}

// Expected calls of the uplink and flow branch, in which two rows depend on the hardware mode.
// With it, port 17 leads to host 1 with application 11 and host 2 moves to port 19. Without it,
// port 17 leads to host 2 with application 1 and there is no port 19.
std::vector<std::string>
uplink_flow_calls (bool kyv_hw)
{
    std::vector<std::string> calls = TCAM_SELFTEST;
    std::vector<std::string> rows = {
        text("lif_mapping_update %u src_lport 1", INTF1),
        text("lif_qzn_mapping_create %u src_lport 1 rep_lport 18 fwd_mode 1", INTF1),
        text("lif_mapping_create %u src_lport %u", HOST1, lport_of(HOST1)),
        text("lif_mapping_create %u src_lport %u", HOST2, lport_of(HOST2)),
        text("lif_qzn_mapping_create %u src_lport 0 rep_lport 17 fwd_mode 1", HOST1),
        text("lif_qzn_mapping_create %u src_lport 1 rep_lport %u fwd_mode 1", HOST2,
             kyv_hw ? 19 : 1),
        text("output_mapping_update 1 nports 1 dst_lif %u app 0 egress 1", INTF1),
        kyv_hw ? text("output_mapping_create 17 nports 1 dst_lif %u app 11 egress 5", HOST1)
               : text("output_mapping_create 17 nports 1 dst_lif %u app 1 egress 5", HOST2),
        text("output_mapping_create 18 nports 1 dst_lif %u app 1 egress 5", HOST4),
    };
    // The extra row has to stand between port 18 and the flow rows, because the lists are compared
    // in order.
    if (kyv_hw) {
        rows.push_back(text("output_mapping_create 19 nports 1 dst_lif %u app 1 egress 5", HOST2));
    }
    rows.push_back("flow_create flow_idx 5");
    rows.push_back("flow_info_create 5 dst_lport 1");
    calls.insert(calls.end(), rows.begin(), rows.end());
    return calls;
}

// One successful run: the modes to set, how far to prepare the uplink-side LIF, the calls expected
// and what to look for in the chip afterwards.
struct branch_case_s {
    const char *name;
    sim_test::modes_s modes;
    bool init_intf;    // the uplink-side LIF is initialised already
    // A function and not a ready list, since some expected rows contain logical ports that exist
    // only once the child has brought the pipeline up.
    std::function<std::vector<std::string>(void)> calls;
    std::function<void(void)> chip_check;
};

// Runs each branch in its own process and compares the complete call list, so a missing, extra or
// reordered call fails the case. After the branch's own chip check come the checks shared by all
// of them: the transmit schedulers, the RSS table set-up and the RSS parameters.
TEST_F(ProgramKyvRssTest, EachBranchMakesItsCallsAndLeavesItsEntries)
{
    const branch_case_s cases[] = {
        {"unicast", {.ucast = true}, false, [] { return ucast_calls(false); },
         [] { EXPECT_EQ(unsigned(output_mapping_at(lport_of(HOST1)).action_params
                                     .output_mapping_a.vlan_strip), 0u); }},
        {"unicast with VLAN offload", {.ucast = true, .vlan_offload = true}, false,
         [] { return ucast_calls(true); },
         [] {
             // Shows that the strip flag travelled from the test configuration through lif_init
             // into the output mapping: host 1 ends with 1 and host 2 with 0.
             EXPECT_EQ(unsigned(output_mapping_at(lport_of(HOST1)).action_params
                                    .output_mapping_a.vlan_strip), 1u);
             EXPECT_EQ(unsigned(output_mapping_at(lport_of(HOST2)).action_params
                                    .output_mapping_a.vlan_strip), 0u);
         }},
        {"multicast", {.mcast = true}, false, [] { return mcast_calls(false); },
         [] { EXPECT_NE(unsigned(output_mapping_at(lport_of(HOST1)).action_params
                                     .output_mapping_a.p4plus_app_id), 11u); }},
        {"multicast pass-through", {.kyv = true}, false, [] { return mcast_calls(true); },
         [] {
             // Only host 1 has the pass-through application set in the test's device file, so host
             // 2's entry must not have received it.
             EXPECT_EQ(unsigned(output_mapping_at(lport_of(HOST1)).action_params
                                    .output_mapping_a.p4plus_app_id), 11u);
             EXPECT_NE(unsigned(output_mapping_at(lport_of(HOST2)).action_params
                                    .output_mapping_a.p4plus_app_id), 11u);
         }},
        {"uplink and flow", {}, true, [] { return uplink_flow_calls(false); },
         [] {
             auto m = output_mapping_at(17).action_params.output_mapping_a;
             EXPECT_EQ(unsigned(m.dst_lif), HOST2);
             EXPECT_EQ(unsigned(m.p4plus_app_id), 1u);
             // Without the pass-through hardware mode all 128 entries name queue 0.
             EXPECT_EQ(indirection_queues(HOST1), std::vector<uint8_t>(128, 0));
         }},
        {"uplink and flow on the pass-through hardware", {.kyv_hw = true}, true,
         [] { return uplink_flow_calls(true); },
         [] {
             auto m = output_mapping_at(17).action_params.output_mapping_a;
             EXPECT_EQ(unsigned(m.dst_lif), HOST1);
             EXPECT_EQ(unsigned(m.p4plus_app_id), 11u);
             EXPECT_EQ(unsigned(output_mapping_at(19).action_params.output_mapping_a.dst_lif),
                       HOST2);
             // The pattern 0 to 7 repeated 16 times, as program_rss_indir writes it in the
             // hardware mode.
             std::vector<uint8_t> cycling;
             for (uint32_t j = 0; j < 128; j++) {
                 cycling.push_back(static_cast<uint8_t>(j % 8));
             }
             EXPECT_EQ(indirection_queues(HOST1), cycling);
             EXPECT_EQ(indirection_queues(HOST2), cycling);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The one reset in SetUp cannot serve several starts within a single test, so each case
        // clears the card again.
        fresh_card();
        in_own_process([&] {
            set_modes(c.modes);
            bring_up(c.init_intf);
            // A failed ASSERT in bring_up ends only that function, so the case has to stop here
            // itself.
            if (HasFatalFailure()) {
                return;
            }
            // Starts the chip's log after the bring-up, so the calls examined below are those of
            // the set-up.
            chipsim::log_start();
            EXPECT_EQ(vamir_app::program_kyv_rss(DEVICE_FILE), sdk::SDK_RET_OK)
                << sim_test::all_lines();
            EXPECT_EQ(recorder().calls, c.calls());
            EXPECT_TRUE(logged("Tcam mask deletion passed!!!"));
            c.chip_check();

            // The flow-aging test LIFs' schedulers and the RSS set-up.
            std::set<uint32_t> scheduled;
            // Scheduler allocations are collected in a set, so neither their order nor repeats
            // matter, and the flag records whether the RSS table was configured at least once.
            bool rss_configured = false;
            for (const auto &call : chipsim::calls()) {
                if (call.call == chipsim::call_e::TX_SCHED_ALLOC) {
                    scheduled.insert(call.table_id);
                }
                rss_configured |= call.call == chipsim::call_e::RSS_TABLE_CONFIG;
            }
            // The table_id of an allocation is compared with the LIF id here, so each of the four
            // flow-aging LIFs must have had its own.
            for (uint32_t ftl_lif : {71, 72, 73, 74}) {
                EXPECT_EQ(scheduled.count(ftl_lif), 1u) << "LIF " << ftl_lif;
            }
            EXPECT_TRUE(rss_configured);
            // The row has 42 bytes: action 0, the RSS types 0xFF and the 40 key bytes 1 to 40,
            // laid out as program_rss_params builds them.
            std::vector<uint8_t> params(42), expected = {0, 0xFF};
            for (uint8_t i = 1; i <= 40; i++) {
                expected.push_back(i);
            }
            ASSERT_EQ(p4pd_global_entry_read(138, HOST2, nullptr, nullptr, params.data(), nullptr,
                                             false),
                      P4PD_SUCCESS);
            EXPECT_EQ(params, expected);
        });
    }
}

// One failing run: which recorded call is made to fail, the lines that must then be logged and the
// result of the whole set-up.
struct failure_case_s {
    const char *name;
    sim_test::modes_s modes;
    bool init_intf;
    // Text that picks the call from the recorded ones, with as many arguments as are needed:
    // "lif_add_mac 34" means host 2's. It is empty in the case where a LIF missing from the store
    // is the failure.
    const char *fail_on;
    // Each line is looked up by itself, so their order is not checked and other lines may be
    // present.
    std::vector<std::string> lines;
    sdk::sdk_ret_t ret;
    std::set<uint32_t> skipped = {};    // host LIFs the LIF store lacks
};

// The injected error appears as 9 in the lines. The host branches turn it into 255, which is
// SDK_RET_MAX, while the uplink branch returns it unchanged. The pass-through output mapping is
// the exception: its error is logged, but the set-up still ends with OK.
TEST_F(ProgramKyvRssTest, FirstFailingCallIsLoggedAndEndsTheSetUp)
{
    const failure_case_s cases[] = {
        {"unicast MAC", {.ucast = true}, false, "lif_add_mac 34",
         {"Failed to add mac filter on lif 34, err 9",
          "Failed in programming host lif ucast table, err 255"},
         sdk::SDK_RET_MAX},
        {"unicast init of host 4", {.ucast = true}, false, "lif_init 36",
         {"Failed in lif init for lif 36,err 9"}, sdk::SDK_RET_MAX},
        {"multicast VLAN of host 1", {.mcast = true}, false, "lif_add_vlan 33 0",
         {"Failed in lif vlan add for lif 33 vlan 0, err 9",
          "Failed in programming host lif mcast table, err 255"},
         sdk::SDK_RET_MAX},
        {"multicast VLAN of host 2", {.mcast = true}, false, "lif_add_vlan 34 256",
         {"Failed in lif vlan add for lif 34 vlan 0x100, err 9"}, sdk::SDK_RET_MAX},
        {"multicast broadcast", {.mcast = true}, false, "lif_upd_rx_mode",
         {"Failed in bcast mode set for lif 33, err 9"}, sdk::SDK_RET_MAX},
        // The pass-through step ends; the set-up goes on.
        {"pass-through output mapping", {.kyv = true}, false, "output_mapping_read",
         {"Failed in output mapping read, err 9"}, sdk::SDK_RET_OK},
        {"uplink mapping", {}, true, "lif_mapping_update",
         {"Failed in updating lif mapping src lif 1 (mac0), err 9",
          "Failed in programming lif mapping table, err 9"},
         sdk::SDK_RET_HW_PROGRAM_ERR},
        {"host 2 mapping", {}, true, "lif_qzn_mapping_create 34",
         {"Failed in lif qzn create src lif 34 (host), err 9",
          "Failed in programming lif mapping table, err 9"},
         sdk::SDK_RET_HW_PROGRAM_ERR},
        {"output mapping 19", {.kyv_hw = true}, true, "output_mapping_create 19",
         {"Failed in output mapping create dst_lport 19 (host), err 9",
          "Failed in programming output mapping table, err 9"},
         sdk::SDK_RET_HW_PROGRAM_ERR},
        {"flow info", {}, true, "flow_info_create",
         {"Failed in flow info create, err 9", "Failed in programming flow table, err 9"},
         sdk::SDK_RET_HW_PROGRAM_ERR},
        {"host LIF the store lacks", {}, true, "",
         {"Lif 33 not found in lif db",
          "Failed in updating lif mapping src lif 33 (host), err 4",
          "Failed in programming lif mapping table, err 4"},
         sdk::SDK_RET_ENTRY_NOT_FOUND, {HOST1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_card();
        in_own_process([&] {
            set_modes(c.modes);
            bring_up(c.init_intf, c.skipped);
            if (HasFatalFailure()) {
                return;
            }
            // Set after bring_up, so the failure is meant for the set-up's calls and not for the
            // preparation.
            recorder().fail_on = c.fail_on;
            EXPECT_EQ(vamir_app::program_kyv_rss(DEVICE_FILE), c.ret);
            for (const auto &line : c.lines) {
                EXPECT_TRUE(logged(line)) << line;
            }
            // Text still left here means that no call matched it, so the case would not have
            // tested the failure it names.
            EXPECT_TRUE(recorder().fail_on.empty()) << "no call " << c.fail_on;
        });
    }
}

// Covers the refusal of LIF id 0 in two branches within one child: first a device file without the
// uplink-side interface, then a name for which there is no file. Both times only the self-test's
// calls may be recorded.
TEST_F(ProgramKyvRssTest, NoLifInTheDeviceFileLeavesLifZeroAlone)
{
    // Hosts 1 and 2 are present, so the missing zov-intf1 is what stops the run.
    write_device_file("no_intf.json", R"({"devices": [{"name": "zov-host1", "lif_id": 33},
                                                      {"name": "zov-host2", "lif_id": 34}]})");
    in_own_process([&] {
        // With no mode set the set-up takes the uplink and flow branch, which needs zov-intf1.
        bring_up(true);
        if (HasFatalFailure()) {
            return;
        }
        // This branch reports a missing id as INVALID_ARG, while the unicast branch below reports
        // SDK_RET_MAX.
        EXPECT_EQ(vamir_app::program_kyv_rss("no_intf.json"), sdk::SDK_RET_INVALID_ARG);
        EXPECT_TRUE(logged("No LIF id for zov-intf1, LIF 0 left alone"));
        // No row reached the tables.
        EXPECT_EQ(recorder().calls, TCAM_SELFTEST);

        // Without a device file no host LIF is initialised either.
        recorder().calls.clear();
        // Switches the same pipeline to the unicast branch, where host 1 is the first id to be
        // looked up and refused.
        set_modes({.ucast = true});
        EXPECT_EQ(vamir_app::program_kyv_rss("none.json"), sdk::SDK_RET_MAX);
        EXPECT_TRUE(logged("No LIF id for zov-host1, LIF 0 left alone"));
        EXPECT_EQ(recorder().calls, TCAM_SELFTEST);
    });
}

}    // namespace
