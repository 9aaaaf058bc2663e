// The agent end to end on a fresh simulated card with the bundled
// configuration: started once for the whole suite, driven from other
// processes (the host-driver simulator, a gRPC client, an IPC requester),
// and stopped by SIGTERM. Each step is a case of its own, run in order on
// the one agent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "agent/svc/ipc_server.hpp"
#include "agent_process.hpp"
#include "api/if_spec.hpp"
#include "build/x86_64/vamir/vesk/gen/p4gen/p4/agent/grpc_qdx_tbl.grpc.pb.h"
#include "ipc_client.hpp"
#include "lif.grpc.pb.h"
#include "own_network.hpp"
#include "port.grpc.pb.h"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/metrics/metrics.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace {

using e2e::agent_process;
using e2e::BUNDLED_LIFS;
using e2e::hostsim;
using e2e::run_result;

constexpr uint32_t UPLINK_IFINDEX = 0x41010000;
constexpr uint8_t STATUS_ENOENT = 7;
constexpr uint8_t STATUS_EBUSY = 12;
constexpr uint8_t STATUS_EEXIST = 13;
// The unicast MAC the driver filters on, as the registered_mac key holds it
// (least significant byte first).
constexpr const char *FILTER_MAC = "02:00:00:00:00:01";
const std::string FILTER_MAC_KEY("\x01\x00\x00\x00\x00\x02", 6);
// The segments a host LIF's untagged filters may land in.
constexpr uint32_t MAX_SEGMENT = 64;

// The values hostsim printed after "name " in its answers, in order.
std::vector<uint32_t>
answers (const std::string &output, const std::string &name)
{
    std::vector<uint32_t> values;
    std::regex re(name + " ([0-9]+)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), re);
         it != std::sregex_iterator(); ++it) {
        values.push_back(static_cast<uint32_t>(std::stoul((*it)[1])));
    }
    return values;
}

// The host-driver simulator's lines of the README's walk-through ("    hostsim
// ARGUMENTS   # comment"), in order, as their arguments.
std::vector<std::string>
readme_hostsim_lines (void)
{
    std::ifstream readme(README_FILE);
    std::vector<std::string> lines;
    const std::regex shown("^    hostsim +([^#]*[^# ])( +#.*)?$");
    std::smatch m;
    for (std::string line; std::getline(readme, line);) {
        if (std::regex_match(line, m, shown)) {
            lines.push_back(m[1]);
        }
    }
    return lines;
}

// What each walk-through line must answer: every line of its output has
// the shape given (its answer and nothing else), and the output holds each
// of the texts given.
struct walkthrough_answer_s {
    const char *args;
    const char *each_line;
    std::vector<const char *> shows;
};
const walkthrough_answer_s WALKTHROUGH_ANSWERS[] = {
    {"--list", "[0-9]+ 0x[0-9a-f]{8}", {"0 0xc0000000\n"}},
    {"identify lif_init 0 rx_filter_add_mac 0 02:00:00:00:00:01",
     "([a-z_]+ status [0-9]+ version [0-9]+ comp( [0-9a-f]{2})+|  .*)",
     {"identify status 0 ", "lif_init status 0 ", "  lif_index 0\n", "rx_filter_add_mac status 0 ",
      "  filter_id "}},
    {"-f 0 -v 1 lif_identify", "([a-z_]+ status [0-9]+ version [0-9]+ comp( [0-9a-f]{2})+|  .*)",
     {"lif_identify status 0 ", "  data 0000: "}},
    {"-b 0 identify", "([a-z_]+ status [0-9]+ version [0-9]+ comp( [0-9a-f]{2})+|  .*)",
     {"identify status 0 ", "  data 0000: "}},
    {"--help", ".*", {"usage: hostsim", "commands:"}},
};

const walkthrough_answer_s *
walkthrough_answer (const std::string &args)
{
    for (const walkthrough_answer_s &a : WALKTHROUGH_ANSWERS) {
        if (args == a.args) {
            return &a;
        }
    }
    return nullptr;
}

