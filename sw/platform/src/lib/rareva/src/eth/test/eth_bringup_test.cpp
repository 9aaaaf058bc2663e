// A driver's bring-up of the host PF over its command page, run by the
// host-driver simulator: identify, port and LIF initialisation, LIF
// attributes, LIF reset and the device's init and reset; then what the
// device record, the LIF record, the timers, the driver status broadcast
// and the host port block hold.
#include <array>
#include <string>
#include <vector>

#include "eth_cmd_fixture.hpp"
#include "hostsim/devcmd_client.hpp"
#include "hostsim/host_function.hpp"
#include "hostsim/local_page.hpp"
#include "ipc/ipc.hpp"

namespace devemu_test {
namespace {

// Plays a driver against one emulated PF. The fixture's send() runs each command through the
// simulated command page while the event loop turns, keeps the page's data area in answer_ and
// hands back the completion. The one test goes through the commands in a driver's order and checks
// the persistent records, timers and host memory between steps, so each step relies on the state
// left by the ones before it. Status broadcasts come in over IPC on the same loop, gather in
// statuses_ and are examined last.
constexpr uint64_t HOST_PORT_INFO = 0x200000;
constexpr uint64_t HOST_LIF_INFO = 0x300000;
constexpr uint32_t IPC_CLIENT = 77;

class EthBringupTest : public EthCmdTest {
protected:
    void SetUp() override
    {
        // The run directory is put in the environment before IPC starts, and the subscription
        // needs a started client, so these steps keep their order.
        EthCmdTest::SetUp();
        setenv("ZOVIPC_RUN_DIR", dir_.path().c_str(), 1);
        ASSERT_EQ(sdk::ipc::ipc_init_ev(IPC_CLIENT, loop_), sdk::SDK_RET_OK);
        ASSERT_EQ(sdk::ipc::subscribe(24, on_status, this), sdk::SDK_RET_OK);
    }
    void TearDown() override
    {
        // IPC works on the fixture's loop, so it ends before the base class takes its own state
        // down.
        sdk::ipc::ipc_exit();
        unsetenv("ZOVIPC_RUN_DIR");
        EthCmdTest::TearDown();
    }
    // The ctx pointer is the fixture given to subscribe(). The payload is copied, so the checks at
    // the end of the test do not depend on the message.
    static void on_status(sdk::ipc::ipc_msg_ptr msg, const void *ctx)
    {
        auto *self = static_cast<EthBringupTest *>(const_cast<void *>(ctx));
        auto *bytes = static_cast<const uint8_t *>(msg->data());
        self->statuses_.emplace_back(bytes, bytes + msg->length());
    }

    // A new client is made for each command and answer_ is overwritten each time, so a test must
    // check the data area before it sends the next command.
    hostsim::devcmd_answer send(const vorta_dev_cmd &cmd, std::span<const uint8_t> req = {})
    {
        hostsim::devcmd_client driver(hostsim::page_of(*pf_), hostsim::run_loop(loop_));
        hostsim::devcmd_answer a = driver.run(cmd, req);
        driver.read_data(answer_);
        return a;
    }
    uint8_t status(const vorta_dev_cmd &cmd, std::span<const uint8_t> req = {})
    {
        hostsim::devcmd_answer a = send(cmd, req);
        EXPECT_TRUE(a.done);
        return a.comp.status;
    }

