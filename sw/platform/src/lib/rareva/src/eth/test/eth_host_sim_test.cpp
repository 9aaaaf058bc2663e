// The Ethernet device as a host driver sees it, through the host-driver
// simulator: a PF with its VFs built from a profile, its pages, the record
// it hands the PCIe manager, device commands posted from another thread
// while the loop runs, and admin-queue commands for a sibling LIF.
#include <ev.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "adminq/adminq.hpp"
#include "cardsim/card.hpp"
#include "edmaq/edmaq.hpp"
#include "eth_fixture.hpp"
#include "hostbus/pciemgr.hpp"
#include "hostbus/pciemgrs.hpp"
#include "hostsim/admin_queue.hpp"
#include "hostsim/devcmd_client.hpp"
#include "hostsim/lif_blocks.hpp"
#include "hostsim/local_page.hpp"
#include "common/test/lif_devapi_double.hpp"
#include "rareva/eth_lif.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace devemu_test {
namespace {

constexpr uint32_t VFS = 4;
constexpr uint8_t UNKNOWN_LIF_OPCODE = 7;

vorta_dev_cmd
command (uint8_t opcode, uint16_t lif_index = 0)
{
    vorta_dev_cmd cmd{};
    cmd.opcode = opcode;
    cmd.lif_index = lif_index;
    return cmd;
}

class EthHostSim : public EthTest {
protected:
    // The device manager's loop on a thread of its own, as on the card,
    // until stop_loop.
    void start_loop(void)
    {
        ev_async_init(&stop_, [](struct ev_loop *loop, ev_async *, int) { ev_break(loop); });
        ev_async_start(loop_, &stop_);
        loop_thread_ = std::thread([this] { ev_run(loop_, 0); });
    }
    void stop_loop(void)
    {
        ev_async_send(loop_, &stop_);
        loop_thread_.join();
        ev_async_stop(loop_, &stop_);
    }

    ev_async stop_{};
    std::thread loop_thread_;
};

TEST_F(EthHostSim, APfWithFourVfsIsFiveDevicesWithConsecutiveResourcesAndPages)
{
    load_host(host_pf("eth0", 1, VFS));
    Eth *pf = eth("eth0");
    ASSERT_NE(pf, nullptr);
    const eth_dev_res_t &pfres = pf->dev_resources;

    std::vector<hostsim::devcmd_page> expected = {hostsim::page_of(*pf)};
    for (uint32_t i = 0; i < VFS; i++) {
        Eth *vf = eth("eth0_vf_" + std::to_string(i));
        ASSERT_NE(vf, nullptr) << i;
        EXPECT_EQ(vf->spec->vf, 1) << i;
        EXPECT_EQ(vf->dev_resources.lif_base, pfres.lif_base + pf->spec->lif_count + i) << i;
        EXPECT_EQ(vf->dev_resources.intr_base,
                  pfres.intr_base + pf->spec->intr_count + i * vf->spec->intr_count)
            << i;
        EXPECT_EQ(vf->dev_resources.regs_mem_addr, pfres.regs_mem_addr + 4096ull * (i + 1)) << i;
        expected.push_back(hostsim::page_of(*vf));
    }

    // Another process finds the same five pages by their signature.
    const auto found = hostsim::find_pages(*cardsim::card::instance(),
                                           *sdk::platform::utils::mpartition::get_instance());
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); i++) {
        EXPECT_EQ(found[i].card_addr, expected[i].card_addr) << i;
        EXPECT_EQ(found[i].regs, expected[i].regs) << i;
    }
}