// The lines of `text` that do not have the shape `each_line`.
std::vector<std::string>
lines_not_shaped (const std::string &text, const std::string &each_line)
{
    std::vector<std::string> odd;
    std::istringstream lines(text);
    const std::regex shape(each_line);
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, shape)) {
            odd.push_back(line);
        }
    }
    return odd;
}

// The registered_mac entry of the filter's MAC in segment vrf, read
// through the P4 table API; false when there is none.
bool
registered_mac_read (const std::shared_ptr<grpc::Channel> &channel, uint32_t vrf,
                     qdx::registered_mac_registered_mac_data_t *data)
{
    qdx::registered_macGetRequest req;
    qdx::registered_mac_key_t *key = req.add_key();
    key->set_hdr_ethernet_1_dstaddr(FILTER_MAC_KEY);
    key->set_metadata_classic_nic_rmac_vrf(vrf);
    qdx::registered_macGetResponse rsp;
    grpc::ClientContext ctx;
    if (!qdx::QdxTblSvc::NewStub(channel)->registered_macGet(&ctx, req, &rsp).ok() ||
        rsp.apistatus() != types::API_STATUS_OK || rsp.response_size() != 1) {
        return false;
    }
    *data = rsp.response(0).spec().registered_mac();
    return true;
}

// The segment whose registered_mac holds the filter's MAC, or MAX_SEGMENT.
uint32_t
registered_mac_segment (const std::shared_ptr<grpc::Channel> &channel)
{
    qdx::registered_mac_registered_mac_data_t data;
    uint32_t vrf = 0;
    while (vrf < MAX_SEGMENT && !registered_mac_read(channel, vrf, &data)) {
        vrf++;
    }
    return vrf;
}

// The lport of the PF's LIF 0, the lowest LIF id among those named after
// the PF, as its lif_mapping entry holds it; 0 when there is none.
uint32_t
pf_lif0_lport (const std::shared_ptr<grpc::Channel> &channel)
{
    constexpr uint32_t LIF_IFINDEX_BASE = 0x70000000;    // a LIF's interface index
    qdx::LifClassicGetResponse lifs;
    grpc::ClientContext lif_ctx;
    if (!qdx::LifClassicSvc::NewStub(channel)->LifClassicGet(&lif_ctx, {}, &lifs).ok()) {
        return 0;
    }
    uint32_t lif_id = 0;
    for (const auto &lif : lifs.response()) {
        const uint32_t id = lif.status().ifindex() - LIF_IFINDEX_BASE;
        if (lif.spec().name() == "eth0" && (lif_id == 0 || id < lif_id)) {
            lif_id = id;
        }
    }
    qdx::lif_mappingGetRequest req;
    req.add_key()->set_lif_id(lif_id);
    qdx::lif_mappingGetResponse rsp;
    grpc::ClientContext map_ctx;
    if (lif_id == 0 ||
        !qdx::QdxTblSvc::NewStub(channel)->lif_mappingGet(&map_ctx, req, &rsp).ok() ||
        rsp.response_size() != 1) {
        return 0;
    }
    return rsp.response(0).spec().lif_mapping().src_lport();
}

class PipelineAppE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!agent_test::own_network::usable()) {
            return;
        }
        ipc_dir_ = new sdk::test::temp_dir("e2e-ipc");
        setenv("ZOVIPC_RUN_DIR", ipc_dir_->path().c_str(), 1);
        agent_ = new agent_process();
        agent_->start();
    }
    static void TearDownTestSuite()
    {
        if (agent_) {
            agent_->kill_if_running();
        }
        e2e::remove_metrics_segment();
        delete agent_;
        delete ipc_dir_;
        agent_ = nullptr;
    }
    void SetUp() override
    {
        if (!agent_test::own_network::usable()) {
            GTEST_SKIP() << "a network namespace of its own needs root";
        }
        ASSERT_NE(agent_, nullptr);
    }

    static agent_process *agent_;
    static sdk::test::temp_dir *ipc_dir_;
    // What the filter steps leave for the later ones.
    static uint32_t mac_filter_id_;
    static uint32_t filter_segment_;
};

