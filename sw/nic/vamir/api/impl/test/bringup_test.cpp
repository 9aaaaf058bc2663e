// Pipeline bring-up through qdx_global_init in either role, and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "api/impl/impl_base.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/qdx_global_init.hpp"
#include "api/qdx_init.hpp"
#include "callrecord/callrecord.hpp"
#include "pipeline_fixture.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/json_read.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "vamir/qdx_tbl.hpp"

namespace {

using chipsim::call_e;
using pipeline_test::impl_trace_keep;
using pipeline_test::impl_traces;
using pipeline_test::PipelineTest;
using sdk::platform::utils::mpartition;

// All five states, or none of them.
bool
primary_state_present (void)
{
    // The states are read through the global state object, so the answer reflects the moment of
    // the call. The tests use it after start-up to tell the roles apart and after teardown to see
    // the states gone.
    const api::impl::qdx_impl_state &s = api::impl::g_qdx_impl_state;
    void *states[] = {s.vamir_impl_db(), s.lif_impl_db(), s.if_impl_db(), s.l2seg_impl_db(),
                      s.met_impl_db()};
    // The getters return different pointer types. Storing them as void pointers lets one count
    // cover them all.
    size_t present = std::count_if(std::begin(states), std::end(states),
                                   [](void *p) { return p != nullptr; });
    // A partial set, say 3 of 5, records a failure and still returns false. A caller that expects
    // no states therefore cannot pass silently on a half-built set.
    EXPECT_TRUE(present == 0 || present == std::size(states)) << present << " states";
    return present == std::size(states);
}

// Builds the line that bringup_calls() writes for a P4PLUS_TABLE_INIT record, so the words and
// their order here must stay the same as there. The stage and the table number come from the
// loaded table properties, so the expectation follows the program's table placement.
std::string
stage0_text (uint32_t table_id, uint32_t offset, const char *control, uint32_t pipe)
{
    p4pd_table_properties_t *props = nullptr;
    EXPECT_EQ(p4pd_global_table_properties_get(table_id, &props), P4PD_SUCCESS);
    return "P4PLUS_TABLE_INIT " + std::string(control) + " stage " +
           std::to_string(props->stage) + " table " + std::to_string(props->stage_table_id) +
           " offset " + std::to_string(offset) + " pipe " + std::to_string(pipe) +
           " platform 1";
}

// Turns a global table id into the table's number within its stage. The bring-up test needs it
// because the offset expected for table 104 is the stage table number of table 106.
uint32_t
stage_table_id (uint32_t table_id)
{
    p4pd_table_properties_t *props = nullptr;
    EXPECT_EQ(p4pd_global_table_properties_get(table_id, &props), P4PD_SUCCESS);
    return props->stage_table_id;
}

// The bring-up calls of the chip log, with the arguments that matter; the
// per-table HBM bases count as one step, table entries are left out.
std::vector<std::string>
bringup_calls (void)
{
    // Reduces the chip log to text so that a whole start-up can be compared as one list. Order is
    // kept, and a mismatch prints readable steps.
    std::vector<std::string> out;
    for (const chipsim::call_s &c : chipsim::calls()) {
        std::string text;
        switch (c.call) {
        case call_e::SORT_MPU_PROGRAMS:
            text = "SORT_MPU_PROGRAMS " + std::to_string(c.length);
            break;
        case call_e::HBM_BASE_PROGRAM:
            text = "HBM_BASE_PROGRAM";
            break;
        case call_e::HBM_BASE_SET:
            text = "HBM_BASE_SET";
            break;
        case call_e::P4PLUS_TABLE_MPU_BASE_INIT:
            text = "P4PLUS_TABLE_MPU_BASE_INIT " + c.name;
            break;
        case call_e::P4PLUS_TABLE_MPU_BASE_PC:
            text = "P4PLUS_TABLE_MPU_BASE_PC";
            break;
        case call_e::TOEPLITZ_INIT:
            text = "TOEPLITZ_INIT " + c.name + " " + std::to_string(c.table_id) + " " +
                   std::to_string(c.index);
            break;
        case call_e::RSS_TABLE_CONFIG:
            text = "RSS_TABLE_CONFIG " + std::to_string(c.table_id) + " " +
                   std::to_string(c.index) + " " + std::to_string(c.addr) + " " +
                   std::to_string(c.value);
            break;
        case call_e::P4PLUS_TABLE_INIT:
            // The log record has general fields that this call fills in its own way: table_id
            // carries the stage, index the table within the stage, addr the offset, mode the pipe
            // and length the platform. stage0_text() produces the same layout.
            text = "P4PLUS_TABLE_INIT " + c.name + " stage " + std::to_string(c.table_id) +
                   " table " + std::to_string(c.index) + " offset " + std::to_string(c.addr) +
                   " pipe " + std::to_string(c.mode) + " platform " + std::to_string(c.length);
            break;
        case call_e::TABLE_MPU_BASE_INIT:
            text = "TABLE_MPU_BASE_INIT " + c.name;
            break;
        case call_e::TABLE_MPU_PC:
            text = "TABLE_MPU_PC";
            break;
        case call_e::DEPARSER_INIT:
            text = "DEPARSER_INIT";
            // The bytes are printed in decimal, one after another, so a change of any byte or of
            // their number shows up in the comparison.
            for (uint8_t b : c.data) {
                text += " " + std::to_string(b);
            }
            break;
        case call_e::PARSER_MAX_TRANSITION:
            text = "PARSER_MAX_TRANSITION " + std::to_string(c.length);
            break;
        default:
            // Other calls are dropped without a trace. A step that is to be checked for order
            // needs a case of its own above.
            continue;
        }
        // A step that returned an error gets different text, so it cannot match an expectation
        // written for a successful one.
        if (c.ret != sdk::SDK_RET_OK) {
            text += " failed";
        }
        // Searching backwards from position 0 can only match at the start, so this tests for the
        // prefix HBM_BASE. Three HBM_BASE_PROGRAM records in a row leave one line, while two equal
        // SORT_MPU_PROGRAMS lines in a row would both stay.
        if (out.empty() || out.back() != text || text.rfind("HBM_BASE", 0) != 0) {
            out.push_back(text);
        }
    }
    return out;
}

// The four program sets are loaded first in both roles: p4, rxdma, txdma,
// sxdma with their numbers of programs.
const std::vector<std::string> PROGRAM_SETS_LOADED = {
    "SORT_MPU_PROGRAMS 2", "SORT_MPU_PROGRAMS 3", "SORT_MPU_PROGRAMS 2", "SORT_MPU_PROGRAMS 1"};

// The QDX_SYSINIT_ROLE text the layer starts with, and whether it makes a
// secondary; the variable is read once, so each runs in its own process.
struct role_case_s {
    const char *value;    // null: unset
    // Secondary means that none of the five implementation states is created.
    bool secondary;
};

TEST_F(PipelineTest, RoleComesFromTheEnvironment)
{
    // A missing variable and text that is not a number both give the primary role, like "0". Both
    // "1" and "2" give a secondary.
    for (const role_case_s rc : {role_case_s{"0", false}, role_case_s{nullptr, false},
                                 role_case_s{"abc", false}, role_case_s{"1", true},
                                 role_case_s{"2", true}}) {
        // The trace must not be given a null string, so the unset case gets a label.
        SCOPED_TRACE(rc.value ? rc.value : "(unset)");
        in_own_process([&] {
            // The null case sets nothing and so relies on the variable being absent from the
            // environment the tests are run in.
            if (rc.value) {
                setenv("QDX_SYSINIT_ROLE", rc.value, 1);
            }
            qdx_init_params_s params;
            params.pipeline = "vamir";
            // The layer is started directly instead of through qdx_global_init, which would write
            // the variable itself and hide the value under test.
            ASSERT_EQ(qdx_init(&params), sdk::SDK_RET_OK);
            EXPECT_EQ(primary_state_present(), !rc.secondary);
        });
    }
}

TEST_F(PipelineTest, AnySecondaryRoleIsPublishedAsOne)
{
    in_own_process([] {
        // The second member is the role. 5 is neither of the usual two values, so the check below
        // can tell a normalised role from one copied as given.
        qdx_global_params_s args = {impl_trace_keep, 5};
        ASSERT_EQ(qdx_global_init(&args), sdk::SDK_RET_OK);
        // The role 5 is published as "1", which the layer then reads as secondary.
        EXPECT_STREQ(getenv("QDX_SYSINIT_ROLE"), "1");
        EXPECT_FALSE(primary_state_present());
    });
}

TEST_F(PipelineTest, NullArgumentIsRefusedBeforeTheRoleIsSet)
{
    in_own_process([] {
        EXPECT_EQ(qdx_global_init(nullptr), sdk::SDK_RET_INVALID_ARG);
        // The refusal comes before any change to the environment. The check also needs the
        // variable to be unset when the tests are started.
        EXPECT_EQ(getenv("QDX_SYSINIT_ROLE"), nullptr);
        ASSERT_EQ(impl_traces().size(), 1u);
        EXPECT_EQ(impl_traces()[0].mod_id, 11u);
        EXPECT_EQ(impl_traces()[0].level, sdk::types::TRACE_LEVEL_ERR);
        // The text opens with a bracketed prefix whose content is not compared, so the test checks
        // the opening bracket here and the message after the closing one below.
        EXPECT_EQ(impl_traces()[0].text.front(), '[');
        EXPECT_TRUE(impl_traces()[0].text.ends_with("] params arg is null"));
    });
}

// The API core is started with the pipeline's name, configuration file and
// mode, and its failure is handed back.
TEST_F(PipelineTest, ApiCoreFailureIsReturned)
{
    in_own_process([] {
        callrecord::log_start();
        // The next recorded call of qdx_init returns this error, which makes the failure path
        // reachable with a configuration that is otherwise good.
        callrecord::fail_next("qdx_init", sdk::SDK_RET_ERR);
        qdx_global_params_s args = {impl_trace_keep, 0};
        EXPECT_EQ(qdx_global_init(&args), sdk::SDK_RET_ERR);
        auto calls = callrecord::calls("qdx_init");
        // The size is asserted first because the checks below index the first element.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, "pipeline=vamir cfg_file=hal_hw.json mode=2");
        ASSERT_EQ(impl_traces().size(), 1u);
        EXPECT_EQ(impl_traces()[0].level, sdk::types::TRACE_LEVEL_ERR);
        // The trace prints the return code as a number, so renumbering the SDK's codes changes
        // this text.
        EXPECT_TRUE(impl_traces()[0].text.ends_with("] QDX init failed with err 44"));
        callrecord::reset();
    });
}

TEST_F(PipelineTest, PrimaryBringUpProgramsTheChipInOrder)
{
    in_own_process([] {
        // Logging has to start before the initialisation, or the program-set loads at the head of
        // the expected list would be missing.
        chipsim::log_start();
        qdx_global_params_s args = {impl_trace_keep, 0};
        ASSERT_EQ(qdx_global_init(&args), sdk::SDK_RET_OK);
        EXPECT_STREQ(getenv("QDX_SYSINIT_ROLE"), "0");
        EXPECT_TRUE(primary_state_present());

        uint64_t rss_base = 0, rss_pc = 0;
        char rss_program[] = "kyv_pkt_rx_rss_indir.bin";
        // The program's address is looked up after start-up, because it belongs to the programs
        // that start-up has just loaded.
        ASSERT_EQ(sdk::p4::p4_program_to_base_addr("vamir_rxdma", rss_program, &rss_pc),
                  sdk::SDK_RET_OK);
        // Gives the first 512 KiB boundary above the start of the region. For a start of 0x1234000
        // the sum is 0x12B4000 and the mask leaves 0x1280000. A start that is already aligned
        // moves on by a full 0x80000.
        rss_base = (sdk::asic::asic_get_mem_addr("kyv_pkt_rx_rss_indir") + 0x80000) &
                   ~uint64_t(0x7FFFF);
        // Table 103 supplies the stage and the stage table number that the RSS_TABLE_CONFIG line
        // must carry.
        p4pd_table_properties_t *rss = nullptr;
        ASSERT_EQ(p4pd_global_table_properties_get(103, &rss), P4PD_SUCCESS);

        std::vector<std::string> expected = PROGRAM_SETS_LOADED;
        // The list is in programming order. Table 104 is expected with the stage table number of
        // 106 as its offset, and tables 201 and 301 with 0xFFFFFFFF, which prints as 4294967295.
        // Their pipes are 2, 3 and 4.
        expected.insert(
            expected.end(),
            {"HBM_BASE_PROGRAM", "P4PLUS_TABLE_MPU_BASE_INIT vamir_p4",
             "P4PLUS_TABLE_MPU_BASE_PC", "TOEPLITZ_INIT vamir_rxdma 102 0",
             "RSS_TABLE_CONFIG " + std::to_string(rss->stage) + " " +
                 std::to_string(rss->stage_table_id) + " " + std::to_string(rss_base) + " " +
                 std::to_string(rss_pc),
             stage0_text(104, stage_table_id(106), "vamir_rxdma", 2),
             stage0_text(201, 0xFFFFFFFF, "vamir_txdma", 3),
             stage0_text(301, 0xFFFFFFFF, "vamir_sxdma", 4), "TABLE_MPU_BASE_INIT vamir_p4",
             "TABLE_MPU_PC", "DEPARSER_INIT 7 4 1 1 1 6 2 1 1 1", "PARSER_MAX_TRANSITION 320"});
        // Whole lists are compared, so a missing, extra, failed or misplaced step fails the test.
        EXPECT_EQ(bringup_calls(), expected);
    });
}

// The symbols of the program sets are the starts of their regions, as the
// program information written under the configuration directory shows.
TEST_F(PipelineTest, ProgramInformationCarriesTheRegionStarts)
{
    in_own_process([this] {
        qdx_global_params_s args = {impl_trace_keep, 0};
        ASSERT_EQ(qdx_global_init(&args), sdk::SDK_RET_OK);
        boost::property_tree::ptree info;
        // Start-up has written this file by the time it returns. The secondary-role test checks
        // that a secondary leaves none behind.
        sdk::json_read(conf_dir() + "/gen/mpu_prog_info.json", info);

        const std::map<std::string, std::string> regions = {
            {"atomic_global_stats_base", "atomic_global_stats"},
            {"lif_tx_stats_base", "lif_tx_stats"},
            {"lport_rx_stats_base", "lport_rx_stats"},
            {"lport_tx_stats_base", "lport_tx_stats"},
            {"lif_stats_base", "lif_stats"},
        };
        std::map<std::string, uint32_t> bound;
        // get_child throws when the key is missing, so a program written without its params entry
        // fails the test instead of being skipped.
        for (const auto &[_, prog] : info.get_child("programs")) {
            for (const auto &[_, param] : prog.get_child("params")) {
                auto region = regions.find(param.get<std::string>("name"));
                // Programs have other parameters too, and those that do not name one of these
                // regions are passed over.
                if (region == regions.end()) {
                    continue;
                }
                // Bindings are counted because the address check alone would also pass if none of
                // the symbols appeared in the file.
                bound[region->first]++;
                EXPECT_EQ(param.get<uint64_t>("addr"),
                          mpartition::get_instance()->start_addr(region->second.c_str()))
                    << region->first;
            }
        }
        // Each p4 symbol binds once; the DMA sets' lif_stats_base in five programs.
        EXPECT_EQ(bound, (std::map<std::string, uint32_t>{{"atomic_global_stats_base", 1},
                                                         {"lif_tx_stats_base", 1},
                                                         {"lport_rx_stats_base", 1},
                                                         {"lport_tx_stats_base", 1},
                                                         {"lif_stats_base", 5}}));
    });
}

TEST_F(PipelineTest, SecondaryRoleTakesTheTableBasesOnly)
{
    in_own_process([this] {
        chipsim::log_start();
        qdx_global_params_s args = {impl_trace_keep, 1};
        ASSERT_EQ(qdx_global_init(&args), sdk::SDK_RET_OK);

        std::vector<std::string> expected = PROGRAM_SETS_LOADED;
        // A secondary takes over the bases with HBM_BASE_SET where a primary programs them. The
        // full comparison also shows that it leaves out the hash, RSS, deparser and parser steps.
        expected.insert(expected.end(), {"HBM_BASE_SET", "P4PLUS_TABLE_MPU_BASE_INIT vamir_p4",
                                         "TABLE_MPU_BASE_INIT vamir_p4"});
        EXPECT_EQ(bringup_calls(), expected);
        // The programs are where the primary wrote them.
        for (const chipsim::call_s &c : chipsim::calls()) {
            EXPECT_NE(c.call, call_e::MEM_WRITE);
        }
        EXPECT_FALSE(primary_state_present());
        // No table objects, so the table-level API answers "error".
        checksum_swkey_t key = {};
        EXPECT_EQ(qdx_tbl_checksum_find(&key), sdk::SDK_RET_ERR);
        // Writing the program information is left to the primary.
        EXPECT_FALSE(std::filesystem::exists(conf_dir() + "/gen/mpu_prog_info.json"));
        // Teardown has to succeed although this role never had any states to release.
        EXPECT_EQ(qdx_global_teardown(), sdk::SDK_RET_OK);
    });
}

TEST_F(PipelineTest, TeardownRemovesTheSixFlowKeyEntries)
{
    in_own_process([] {
        qdx_global_params_s args = {impl_trace_keep, 0};
        ASSERT_EQ(qdx_global_init(&args), sdk::SDK_RET_OK);
        // Restarting the log here leaves out the TCAM writes that start-up made for the same
        // entries.
        chipsim::log_start();
        EXPECT_EQ(qdx_global_teardown(), sdk::SDK_RET_OK);

        std::vector<std::pair<uint32_t, uint32_t>> tcam_writes;
        for (const chipsim::call_s &c : chipsim::calls()) {
            if (c.call == call_e::TCAM_WRITE) {
                // Pairs of table and index are kept in the order written, so the comparison covers
                // the order of removal as well as the set.
                tcam_writes.emplace_back(c.table_id, c.index);
            }
        }
        // Native first, then tunneled; the checksum entries stay.
        EXPECT_EQ(tcam_writes, (std::vector<std::pair<uint32_t, uint32_t>>{
                                   {12, 0}, {12, 1}, {12, 2}, {13, 0}, {13, 1}, {13, 2}}));
        // Teardown releases the states, in contrast to the implementation objects checked next.
        EXPECT_FALSE(primary_state_present());
        // The objects stay where the application's monitor finds them.
        EXPECT_NE(api::impl::impl_base::asic_impl_, nullptr);
        EXPECT_NE(api::impl::impl_base::pipeline_impl_, nullptr);
    });
}

// A trace callback for the death tests. EXPECT_DEATH matches its pattern against what the dying
// process wrote to stderr, so the traces have to go there.
int
stderr_trace (uint32_t, sdk::types::trace_level_e, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    // The newline is added here so that successive traces do not run together.
    return fputc('\n', stderr);
}

// A chip step that fails, and what the stopped start-up names.
struct failed_step_s {
    call_e call;
    // A regular expression searched for in the stderr output, hence the .* in front of some
    // function names.
    const char *message;
};

TEST_F(PipelineTest, FailedStepStopsStartUp)
{
    // In this style the death statement runs in a freshly executed copy of the test program and
    // not in a plain fork, so threads of the running process do not matter. GoogleTest restores
    // its flags after the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The steps are spread over start-up, from the HBM bases to the first TCAM entry. The last
    // pattern needs two messages in order: the entry's failure, then the stop in table
    // initialisation.
    for (const failed_step_s &step : {
             failed_step_s{call_e::HBM_BASE_PROGRAM, "stopped: .*asicpd_program_hbm_table_base_addr"},
             failed_step_s{call_e::TOEPLITZ_INIT, "stopped: .*asicpd_toeplitz_init"},
             failed_step_s{call_e::RSS_TABLE_CONFIG, "stopped: kyv_toeplitz_init"},
             failed_step_s{call_e::DEPARSER_INIT, "stopped: .*asicpd_deparser_init"},
             // The first flow-key entry.
             failed_step_s{call_e::TCAM_WRITE,
                           "Failed to program entry for action id 1, err.*stopped: table_init_"},
         }) {
        auto start = [&] {
            // The callback is set directly as well as through the arguments, so traces made before
            // the arguments take effect reach stderr too.
            g_trace_cb = stderr_trace;
            // The failure is armed inside the death statement and thus in the dying process, so it
            // does not carry over to the next case.
            chipsim::fail_next(step.call);
            qdx_global_params_s args = {stderr_trace, 0};
            // The result is ignored because start-up is not expected to return. If it does,
            // EXPECT_DEATH fails.
            qdx_global_init(&args);
        };
        EXPECT_DEATH(start(), step.message);
    }
}

TEST_F(PipelineTest, UnreadableTableMapStopsStartUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The copy of the program started for the death test runs this line as well. Removing a file
    // that is already gone returns false and does not throw.
    std::filesystem::remove(conf_dir() + "/vamir/p4_table_map.json");
    auto start = [] {
        g_trace_cb = stderr_trace;
        qdx_global_params_s args = {stderr_trace, 0};
        qdx_global_init(&args);
    };
    EXPECT_DEATH(start(), "table map not loaded: .*p4_table_map.json");
}

}    // namespace