// The 424-byte record a host PF hands the PCIe manager, as the device's own
// resources say it must read.
std::vector<uint8_t>
expected_devres (const Eth &pf, uint8_t kind)
{
    std::vector<uint8_t> rec(sizeof(pciehdevice_resources_s));
    auto put = [&rec](size_t off, auto v) { memcpy(&rec[off], &v, sizeof(v)); };
    const eth_devspec &spec = *pf.spec;
    const eth_dev_res_t &res = pf.dev_resources;
    put(0, kind);
    strncpy(reinterpret_cast<char *>(&rec[8]), spec.name.c_str(), 31);
    put(40, spec.pcie_port);
    put(58, static_cast<uint16_t>(spec.pcie_total_vfs));
    put(60, res.lif_base);
    put(64, spec.lif_count);
    put(68, res.intr_base);
    put(72, spec.intr_count);
    put(76, uint8_t{1});
    put(80, spec.rdma_pid_count);
    put(88, res.cmb_mem_addr);
    put(96, res.cmb_mem_size);
    put(100, uint8_t{1});
    put(108, res.rom_mem_size);
    put(112, res.rom_mem_addr);
    put(136, res.regs_mem_addr);
    put(144, uint32_t{4096});
    put(152, uint32_t{kind == PCIEHDEVICE_MGMTETH ? 0u : 1024u});
    put(160, spec.mac_addr);
    const uint8_t qtypes[8] = {uint8_t(spec.eq_count ? 27 : 24), 27, 27, 27, 27, 23, 24, 0};
    memcpy(&rec[168], qtypes, sizeof(qtypes));
    if (spec.pcie_total_vfs == 0) {
        return rec;
    }
    const bool kyv = spec.kyv_vf;
    put(264, uint8_t{2});
    put(268, res.lif_base + spec.lif_count);
    put(272, uint32_t{1});
    put(276, res.intr_base + spec.intr_count);
    put(280, spec.vf_intr_count);
    put(284, static_cast<uint8_t>(kyv ? 0 : 1));
    put(344, kyv ? 0 : res.regs_mem_addr + 4096);
    put(352, uint32_t{kyv ? 0u : 4096u});
    put(356, uint32_t{kyv ? 0u : 4096u});
    memcpy(&rec[376], qtypes, sizeof(qtypes));
    return rec;
}

// With a PCIe manager listening, as on haps and hw, the PF's record reaches
// it byte for byte.
TEST_F(EthHostSim, AHostPfHandsThePcieManagerItsRecordByteForByte)
{
    const struct {
        const char *what;
        std::string entry;
        uint8_t kind;
        size_t devices;
    } cases[] = {
        {"PF with VFs", host_pf("eth0", 1, VFS), PCIEHDEVICE_ETH, 1 + VFS},
        {"PF with pass-through VFs", R"({"name": "eth0", "dev_uuid": 1, "type": "host",
             "pcie": {"port": 0, "total_vfs": 4, "vf_type": "kyv",
             "pf_spec": {"lif_count": 1, "intr_count": 8,
                         "lif_spec": {"rxq_count": 4, "txq_count": 4, "adminq_count": 1}},
             "vf_spec": {"lif_count": 1, "intr_count": 2,
                         "lif_spec": {"rxq_count": 1, "txq_count": 1, "adminq_count": 1}}}})",
         PCIEHDEVICE_ETH_KYV, 1 + 4},
        {"host management", R"({"name": "eth0", "dev_uuid": 1, "type": "host_mgmt",
             "pcie": {"port": 0, "pf_spec": {"lif_count": 1, "intr_count": 2,
             "lif_spec": {"rxq_count": 1, "txq_count": 1, "adminq_count": 1}}}})",
         PCIEHDEVICE_MGMTETH, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(pciemgrs_open(nullptr, [](pciemgr_msg_t *msg) { pciemgr_msgfree(msg); }), 0);
        pciemgr client("rareva");
        dm_->pcie_mgr = &client;
        load_host(c.entry);
        dm_->pcie_mgr = nullptr;
        pciemgrs_close();
        EXPECT_EQ(dm_->devices.size(), c.devices);

        const Eth *pf = eth("eth0");
        ASSERT_NE(pf, nullptr);
        const auto sent = client.devres();
        ASSERT_EQ(sent.size(), 1u);
        std::vector<uint8_t> got(sizeof(sent[0]));
        memcpy(got.data(), &sent[0], got.size());
        const std::vector<uint8_t> want = expected_devres(*pf, c.kind);
        for (size_t off = 0; off < got.size(); off++) {
            EXPECT_EQ(int(got[off]), int(want[off])) << "byte " << off;
        }
    }
}

