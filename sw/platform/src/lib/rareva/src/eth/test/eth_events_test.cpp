// The device's events: the pipeline coming up by start mode, the uplink's
// link and transceiver events in the port status block the host reads,
// the heartbeat, the statistics copies and the resets of the function.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "edmaq/edmaq.hpp"
#include "eth_cmd_fixture.hpp"
#include "services/test/fw_update_double.hpp"
#include "hostmem/hostmem.hpp"
#include "rareva/devcmd_sync.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace devemu_test {
namespace {

// The host addresses lie far apart, so a copy meant for one block cannot land in another. Within
// the port information, the tests find the port status at 256, the MAC statistics at 576 and the
// PB statistics at 2048.
constexpr uint64_t HOST_PORT_INFO = 0x300000;
constexpr uint64_t HOST_LIF_INFO = 0x400000;
constexpr uint8_t UP = sdk::platform::PORT_OPER_STATUS_UP;
constexpr uint8_t DOWN = sdk::platform::PORT_OPER_STATUS_DOWN;

// Fields not set here, the transceiver's among them, are zero. The speed is the same in each
// event, so tests vary only port, state and FEC type.
sdk::platform::port_status_s
port_event (uint32_t port, uint8_t oper, uint8_t fec = sdk::platform::PORT_FEC_TYPE_NONE)
{
    sdk::platform::port_status_s st{};
    st.id = port;
    st.speed = 100000;
    st.status = oper;
    st.fec_type = fec;
    return st;
}

// These tests play the driver's part: they hand over host addresses, raise an event or a timer,
// then read host memory back to see what the device copied there.
class EthEventsTest : public EthCmdTest {
protected:
    void SetUp() override
    {
        EthCmdTest::SetUp();
        // Tests compare whole blocks and expect zero beyond them, so bytes left by an earlier test
        // must go first.
        ASSERT_EQ(hostmem::clear(), sdk::SDK_RET_OK);
    }