    std::vector<std::vector<uint8_t>> statuses_;
    std::array<uint8_t, VORTA_DEV_CMD_DATA_SIZE> answer_{};
};

TEST_F(EthBringupTest, DriverBringUpOverThePage)
{
    // IDENTIFY with strings that fill their fields.
    std::vector<uint8_t> drv(204, 'x');
    // Offset 0 becomes os_type. The strings fill bytes 8 to 135, 140 to 171 and 172 to 203; the
    // first two are sent with no NUL at all.
    put_le<uint32_t>(drv, 0, 1);
    put_le<uint32_t>(drv, 136, 6);
    drv[172] = 'v';
    drv[173] = '1';
    drv[174] = 0;
    hostsim::devcmd_answer id = send(command(VORTA_CMD_IDENTIFY), drv);
    ASSERT_EQ(id.comp.status, VORTA_RC_SUCCESS);
    EXPECT_EQ(id.comp.ver, 1);
    EXPECT_EQ(get<uint32_t>(answer_.data(), 8), 2u) << "nlifs";
    const ethdev_pstate_v1_s &ps = *pf_->dev_pstate;
    EXPECT_EQ(ps.os_type, 1u);
    EXPECT_EQ(std::string(ps.os_dist_str), std::string(127, 'x')) << "NUL forced at 135";
    EXPECT_EQ(std::string(ps.kernel_ver_str), std::string(31, 'x')) << "NUL forced at 171";
    EXPECT_EQ(std::string(ps.driver_ver_str), "v1");

    ASSERT_EQ(status(command(VORTA_CMD_LIF_IDENTIFY)), VORTA_RC_SUCCESS);
    EXPECT_EQ(get<uint32_t>(answer_.data(), 16), 27u) << "host PF multicast filters";

    std::vector<uint8_t> port_cfg(256, 0);
    put_le<uint32_t>(port_cfg, 0, 100000);
    put_le<uint32_t>(port_cfg, 4, 9216);
    port_cfg[8] = 1;
    vorta_dev_cmd port_init = command(VORTA_CMD_PORT_INIT);
    put<uint64_t>(port_init, 8, HOST_PORT_INFO);
    ASSERT_EQ(status(port_init, port_cfg), VORTA_RC_SUCCESS);
    // The configuration takes the first 256 bytes, the status follows at 0x200100 and the
    // statistics start at 0x200800.
    EXPECT_EQ(ps.host_port_status_addr, HOST_PORT_INFO + 256);
    EXPECT_EQ(ps.host_port_pb_stats_addr, HOST_PORT_INFO + 2048);

    vorta_dev_cmd lif_init = command(VORTA_CMD_LIF_INIT);
    put<uint64_t>(lif_init, 8, HOST_LIF_INFO);
    ASSERT_EQ(status(lif_init), VORTA_RC_SUCCESS);
    EthLif &l = lif(pf_);
    // Initialised, and its link evaluated at once: the uplink is not up.
    EXPECT_EQ(l.lif_pstate->state, LIF_STATE_DOWN);
    EXPECT_EQ(l.lif_pstate->host_lif_stats_addr, HOST_LIF_INFO + 320);
    EXPECT_TRUE(ev_is_active(&l.stats_timer));
    EXPECT_TRUE(ev_is_active(&pf_->stats_timer)) << "LIF 0 starts the port statistics";
    ASSERT_EQ(ps.active_lif_set_count, 1);
    EXPECT_EQ(ps.active_lif_set[0], pf_->dev_resources.lif_base);

    // The host port block holds the configuration and the status.
    hostsim::host_function host(uint16_t(pf_->dev_resources.lif_base), true);
    std::array<uint8_t, 320> copy{};
    ASSERT_TRUE(host.read(HOST_PORT_INFO, std::span(copy).first(256)));
    EXPECT_EQ(get<uint32_t>(copy.data(), 4), 9216u);
    ASSERT_TRUE(host.read(HOST_PORT_INFO + 256, copy));
    EXPECT_EQ(0, memcmp(copy.data(), pf_->port_status, copy.size()));

    vorta_dev_cmd features = command(VORTA_CMD_LIF_SETATTR, 4);
    // Every bit is asked for; the answer keeps bits 0 to 9 and 17 to 19, which make 0xE03FF, and
    // the LIF record must hold the same set.
    put<uint64_t>(features, 4, ~0ull);
    hostsim::devcmd_answer f = send(features);
    EXPECT_EQ(f.comp.status, VORTA_RC_SUCCESS);
    EXPECT_EQ(get<uint64_t>(&f.comp, 4), 0xE03FFu);
    vorta_dev_cmd mtu = command(VORTA_CMD_LIF_SETATTR, 2);
    put<uint32_t>(mtu, 4, 9000);
    EXPECT_EQ(status(mtu), VORTA_RC_SUCCESS);
    vorta_dev_cmd name = command(VORTA_CMD_LIF_SETATTR, 1);
    // The 27 bytes are 26 characters and the NUL; the record keeps the first 15 characters.
    memcpy(name.data, "ens1f0np0-with-a-long-name", 27);
    EXPECT_EQ(status(name), VORTA_RC_SUCCESS);
    EXPECT_EQ(l.lif_pstate->features, 0xE03FFu);
    EXPECT_EQ(l.lif_pstate->mtu, 9000u);
    EXPECT_STREQ(l.lif_pstate->name, "ens1f0np0-with-");
    EXPECT_EQ(api_.count("lif_upd_name"), 1u);

    EXPECT_EQ(status(command(VORTA_CMD_LIF_RESET)), VORTA_RC_SUCCESS);
    EXPECT_EQ(l.lif_pstate->state, LIF_STATE_RESET);
    EXPECT_FALSE(ev_is_active(&pf_->stats_timer));
    EXPECT_EQ(ps.active_lif_set_count, 0);

    EXPECT_EQ(status(command(VORTA_CMD_INIT)), VORTA_RC_SUCCESS);
    EXPECT_EQ(status(command(VORTA_CMD_RESET)), VORTA_RC_SUCCESS);
    EXPECT_EQ(ps.os_type, 0u) << "the driver identity is cleared";
    EXPECT_EQ(ps.driver_ver_str[0], 0);

    // Up to ten turns that do not block: a broadcast that never comes fails the size check instead
    // of hanging the test.
    for (int i = 0; i < 10 && statuses_.size() < 2; i++) {
        ev_run(loop_, EVRUN_NOWAIT);
    }
    ASSERT_EQ(statuses_.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        ASSERT_EQ(statuses_[i].size(), 292u);
        EXPECT_EQ(get<uint32_t>(statuses_[i].data(), 0), 24u);
        EXPECT_EQ(get<uint32_t>(statuses_[i].data(), 4), i) << "up, then down";
        EXPECT_STREQ(reinterpret_cast<const char *>(statuses_[i].data() + 8), "eth0");
    }
    EXPECT_STREQ(reinterpret_cast<const char *>(statuses_[0].data() + 24), "v1");
    EXPECT_EQ(statuses_[1][24], 0);
}

}    // namespace
}    // namespace devemu_test