TEST_F(EthHostSim, CommandsPostedFromAnotherThreadWhileTheLoopRuns)
{
    load_host(host_pf("eth0", 2, 0));
    Eth *pf = eth("eth0");
    ASSERT_NE(pf, nullptr);
    pf->SetFwStatus(true, false);
    hostsim::devcmd_client host(hostsim::page_of(*pf), hostsim::poll());

    const struct {
        const char *what;
        vorta_dev_cmd cmd;
        uint8_t status;
    } cases[] = {
        {"NOP", command(VORTA_CMD_NOP), VORTA_RC_SUCCESS},
        {"unknown LIF opcode", command(UNKNOWN_LIF_OPCODE, 1), VORTA_RC_EOPCODE},
        {"lif_index equal to lif_count", command(UNKNOWN_LIF_OPCODE, 2), VORTA_RC_ERROR},
        {"firmware download on the page", command(VORTA_CMD_FW_DOWNLOAD_V1), VORTA_RC_ENOSUPP},
    };
    start_loop();
    for (const auto &c : cases) {
        const hostsim::devcmd_answer answer = host.run(c.cmd);
        EXPECT_TRUE(answer.done) << c.what;
        EXPECT_EQ(answer.comp.status, c.status) << c.what;
        EXPECT_EQ(host.done(), 1u) << c.what;
        EXPECT_EQ(host.doorbell(), 0u) << c.what;
    }
    stop_loop();
}

// A driver in another process has no device to ask: it maps the card
// image, finds the VF's page by scanning and polls it while the device
// manager's loop serves.
TEST_F(EthHostSim, AnotherProcessFindsAVfsPageAndPostsWhileTheLoopRuns)
{
    load_host(host_pf("eth0", 1, 2));
    Eth *vf = eth("eth0_vf_1");
    ASSERT_NE(vf, nullptr);
    vf->SetFwStatus(true, false);
    const uint64_t vf_page = vf->dev_resources.regs_mem_addr;
    const std::string image = cardsim::card::instance()->path();

    // Forked before the loop's thread starts, so that the child holds no
    // lock another thread had.
    const pid_t child = fork();
    if (child == 0) {
        std::string err;
        cardsim::card *own = cardsim::card::open(image, err);
        if (own == nullptr) {
            _exit(100);
        }
        const auto pages =
            hostsim::find_pages(*own, *sdk::platform::utils::mpartition::get_instance());
        if (pages.size() != 3 || pages[2].card_addr != vf_page) {
            _exit(101);
        }
        hostsim::devcmd_client host(pages[2], hostsim::poll());
        const hostsim::devcmd_answer nop = host.run(command(VORTA_CMD_NOP));
        const hostsim::devcmd_answer vf_only = host.run(command(VORTA_CMD_VF_GETATTR));
        _exit(nop.done && vf_only.done ? nop.comp.status * 10 + vf_only.comp.status : 102);
    }
    ASSERT_GT(child, 0);
    start_loop();
    int status = 0;
    waitpid(child, &status, 0);
    stop_loop();
    ASSERT_TRUE(WIFEXITED(status));
    // NOP succeeds; a VF may not ask for VF attributes.
    EXPECT_EQ(WEXITSTATUS(status), VORTA_RC_SUCCESS * 10 + VORTA_RC_EPERM);
}