agent_process *PipelineAppE2E::agent_ = nullptr;
sdk::test::temp_dir *PipelineAppE2E::ipc_dir_ = nullptr;
uint32_t PipelineAppE2E::mac_filter_id_ = 0;
uint32_t PipelineAppE2E::filter_segment_ = MAX_SEGMENT;

TEST_F(PipelineAppE2E, Step1_PipelineUpDevicesUpLifsReadBack)
{
    ASSERT_TRUE(agent_->lifs_read_back()) << agent_->output();
    EXPECT_EQ(sdk::test::occurrences(agent_->output(), "Lif Info lif_id"), BUNDLED_LIFS) << agent_->output();
    EXPECT_EQ(agent_->log().find("Failed no LIF to read"), std::string::npos);
    // The libraries' lines went to the log: the terminal has the answers.
    EXPECT_EQ(lines_not_shaped(agent_->output(), "Lif Info lif_id [0-9]+ name [a-z0-9_]+"),
              std::vector<std::string>{})
        << agent_->output();
}

// The README's walk-through on the fresh card, line by line and in order:
// each prints its answer and nothing else, and the MAC it adds reaches the
// pipeline, whose registered_mac entry delivers to the LIF that filters on
// it.
TEST_F(PipelineAppE2E, Step2_ReadmeWalkThroughAnswersAsShown)
{
    const std::vector<std::string> lines = readme_hostsim_lines();
    ASSERT_EQ(lines.size(), std::size(WALKTHROUGH_ANSWERS)) << "README: " << README_FILE;
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE("hostsim " + lines[i]);
        const walkthrough_answer_s *want = walkthrough_answer(lines[i]);
        ASSERT_NE(want, nullptr) << "a README line the test does not know";
        EXPECT_EQ(want, &WALKTHROUGH_ANSWERS[i]) << "README lines out of order";
        const run_result r = hostsim(lines[i]);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(lines_not_shaped(r.output, want->each_line), std::vector<std::string>{});
        for (const char *text : want->shows) {
            EXPECT_NE(r.output.find(text), std::string::npos) << text << " in\n" << r.output;
        }
        if (lines[i].find("rx_filter_add_mac") != std::string::npos) {
            mac_filter_id_ = answers(r.output, "filter_id").at(0);
        }
    }

    const uint32_t lport = pf_lif0_lport(agent_->channel());
    EXPECT_NE(lport, 0u) << "no lport for the PF's LIF 0";
    filter_segment_ = registered_mac_segment(agent_->channel());
    qdx::registered_mac_registered_mac_data_t data;
    ASSERT_TRUE(registered_mac_read(agent_->channel(), filter_segment_, &data))
        << "no registered_mac entry for " << FILTER_MAC;
    EXPECT_EQ(data.dst_lport(), lport);
}

TEST_F(PipelineAppE2E, Step2_HostFiltersAnsweredWithIds)
{
    ASSERT_NE(mac_filter_id_, 0u) << "the walk-through did not add the MAC";
    // LIF 0 is initialised already: a second LIF_INIT is refused.
    run_result r = hostsim("lif_init 0");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(answers(r.output, "lif_init status"), std::vector<uint32_t>{STATUS_EBUSY}) << r.output;

    r = hostsim("rx_filter_add_vlan 0 10");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint32_t> vlan_id = answers(r.output, "filter_id");
    ASSERT_EQ(vlan_id.size(), 1u) << r.output;
    EXPECT_NE(vlan_id[0], mac_filter_id_);

    // The same MAC again is refused and gets no id.
    r = hostsim(std::string("rx_filter_add_mac 0 ") + FILTER_MAC);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(answers(r.output, "rx_filter_add_mac status"), std::vector<uint32_t>{STATUS_EEXIST});
}

// The device API has no QoS groups: the identity carries the version word
// and seven zero records, not seven unfilled ones.
TEST_F(PipelineAppE2E, Step2_QosIdentifyReportsNoGroup)
{
    run_result r = hostsim("qos_class_identify");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("qos_class_identify status 0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  data 0000: 01\n"), std::string::npos) << r.output;
    EXPECT_EQ(sdk::test::occurrences(r.output, "  data "), 1u) << r.output;
}