    // The driver hands over its port information block and initialises
    // LIF 0, whose copy queues carry the device's copies: LIF_INIT's status.
    uint8_t driver_init(Eth *dev)
    {
        // PORT_INIT is expected to succeed even on a device without an uplink; only the status of
        // LIF_INIT is handed back, for the caller to judge. ASSERT macros need a void function, so
        // EXPECT is used here.
        vorta_dev_cmd cmd = command(VORTA_CMD_PORT_INIT);
        put<uint64_t>(cmd, 8, HOST_PORT_INFO);
        EXPECT_EQ(run(dev, cmd), VORTA_RC_SUCCESS);
        cmd = command(VORTA_CMD_LIF_INIT);
        put<uint64_t>(cmd, 8, HOST_LIF_INFO);
        return run(dev, cmd);
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on and is reported as
    // failed.
    void port_init(Eth *dev) { ASSERT_EQ(driver_init(dev), VORTA_RC_SUCCESS); }
    // The copies of one kind logged since log_start to a host address.
    static size_t copies_to(const char *call, uint64_t host_addr)
    {
        char dst[40];
        // The space after the address ends the match: without it, a search for 0x300100 would also
        // count a copy to 0x3001000.
        snprintf(dst, sizeof(dst), "dst=0x%" PRIx64 " ", host_addr | hostmem::HOST_ADDR_TAG);
        size_t n = 0;
        for (const auto &c : callrecord::calls(call)) {
            n += c.args.find(dst) != std::string::npos;
        }
        return n;
    }
    // What the host holds at addr, as the device's LIF 0 copied it.
    static std::vector<uint8_t> host_bytes(Eth *dev, uint64_t addr, size_t size)
    {
        std::vector<uint8_t> out(size);
        // Host memory is looked up by address and LIF together, so a copy made through another
        // device's LIF would not be found here.
        EXPECT_EQ(hostmem::read(hostmem::tagged_addr(addr, uint16_t(dev->dev_resources.lif_base)),
                                out.data(), size),
                  sdk::SDK_RET_OK);
        return out;
    }
    static vorta_port_status host_port_status(Eth *dev)
    {
        vorta_port_status st;
        // The port status starts 256 bytes into the port information block. It is copied out of
        // the byte buffer, which need not be aligned for the struct.
        std::vector<uint8_t> b = host_bytes(dev, HOST_PORT_INFO + 256, sizeof(st));
        memcpy(&st, b.data(), sizeof(st));
        return st;
    }
    // One expiry of a device's timer, with the copies it queued completed.
    void fire(ev_timer *timer)
    {
        // Feeding the event makes the timer due at once, so no test waits for its interval. One
        // loop pass runs the callback, and the flush then completes the queued copies; without it
        // the host would still show the old bytes.
        ev_feed_event(loop_, timer, EV_TIMER);
        ev_run(loop_, EVRUN_NOWAIT);
        for (Eth *dev : devices()) {
            lif(dev).edmaq_async->flush();
        }
    }
    static void fill_card(uint64_t addr, size_t size, uint8_t byte)
    {
        std::vector<uint8_t> b(size, byte);
        ASSERT_EQ(sdk::lib::pal_mem_wr(addr, b.data(), size, 0), sdk::lib::PAL_RET_OK);
    }
};

TEST_F(EthEventsTest, LinkEventsCountLinkDownsAndReachTheHost)
{
    // The driver has to hand over its port block first, or the device has no host address to copy
    // the status to.
    port_init(pf_);
    // The count is a running total over the steps: 0 while up, 1 at the first down, still 1
    // through the repeated down and the next up, then 2.
    struct {
        uint8_t oper;
        uint8_t fec;
        uint16_t link_downs;
    } const steps[] = {
        {UP, sdk::platform::PORT_FEC_TYPE_RS, 0},
        {DOWN, sdk::platform::PORT_FEC_TYPE_RS, 1},
        {DOWN, sdk::platform::PORT_FEC_TYPE_RS, 1},    // down to down is no new link down
        {UP, sdk::platform::PORT_FEC_TYPE_FC, 1},
        {DOWN, sdk::platform::PORT_FEC_TYPE_FC, 2},
    };
    for (const auto &s : steps) {
        sdk::platform::port_status_s ev = port_event(1, s.oper, s.fec);
        port_->SignalLinkEvent(&ev);
        const vorta_port_status host = host_port_status(pf_);
        EXPECT_EQ(host.status, s.oper);
        EXPECT_EQ(uint16_t(host.link_down_count), s.link_downs);
        EXPECT_EQ(host.fec_type, s.fec);
        EXPECT_EQ(uint32_t(host.speed), 100000u);
        EXPECT_EQ(memcmp(&host, pf_->port_status, sizeof(host)), 0) << "the host copy is the block";
    }

    // The last step left the port down, so an UP for port 2 would be visible in the block if it
    // were applied.
    sdk::platform::port_status_s other = port_event(2, UP);
    port_->SignalLinkEvent(&other);
    EXPECT_EQ(pf_->PortStatusBlock()->status, DOWN) << "another port's event is ignored";
}

// A refresh through the device API reads a record whose FEC type is at byte
// 9, where the host's block keeps its link-down count.
TEST_F(EthEventsTest, PortRefreshKeepsTheHostLayout)
{
    port_init(pf_);
    // Up, down, up leaves a link-down count of 1, which the refreshes below must not disturb.
    for (uint8_t oper : {UP, DOWN, UP}) {
        sdk::platform::port_status_s ev = port_event(1, oper);
        pf_->LinkEventHandler(&ev);
    }
    // The API's record now differs from the block in its FEC type and first SPROM byte. Both must
    // arrive at their places in the host's layout, and the count must still be 1 afterwards.
    api_.ports[1].status = port_event(1, UP, sdk::platform::PORT_FEC_TYPE_RS);
    api_.ports[1].status.xcvr.sprom[0] = 0x11;
    for (uint8_t opcode : {VORTA_CMD_PORT_IDENTIFY, VORTA_CMD_PORT_GETATTR}) {
        ASSERT_EQ(run(pf_, command(opcode)), VORTA_RC_SUCCESS) << int(opcode);
        const vorta_port_status *block = pf_->PortStatusBlock();
        EXPECT_EQ(uint16_t(block->link_down_count), 1u) << int(opcode);
        EXPECT_EQ(block->fec_type, sdk::platform::PORT_FEC_TYPE_RS) << int(opcode);
        EXPECT_EQ(block->xcvr[4], 0x11) << int(opcode);
    }
}

TEST_F(EthEventsTest, TransceiverEventsFillTheTransceiverBytes)
{
    port_init(pf_);
    sdk::platform::port_status_s ev = port_event(1, UP);
    // The state goes to byte 0 of the transceiver bytes, the pid to bytes 2 and 3 with the low
    // byte first (0x34, 0x12), and the SPROM starts at byte 4, so its last byte, 255, is found at
    // 259.
    ev.xcvr.state = 3;
    ev.xcvr.pid = 0x1234;
    ev.xcvr.sprom[255] = 0x5A;
    port_->SignalXcvrEvent(&ev);
    const vorta_port_status host = host_port_status(pf_);
    EXPECT_EQ(host.status, UP);
    EXPECT_EQ(host.xcvr[0], 3);
    EXPECT_EQ(host.xcvr[2] | host.xcvr[3] << 8, 0x1234);
    EXPECT_EQ(host.xcvr[259], 0x5A);
    // A transceiver event updates the link status too, but it counts no link down.
    EXPECT_EQ(uint16_t(host.link_down_count), 0u);
}

TEST_F(EthEventsTest, EachKindKeepsOneSubscription)
{
    // Were a second subscription kept beside the first, two signals would advance the heartbeat by
    // four, and one link event would make two host copies.
    pf_->SubscribeEvents(rareva::EVENT_TYPE_HEARTBEAT);
    pf_->SubscribeEvents(rareva::EVENT_TYPE_PORT);
    DeviceManager::hb_signal();
    DeviceManager::hb_signal();
    EXPECT_EQ(devcmd_load(pf_->regs->fw_heartbeat), 2u);
    port_init(pf_);
    // The log starts after the driver's commands, so copies made while serving them are not
    // counted.
    callrecord::log_start();
    sdk::platform::port_status_s ev = port_event(1, UP);
    port_->SignalLinkEvent(&ev);
    EXPECT_EQ(copies_to("edma_q_copy", HOST_PORT_INFO + 256), 1u) << "one host copy per link event";

    pf_->UnsubscribeEvents(rareva::EVENT_TYPE_HEARTBEAT);
    DeviceManager::hb_signal();
    // One unsubscribe is enough to silence the device: the counter stays at 2 after a third
    // signal.
    EXPECT_EQ(devcmd_load(pf_->regs->fw_heartbeat), 2u);
    pf_->SubscribeEvents(rareva::EVENT_TYPE_LIF);
    EXPECT_EQ(log_.count("eth0: Unknown event type 4"), 1u) << "LIF events are the LIFs' own";
}

TEST_F(EthEventsTest, PcieResetsByType)
{
    fw_update_double fw;
    dm_->fw_update = &fw;
    struct {
        uint32_t type;
        const char *log;
        bool resets;
    } const cases[] = {
        {1, "eth0: received BUS Reset", true},
        {2, "eth0: received FLR Reset", true},
        {3, "eth0: received VF Reset", true},
        {4, "eth0: received invalid reset type 4", false},
    };
    for (const auto &c : cases) {
        fw.calls.clear();
        // Opcode, data byte and OS type are made non-zero anew for each row, as the previous reset
        // cleared them. Otherwise the invalid type would seem to have reset the function.
        pf_->devcmd->cmd.opcode = VORTA_CMD_LIF_INIT;
        pf_->devcmd->data[7] = 0x33;
        pf_->dev_pstate->os_type = 2;
        const uint8_t fw_status = devcmd_load(pf_->regs->fw_status);

        pf_->PcieResetEventHandler(c.type);
        EXPECT_EQ(log_.count(c.log), 1u) << c.type;
        EXPECT_EQ(pf_->devcmd->cmd.opcode == 0 && pf_->devcmd->data[7] == 0, c.resets) << c.type;
        EXPECT_EQ(pf_->dev_pstate->os_type == 0, c.resets) << "the driver's identity, " << c.type;
        // A valid reset makes exactly one call to the update service, and an invalid type makes
        // none; the calls are cleared at the start of each row.
        EXPECT_EQ(fw.calls, c.resets ? std::vector<std::string>{"eth0 control 7"}
                                     : std::vector<std::string>{})
            << "a cut download is cleaned up, " << c.type;
        // A function reset says nothing about the card's firmware, so its status has to survive
        // all four types.
        EXPECT_EQ(devcmd_load(pf_->regs->fw_status), fw_status) << c.type;
    }
    // The double is local to this test, so the manager must let go of it before it is destroyed.
    dm_->fw_update = nullptr;
}

TEST_F(EthEventsTest, PortStatisticsAtTenHertz)
{
    // The repeat is in seconds: 0.1 between expiries makes ten a second.
    EXPECT_DOUBLE_EQ(pf_->stats_timer.repeat, 0.1);
    ASSERT_NE(pf_->port_mac_stats_addr, 0u);
    ASSERT_NE(pf_->port_pb_stats_addr, 0u);
    EXPECT_EQ(pf_->port_mac_stats_addr, dm_->pd_client->mp_->start_addr("port_stats"))
        << "front-panel port 1 is the first slot";
    port_init(pf_);
    // The two sources get different fill bytes, so a copy from the wrong one, or to the wrong
    // offset, shows up in the comparison.
    fill_card(pf_->port_mac_stats_addr, VORTA_PORT_MAC_STATS_SIZE, 0xA1);
    fill_card(pf_->port_pb_stats_addr, VORTA_PORT_PB_STATS_SIZE, 0xB2);

    fire(&pf_->stats_timer);
    EXPECT_EQ(host_bytes(pf_, HOST_PORT_INFO + 576, VORTA_PORT_MAC_STATS_SIZE),
              std::vector<uint8_t>(VORTA_PORT_MAC_STATS_SIZE, 0xA1));
    EXPECT_EQ(host_bytes(pf_, HOST_PORT_INFO + 2048, VORTA_PORT_PB_STATS_SIZE),
              std::vector<uint8_t>(VORTA_PORT_PB_STATS_SIZE, 0xB2));
    EXPECT_EQ(host_bytes(pf_, HOST_PORT_INFO + 576 + VORTA_PORT_MAC_STATS_SIZE, 1)[0], 0)
        << "nothing past the MAC statistics";
}

TEST_F(EthEventsTest, VfStatisticsAtTwoHertz)
{
    // Half a second between expiries makes two copies a second.
    EXPECT_DOUBLE_EQ(pf_->vf_stats_timer.repeat, 0.5);
    port_init(pf_);
    Eth *vf = eth("eth0_vf_2");
    // The statistics are written at the VF's own LIF, but the host address comes from a command
    // run on the PF, and it is the PF's timer that makes the copy.
    fill_card(vf->GetLifStatsAddr(), ETHLIF_STATS_SIZE, 0xC3);
    vorta_dev_cmd set = command(VORTA_CMD_VF_SETATTR, 7);
    put<uint16_t>(set, 2, 2);
    put<uint64_t>(set, 4, 0x500000);
    ASSERT_EQ(run(pf_, set), VORTA_RC_SUCCESS);

    fire(&pf_->vf_stats_timer);
    EXPECT_EQ(host_bytes(pf_, 0x500000, ETHLIF_STATS_SIZE),
              std::vector<uint8_t>(ETHLIF_STATS_SIZE, 0xC3))
        << "through the PF's LIF 0, tagged as the host device's";
}

// The device here has no uplink port, so there are no card addresses to read port statistics from,
// and they stay 0.
class EthNoUplinkTest : public EthEventsTest {
protected:
    std::string profile_extra() override { return ""; }
};

TEST_F(EthNoUplinkTest, NeverCopiesPortStatistics)
{
    EXPECT_EQ(pf_->port_mac_stats_addr, 0u);
    EXPECT_EQ(pf_->port_pb_stats_addr, 0u);
    // The error is that of LIF_INIT. PORT_INIT still succeeds, so the host's address is known, and
    // it is the missing source that keeps the timer from copying.
    EXPECT_EQ(driver_init(pf_), VORTA_RC_ERROR) << "no port to read";
    callrecord::log_start();
    fire(&pf_->stats_timer);
    // The timer's copies go through the asynchronous queue, unlike the link events' above, so it
    // is that call's log which is searched, at both statistics offsets.
    EXPECT_EQ(copies_to("edma_q_copy_async", HOST_PORT_INFO + 576), 0u);
    EXPECT_EQ(copies_to("edma_q_copy_async", HOST_PORT_INFO + 2048), 0u);
}

// Devices built before the pipeline is up, as the device manager builds
// them from the profile.
class EthHalEventTest : public EthTest {
protected:
    void SetUp() override
    {
        EthTest::SetUp();
        load_host(host_pf("eth0", 2, 1));
        // The start mode must come from the test alone, so a setting left in the environment or in
        // the mode file is removed first.
        unsetenv("QDX_UPG_INIT_MODE");
        std::filesystem::remove(sdk::card_path("/.upgrade_init_mode"));
    }
    void TearDown() override
    {
        std::filesystem::remove(sdk::card_path("/.upgrade_init_mode"));
        EthTest::TearDown();
    }
    cmd_devapi_double api_;
};

TEST_F(EthHalEventTest, HalUpCreatesTheLifsAndAdvancesTheGenerationByMode)
{
    // The rows build on each other: the generation starts at 0, graceful takes it to 1 and
    // recovery to 2, while hitless and none leave it at 2. Their order therefore matters. The
    // newline after graceful checks that a mode is read with or without one.
    struct {
        const char *mode_file;    // null: none
        uint8_t generation;       // after the event
    } const cases[] = {
        {nullptr, 0}, {"graceful\n", 1}, {"recovery", 2}, {"hitless", 2}, {"none", 2},
    };
    Eth *pf = eth("eth0");
    EXPECT_EQ(devcmd_load(pf->regs->fw_status), 0u) << "no pipeline yet";
    EXPECT_EQ(pf->GetLifByIndex(0)->lif_pstate->state, LIF_STATE_CREATING);
    for (const auto &c : cases) {
        // Only the first row runs without a file; the later ones overwrite the mode of the row
        // before.
        if (c.mode_file != nullptr) {
            write_file(sdk::card_path("/.upgrade_init_mode"), c.mode_file);
        }
        api_.calls.clear();
        // The client has to be set before the signal, because the devices create their LIFs
        // through it while the signal is being handled.
        dm_->SetHalClient(&api_);
        DeviceManager::hal_signal(true);
        const uint8_t status = devcmd_load(pf->regs->fw_status);
        EXPECT_TRUE(vorta_fw_status_running(status)) << c.mode_file;
        EXPECT_EQ(vorta_fw_status_generation(status), c.generation) << c.mode_file;
        // Each signal creates all the LIFs again, two for the PF and one for the VF; the calls are
        // cleared per row, so the count is 3 each time.
        EXPECT_EQ(api_.count("lif_create"), 3u) << "the PF's two LIFs and the VF's";
        EXPECT_EQ(pf->GetLifByIndex(1)->lif_pstate->state, LIF_STATE_CREATED);
    }

    DeviceManager::hal_signal(false);
    EXPECT_FALSE(vorta_fw_status_running(devcmd_load(pf->regs->fw_status)));
    api_.calls.clear();
    pf->GetLifByIndex(0)->Create();
    EXPECT_EQ(api_.count("lif_create"), 0u) << "the device API is gone with the pipeline";
}

TEST_F(EthHalEventTest, DeviceCreateReadsTheModeFileBelowTheCardRoot)
{
    // The mode file has to be there before DeviceCreate() runs, since the log line expected below
    // depends on the mode read from it.
    write_file(sdk::card_path("/.upgrade_init_mode"), "hitless");
    dm_->DeviceCreate(false);
    EXPECT_EQ(log_.count("Skipping mdev creation for hitless/recovery mode"), 1u);
}

TEST_F(EthHalEventTest, DeletedDevicesHearNoMore)
{
    // The signals are static and outlive the devices, so a slot left connected would call into a
    // deleted device. Both are raised after the deletion, and no slot may remain.
    dm_->DeleteDevices();
    DeviceManager::hal_signal(true);
    DeviceManager::hb_signal();
    EXPECT_EQ(DeviceManager::hal_signal.num_slots(), 0u);
    EXPECT_EQ(DeviceManager::hb_signal.num_slots(), 0u);
}

}    // namespace
}    // namespace devemu_test