TEST_F(EthHostSim, CommandsTheDeviceMustNotRunAreAnsweredAndDoneIsSet)
{
    load_host(host_pf("eth0", 1, 0));
    Eth *pf = eth("eth0");
    ASSERT_NE(pf, nullptr);
    pf->SetFwStatus(true, false);
    hostsim::devcmd_client host(hostsim::page_of(*pf), hostsim::run_loop(loop_));
    const std::string ran = "eth0: Unknown Opcode 7";

    // done left set by the previous command: not run.
    ASSERT_TRUE(host.run(command(VORTA_CMD_NOP)).done);
    hostsim::devcmd_answer answer =
        host.run(command(UNKNOWN_LIF_OPCODE), {}, hostsim::done_on_post::keep);
    EXPECT_TRUE(answer.done);
    EXPECT_EQ(answer.comp.status, VORTA_RC_ERROR);
    EXPECT_EQ(host.done(), 1u);
    EXPECT_EQ(log_.count(ran), 0u);

    // Firmware marked down: not run either.
    pf->SetFwStatus(false, false);
    answer = host.run(command(UNKNOWN_LIF_OPCODE));
    EXPECT_TRUE(answer.done);
    EXPECT_EQ(answer.comp.status, VORTA_RC_ERROR);
    EXPECT_EQ(host.done(), 1u);
    EXPECT_EQ(log_.count(ran), 0u);

    // Once running again the same command reaches the LIF.
    pf->SetFwStatus(true, false);
    answer = host.run(command(UNKNOWN_LIF_OPCODE));
    EXPECT_EQ(answer.comp.status, VORTA_RC_EOPCODE);
    EXPECT_EQ(log_.count(ran), 1u);
}