// A host behind port 0 powers it on, enumerates the functions the device
// manager added and drives the first PF through its BAR 0: every answer is
// the one the command page found in card memory gives (on eth0's second
// LIF, which the other steps leave alone). The completion bytes a command
// does not write keep the last command's, so only status and data count.
TEST_F(PipelineAppE2E, Step2_HostBarZeroAnswersAsTheCommandPage)
{
    const std::string commands = "identify lif_identify lif_init 1 lif_reset 1";
    const auto replies = [](const std::string &output) {
        std::istringstream lines(output);
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, std::regex("^([a-z_]+ status |  )"))) {
                kept += std::regex_replace(line, std::regex(" comp .*"), "") + "\n";
            }
        }
        return kept;
    };
    const run_result by_bar = hostsim("-b 0 " + commands);
    ASSERT_EQ(by_bar.status, 0) << by_bar.output;
    const run_result by_page = hostsim(commands);
    ASSERT_EQ(by_page.status, 0) << by_page.output;
    EXPECT_EQ(sdk::test::occurrences(replies(by_bar.output), " status 0 "), 4u) << by_bar.output;
    EXPECT_EQ(replies(by_bar.output), replies(by_page.output));
}

TEST_F(PipelineAppE2E, Step3_LifResetFreesTheFilters)
{
    ASSERT_NE(mac_filter_id_, 0u) << "the filter step did not run";
    run_result r = hostsim("lif_reset 0");
    ASSERT_EQ(r.status, 0) << r.output;
    qdx::registered_mac_registered_mac_data_t data;
    EXPECT_FALSE(registered_mac_read(agent_->channel(), filter_segment_, &data))
        << "the reset LIF's MAC is still delivered";

    // A LIF takes commands again once initialised; the freed ids name
    // nothing.
    r = hostsim("lif_init 0 rx_filter_del 0 " + std::to_string(mac_filter_id_));
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(answers(r.output, "rx_filter_del status"), std::vector<uint32_t>{STATUS_ENOENT})
        << r.output;
}

TEST_F(PipelineAppE2E, Step4_GrpcAndIpcShowTheUplinkAndLifs)
{
    qdx::PortGetResponse ports;
    grpc::ClientContext port_ctx;
    ASSERT_TRUE(qdx::PortSvc::NewStub(agent_->channel())->PortGet(&port_ctx, {}, &ports).ok());
    EXPECT_EQ(ports.apistatus(), types::API_STATUS_OK);
    EXPECT_GE(ports.response_size(), 1);

    qdx::LifClassicGetResponse lifs;
    grpc::ClientContext lif_ctx;
    ASSERT_TRUE(qdx::LifClassicSvc::NewStub(agent_->channel())
                    ->LifClassicGet(&lif_ctx, {}, &lifs)
                    .ok());
    EXPECT_EQ(lifs.apistatus(), types::API_STATUS_OK);
    EXPECT_GE(static_cast<size_t>(lifs.response_size()), BUNDLED_LIFS);

    // Request 1 builds the key from the index and the card's MAC as the
    // API core's store does: the uplink is found.
    agent_test::ipc_client client;
    const uint32_t ifindex = UPLINK_IFINDEX;
    auto read = client.request(core::MSG_ID_PORT_READ, &ifindex, sizeof(ifindex));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), sizeof(core::ipc_if_read_reply_s));
    EXPECT_EQ((*read)[0], sdk::SDK_RET_OK);
    qdx_if_info_s info;
    memcpy(&info, read->data() + 4, sizeof(info));
    EXPECT_EQ(info.status.ifindex, UPLINK_IFINDEX);
    EXPECT_EQ(info.spec.type, QDX_IF_TYPE_UPLINK);
}