TEST_F(EthHostSim, TheStatisticsTimerCopiesTheBlockIntoTheFunctionsHostMemory)
{
    constexpr uint64_t HOST_STATS = 0x200000;    // the driver's bus address
    load_host(host_pf("eth0", 1, 0));
    EthLif *lif = eth("eth0")->GetLifByIndex(0);
    ASSERT_NE(lif, nullptr);
    ASSERT_NE(lif->lif_stats_addr, 0u);
    hostsim::lif_stats_copy want;
    for (size_t i = 0; i < want.size(); i++) {
        want[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    memcpy(cardsim::card::instance()->phys(lif->lif_stats_addr, want.size()), want.data(),
           want.size());

    // The copy queue started as LIF_INIT starts it, its state in the
    // device's own card memory.
    const uint64_t qstate = eth("eth0")->rareva_region->alloc(64, 64);
    ASSERT_TRUE(lif->edmaq->init(nullptr, qstate, 0, 0, 0));

    const hostsim::host_function fn(static_cast<uint16_t>(lif->res->lif_id), true);
    hostsim::lif_stats_copy got{};
    ASSERT_TRUE(hostsim::read_lif_stats(fn, HOST_STATS, &got));
    EXPECT_NE(got, want);
    lif->lif_pstate->host_lif_stats_addr = HOST_STATS;
    ev_timer_start(loop_, &lif->stats_timer);
    EXPECT_TRUE(hostsim::wait_until(hostsim::run_loop(loop_), [&] {
        return hostsim::read_lif_stats(fn, HOST_STATS, &got) && got == want;
    }));
    ev_timer_stop(loop_, &lif->stats_timer);
}

// LIF 0's admin queue, set up the way LIF_INIT and Q_INIT set it up, with
// the driver's rings in the function's host memory.
class EthAdminQueue : public EthHostSim {
protected:
    static constexpr uint64_t HOST_RING = 0x100000;
    static constexpr uint64_t HOST_CQ = 0x110000;
    static constexpr uint8_t RING_SIZE = 4;
    // Ample for a queue polled every millisecond; a wait meant to give up
    // costs this much.
    static constexpr auto WAIT_LIMIT = std::chrono::milliseconds(300);

    void SetUp() override
    {
        EthHostSim::SetUp();
        dm_->dev_api = &api_;
        load_host(host_pf("eth0", 2, 0));
        pf_ = eth("eth0");
        ASSERT_NE(pf_, nullptr);
        lif0_ = pf_->GetLifByIndex(0);
        ASSERT_NE(lif0_, nullptr);
        ASSERT_NE(lif0_->adminq, nullptr);
        // The service's two queue states and the driver's, in card memory
        // of the device's own.
        const uint64_t qstates = pf_->rareva_region->alloc(3 * AdminQ::QSTATE_SIZE, 64);
        ASSERT_NE(qstates, 0u);
        ASSERT_TRUE(lif0_->adminq->InitService(&lif0_->lif_pstate->adminq, 0, 0, 0, qstates,
                                               qstates + AdminQ::QSTATE_SIZE, nullptr, true));
        const hostsim::adminq_rings rings = {HOST_RING, HOST_CQ, RING_SIZE,
                                             qstates + 2 * AdminQ::QSTATE_SIZE};
        host_ = std::make_unique<hostsim::admin_queue>(
            hostsim::host_function(static_cast<uint16_t>(pf_->dev_resources.lif_base), true),
            rings, hostsim::run_loop(loop_, WAIT_LIMIT));
        ASSERT_TRUE(host_->rings_cleared());
        ASSERT_TRUE(lif0_->adminq->Init(HOST_RING, HOST_CQ, RING_SIZE, rings.qstate_addr, 0, 0, 0,
                                        0, true, false, false));
    }
    void TearDown() override
    {
        host_.reset();
        EthHostSim::TearDown();
    }

    lif_devapi_double api_;
    Eth *pf_ = nullptr;
    EthLif *lif0_ = nullptr;
    std::unique_ptr<hostsim::admin_queue> host_;
};

TEST_F(EthAdminQueue, ACommandForASiblingLifRunsOnTheSibling)
{
    // Run on LIF 0 itself it would be misaddressed (14); the sibling finds
    // the opcode unknown (2).
    auto comp = host_->run(command(UNKNOWN_LIF_OPCODE, 1));
    ASSERT_TRUE(comp.has_value());
    EXPECT_EQ(comp->status, VORTA_RC_EOPCODE);
    EXPECT_EQ(comp->ver, VORTA_COMP_LIF_MARK);
    EXPECT_EQ(log_.count("eth0: Proxying cmd UNKNOWN with lif_index 1"), 1u);

    // Its own commands stay with LIF 0.
    comp = host_->run(command(VORTA_CMD_NOP, 0));
    ASSERT_TRUE(comp.has_value());
    EXPECT_EQ(comp->status, VORTA_RC_SUCCESS);
    EXPECT_EQ(comp->ver, VORTA_COMP_LIF_MARK);
}

TEST_F(EthAdminQueue, AProxiedCommandForALifThatIsNotThereIsAnsweredAsAnError)
{
    const auto comp = host_->run(command(VORTA_CMD_NOP, 2));
    ASSERT_TRUE(comp.has_value());
    EXPECT_EQ(comp->status, VORTA_RC_ERROR);
    EXPECT_EQ(comp->ver, VORTA_COMP_LIF_MARK);
}

TEST_F(EthAdminQueue, ResetOnlyWarnsBeforeInitialisationAndThenForgetsTheHostsQueue)
{
    // Built with the device API present, the hardware LIF is created.
    EXPECT_EQ(lif0_->lif_pstate->state, uint32_t(LIF_STATE_CREATED));
    for (uint32_t state = LIF_STATE_CREATING; state <= LIF_STATE_INITING; state++) {
        lif0_->lif_pstate->state = state;
        EXPECT_EQ(lif0_->Reset(), VORTA_RC_SUCCESS);
        EXPECT_EQ(lif0_->lif_pstate->state, state);
        const std::string name = EthLif::lif_state_to_str(state);
        EXPECT_EQ(log_.count("eth0: " + name + " + RESET => " + name), 1u) << name;
        EXPECT_TRUE(host_->run(command(VORTA_CMD_NOP)).has_value()) << name;
    }

    // As LIF_INIT leaves it.
    lif0_->lif_pstate->state = LIF_STATE_INIT;
    lif0_->lif_pstate->admin_state = LIF_ADMIN_STATE_UP;
    EXPECT_EQ(lif0_->Reset(), VORTA_RC_SUCCESS);
    EXPECT_EQ(lif0_->lif_pstate->state, uint32_t(LIF_STATE_RESET));
    EXPECT_EQ(lif0_->lif_pstate->admin_state, uint32_t(LIF_ADMIN_STATE_DOWN));
    // The driver's queue is gone: nothing answers it any more.
    EXPECT_FALSE(host_->run(command(VORTA_CMD_NOP)).has_value());
}

}    // namespace
}    // namespace devemu_test