// Another process reads the LIFs' counters where the agent published them:
// one row per LIF, each read from the LIF's block of card memory at the read.
// The reader is a child of its own (its table handle lives as long as its
// process); its status is the first check that failed.
TEST_F(PipelineAppE2E, Step4_LifCountersReadFromCardMemory)
{
    // eth0's first LIF: its block in "lif_stats", its first counter.
    const std::vector<uint32_t> ids = answers(agent_->output(), "Lif Info lif_id");
    ASSERT_FALSE(ids.empty());
    const int failed = sdk::test::in_child([&] {
        // A reader reaches card memory through the board's accessors.
        if (sdk::lib::pal_init(sdk::platform::PLATFORM_TYPE_SIM, nullptr) != sdk::lib::PAL_RET_OK) {
            return 1;
        }
        void *table = sdk::metrics::metrics_open("Lif");
        sdk::metrics::rows_t rows;
        if (table == nullptr || sdk::metrics::metrics_read_hw_table(table, &rows) != sdk::SDK_RET_OK) {
            return 2;
        }
        if (rows.size() != BUNDLED_LIFS) {
            return 3;
        }
        auto *mpart = sdk::platform::utils::mpartition::factory(
            (std::string(CONF_DIR) + "/vamir/halde/8g/hbm_mem.json").c_str());
        if (mpart == nullptr) {
            return 4;
        }
        const uint64_t block =
            mpart->start_addr("lif_stats") + uint64_t(ids[0]) * mpart->block_size("lif_stats");
        constexpr uint64_t WRITTEN = 0x1234567;
        if (sdk::lib::gl_pal_info.mem_write(block, reinterpret_cast<const uint8_t *>(&WRITTEN),
                                            sizeof(WRITTEN), 0) != 0) {
            return 5;
        }
        rows.clear();
        if (sdk::metrics::metrics_read_hw_table(table, &rows) != sdk::SDK_RET_OK) {
            return 6;
        }
        size_t seen = 0;
        for (const auto &[key, counters] : rows) {
            seen += !counters.empty() &&
                    counters[0] == std::pair<std::string, uint64_t>{"rx_ucast_bytes", WRITTEN};
        }
        return seen == 1 ? 0 : 7;
    });
    EXPECT_EQ(failed, 0);
}

TEST_F(PipelineAppE2E, Step5_SigtermStopsWithinASecond)
{
    std::chrono::milliseconds took;
    EXPECT_EQ(agent_->stop(&took), 0) << agent_->output();
    EXPECT_LT(took.count(), 1000);
    EXPECT_NE(agent_->log().find("] Success 1"), std::string::npos) << agent_->log();
}

// The first agent left nothing behind that a second one on the same card
// trips over: it brings the devices up and programs the same entries.
TEST_F(PipelineAppE2E, Step6_SecondRunOnTheSameCard)
{
    agent_->start(false);
    ASSERT_TRUE(agent_->lifs_read_back()) << agent_->output();
    run_result r = hostsim(std::string("identify lif_init 0 rx_filter_add_mac 0 ") + FILTER_MAC);
    ASSERT_EQ(r.status, 0) << r.output;
    qdx::registered_mac_registered_mac_data_t data;
    ASSERT_TRUE(registered_mac_read(agent_->channel(), filter_segment_, &data));
    EXPECT_EQ(data.dst_lport(), pf_lif0_lport(agent_->channel()));
    std::chrono::milliseconds took;
    EXPECT_EQ(agent_->stop(&took), 0) << agent_->output();
}

// A host management function gets its key at finalize: the file the
// host's management reads, for root alone.
TEST_F(PipelineAppE2E, Step7_ManagementFunctionKeyForTheHost)
{
    agent_->start(true, R"({"eth_dev": [{"name": "mgmt0", "dev_uuid": 3, "type": "host_mgmt",
        "network": {"uplink": 285278208},
        "pcie": {"port": 0, "pf_spec": {"lif_count": 1, "intr_count": 2,
                 "lif_spec": {"rxq_count": 1, "txq_count": 1, "adminq_count": 1}}}}]})");
    const std::string keys = agent_->tmp_dir() + "/mgmtkeys";
    bool written = false;
    for (int i = 0; i < 600 && !written; i++) {
        written = sdk::test::file_contents(keys).find("\"mgmt0\" : \"") != std::string::npos;
        usleep(50 * 1000);
    }
    EXPECT_TRUE(written) << sdk::test::file_contents(keys);
    struct stat st = {};
    ASSERT_EQ(stat(keys.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::chrono::milliseconds took;
    EXPECT_EQ(agent_->stop(&took), 0) << agent_->output();
}

}    // namespace
