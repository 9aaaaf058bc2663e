// The device's own commands run on its handler: identify, LIF identity,
// ports, LIF init and reset, VF attributes, QoS, firmware download bounds
// and the pass-through message; the host addresses a driver hands over.
#include <gtest/gtest.h>

#include "eth/eth_active_lifs.hpp"
#include "eth_cmd_fixture.hpp"
#include "services/test/fw_update_double.hpp"

namespace devemu_test {
namespace {

using EthDevCmdTest = EthCmdTest;

TEST_F(EthDevCmdTest, IdentifyRefusedWhileQuiescingLeavesTheDataArea)
{
    // A fill pattern other than zero makes any write to the data area visible, even one that only
    // clears it.
    memset(data_, 0x5A, sizeof(data_));
    pf_->upgrade_quiesced = true;
    EXPECT_EQ(run(pf_, command(VORTA_CMD_IDENTIFY)), VORTA_RC_ERROR);
    for (uint8_t b : data_) {
        ASSERT_EQ(b, 0x5A);
    }
    EXPECT_EQ(pf_->dev_pstate->os_type, 0u);
}

TEST_F(EthDevCmdTest, LifIdentityByDeviceType)
{
    // The encapsulation header is taken off the largest frame, except for the management types:
    // 9212 - 22 = 9190 for the host, 9396 - 22 = 9374 for the CPU and 9000 - 22 = 8978 with an MTU
    // from the profile.
    api_.encap_hdr_len = 22;
    struct {
        const char *what;
        EthDevType_s type;
        uint8_t vf;
        uint32_t mtu;
        uint32_t mcast, min_frame, max_frame;
        uint16_t tx_sg_elems;    // as Q_IDENTIFY offers the default transmit queue
    } const cases[] = {
        {"host PF", ETH_HOST, 0, 0, 27, 64, 9212 - 22, 15},
        {"host VF", ETH_HOST, 1, 0, 32, 64, 9212 - 22, 15},
        {"host management", ETH_HOST_MGMT, 0, 0, 32, 1500, 1500, 15},
        {"internal management", ETH_MNIC_INTERNAL_MGMT, 0, 0, 32, 1500, 1500, 8},
        {"cpu", ETH_MNIC_CPU, 0, 0, 32, 64, 9396 - 22, 15},
        {"profile mtu", ETH_HOST, 0, 9000, 27, 64, 9000 - 22, 15},
    };
    // The cases edit one device's specification in place, so each sets the type, the VF flag and
    // the MTU, and none inherits a value from the case before.
    for (const auto &c : cases) {
        pf_->spec->eth_type = c.type;
        pf_->spec->vf = c.vf;
        pf_->spec->mtu = c.mtu;
        vorta_dev_cmd_comp comp{};
        ASSERT_EQ(run(pf_, command(VORTA_CMD_LIF_IDENTIFY), &comp), VORTA_RC_SUCCESS) << c.what;
        EXPECT_EQ(comp.ver, 1);
        EXPECT_EQ(get<uint64_t>(data_, 0), 1u) << c.what;
        EXPECT_EQ(get<uint32_t>(data_, 16), c.mcast) << c.what;
        EXPECT_EQ(get<uint32_t>(data_, 22), c.min_frame) << c.what;
        EXPECT_EQ(get<uint32_t>(data_, 26), c.max_frame) << c.what;
        EXPECT_EQ(get<uint16_t>(data_, 30), c.tx_sg_elems) << c.what;
        EXPECT_EQ(get<uint32_t>(data_, 184), 4u) << "receive queues";
        EXPECT_EQ(data_[392], 0) << "no RDMA block";
    }
}

TEST_F(EthDevCmdTest, LifIdentityRdmaBlock)
{
    eth_devspec &s = *pf_->spec;
    s.enable_rdma = 1;
    s.rdma_pte_count = 0x1000;
    s.rdma_key_count = 0x200;
    s.rdma_ah_count = 0x30;
    // The answer has one byte for this count, so 0x108 arrives as its low byte, 0x08, the last
    // value of the tail checked below.
    s.rdma_num_dcqcn_profiles = 0x108;
    s.rdma_adminq_count = 2;
    s.rdma_sq_count = 3;
    s.rdma_rq_count = 4;
    s.rdma_cq_count = 5;
    s.rdma_eq_count = 6;
    ASSERT_EQ(run(pf_, command(VORTA_CMD_LIF_IDENTIFY)), VORTA_RC_SUCCESS);
    EXPECT_EQ(get<uint64_t>(data_, 0), 3u);
    const uint8_t head[] = {1, 11, 17, 0};
    EXPECT_EQ(0, memcmp(data_ + 392, head, sizeof(head)));
    EXPECT_EQ(get<uint32_t>(data_, 396), 0x1000u);
    EXPECT_EQ(get<uint32_t>(data_, 400), 0x200u);
    EXPECT_EQ(get<uint32_t>(data_, 404), 0x30u);
    const uint8_t tail[] = {11, 6, 3, 6, 5, 0x08};
    EXPECT_EQ(0, memcmp(data_ + 408, tail, sizeof(tail)));
    const uint32_t counts[] = {2, 3, 4, 5, 6};
    // Five records of 12 bytes start at 424, with the type at 0, the count at 4 and the base at 8.
    // For q = 2 the record is at 448, with type 4 and count 4.
    for (uint32_t q = 0; q < 5; q++) {
        const uint8_t *rec = data_ + 424 + 12 * q;
        EXPECT_EQ(rec[0], q + 2);
        EXPECT_EQ(get<uint32_t>(rec, 4), counts[q]);
        EXPECT_EQ(get<uint32_t>(rec, 8), q == 0 ? 1u : 0u) << "first admin queue";
    }
}

TEST_F(EthDevCmdTest, PortIdentifyAndAttributes)
{
    ASSERT_EQ(run(pf_, command(VORTA_CMD_PORT_IDENTIFY)), VORTA_RC_SUCCESS);
    EXPECT_EQ(data_[1], ETH_HOST);
    // The port's own MTU is four bytes larger than the one the driver sees, so 9216 in the answer
    // goes with 9212 in the port block.
    EXPECT_EQ(get<uint32_t>(data_, 128 + 4), 9216u) << "the answer keeps the port's MTU";
    EXPECT_EQ(get<uint32_t>(pf_->port_config, 4), 9212u) << "the block holds the driver's";

    struct {
        uint8_t attr;
        uint8_t status;
        uint32_t value;
    } const cases[] = {
        {1, VORTA_RC_SUCCESS, 100000}, {2, VORTA_RC_SUCCESS, 9212},
        {6, VORTA_RC_SUCCESS, 2},      {7, VORTA_RC_ERROR, 0},
    };
    for (const auto &c : cases) {
        vorta_dev_cmd cmd = command(VORTA_CMD_PORT_GETATTR);
        put<uint8_t>(cmd, 2, c.attr);
        vorta_dev_cmd_comp comp{};
        EXPECT_EQ(run(pf_, cmd, &comp), c.status) << int(c.attr);
        if (c.status == VORTA_RC_SUCCESS) {
            // Attribute 6 is answered in a single byte, the others in a 32-bit word that starts at
            // the same place; reading the word for 6 would take in bytes beyond its value.
            uint32_t got = c.attr == 6 ? comp.data[2] : get<uint32_t>(&comp, 4);
            EXPECT_EQ(got, c.value) << int(c.attr);
        }
    }
}

TEST_F(EthDevCmdTest, PortSetAttr)
{
    vorta_dev_cmd mtu = command(VORTA_CMD_PORT_SETATTR);
    put<uint8_t>(mtu, 2, 2);
    put<uint32_t>(mtu, 4, 1500);
    EXPECT_EQ(run(pf_, mtu), VORTA_RC_SUCCESS);
    // Setting adds the four bytes that reading takes off: 1500 from the driver becomes 1504 on the
    // port.
    EXPECT_EQ(api_.ports[1].config.mtu, 1504u);

    // A global pause type the QoS classes did not take is a failure.
    vorta_dev_cmd pause = command(VORTA_CMD_PORT_SETATTR);
    put<uint8_t>(pause, 2, 5);
    put<uint8_t>(pause, 4, 2);
    api_.fail_next("qos_class_set_global_pause_type", sdk::SDK_RET_ERR);
    EXPECT_EQ(run(pf_, pause), VORTA_RC_ERROR);
    EXPECT_EQ(log_.count("eth0: failed to set global_pause_type to 2 ret " +
                         std::to_string(int(sdk::SDK_RET_ERR))),
              1u);

    // A network-managed card keeps its port.
    dm_->host_managed = false;
    // The first part of the test has already configured the port, so the record is cleared to make
    // the zero count below speak for this command alone. The driver still gets success.
    api_.calls.clear();
    EXPECT_EQ(run(pf_, mtu), VORTA_RC_SUCCESS);
    EXPECT_EQ(api_.count("port_set_config"), 0u);
}

// Host addresses with any of bits 52 to 63 set are tagged and copied to:
// each is refused before anything changes.
TEST_F(EthDevCmdTest, HostAddressesBeyond52BitsAreRefused)
{
    // The lowest address that is refused, with bit 52 alone set.
    constexpr uint64_t bad = 1ull << 52;
    vorta_dev_cmd port_init = command(VORTA_CMD_PORT_INIT);
    put<uint64_t>(port_init, 8, bad);
    EXPECT_EQ(run(pf_, port_init), VORTA_RC_EINVAL);
    EXPECT_EQ(pf_->dev_pstate->host_port_info_addr, 0u);
    EXPECT_EQ(api_.count("port_set_config"), 0u);
    // One page below the limit is accepted: the addresses derived from it, at + 256 and + 2048,
    // stay within 52 bits as well.
    put<uint64_t>(port_init, 8, bad - 0x1000);
    EXPECT_EQ(run(pf_, port_init), VORTA_RC_SUCCESS);

    vorta_dev_cmd lif_init = command(VORTA_CMD_LIF_INIT);
    put<uint64_t>(lif_init, 8, 1ull << 63);
    EXPECT_EQ(run(pf_, lif_init), VORTA_RC_EINVAL);
    EXPECT_EQ(lif(pf_).lif_pstate->state, LIF_STATE_CREATED);
    EXPECT_EQ(api_.count("lif_init"), 0u);

    vorta_dev_cmd stats = command(VORTA_CMD_VF_SETATTR, 7);
    put<uint16_t>(stats, 2, 1);
    put<uint64_t>(stats, 4, bad | 0x100);
    EXPECT_EQ(run(pf_, stats), VORTA_RC_EINVAL);
    EXPECT_TRUE(pf_->vf_stats_map.empty());
}

TEST_F(EthDevCmdTest, LifInitStatesAndRepeats)
{
    EthLif &l = lif(pf_, 1);
    const uint32_t created = l.lif_pstate->state;
    // A LIF still being created answers that the driver should try again. The state is forced here
    // and put back, so that the real initialisation below can run.
    l.lif_pstate->state = LIF_STATE_CREATING;
    EXPECT_EQ(run(pf_, command(VORTA_CMD_LIF_INIT, 0, 1)), VORTA_RC_EAGAIN);
    l.lif_pstate->state = created;

    vorta_dev_cmd init = command(VORTA_CMD_LIF_INIT, 0, 1);
    put<uint64_t>(init, 8, 0x400000);
    ASSERT_EQ(run(pf_, init), VORTA_RC_SUCCESS);
    // A second initialisation without a reset in between is refused as busy, and the addresses
    // from the first one stay.
    EXPECT_EQ(run(pf_, init), VORTA_RC_EBUSY);
    EXPECT_EQ(l.lif_pstate->host_lif_status_addr, 0x400000u + 256);
    EXPECT_EQ(l.cosB, 3) << "the transmit class of service of the device's group";
    EXPECT_EQ(pf_->dev_pstate->active_lif_set_count, 1);

    // After a reset the hardware LIF is kept, and an address of 0 keeps
    // the earlier ones.
    ASSERT_EQ(run(pf_, command(VORTA_CMD_LIF_RESET, 0, 1)), VORTA_RC_SUCCESS);
    ASSERT_EQ(run(pf_, command(VORTA_CMD_LIF_INIT, 0, 1)), VORTA_RC_SUCCESS);
    // One hardware call for two successful initialisations shows that the second one reused the
    // LIF.
    EXPECT_EQ(api_.count("lif_init"), 1u);
    EXPECT_EQ(l.lif_pstate->host_lif_config_addr, 0x400000u);
    EXPECT_EQ(pf_->dev_pstate->active_lif_set_count, 1);

    // The PF has LIFs 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(run(pf_, command(VORTA_CMD_LIF_INIT, 0, 2)), VORTA_RC_ERROR) << "bad index";
}

TEST_F(EthDevCmdTest, RdmaDeviceInitialisesLifZero)
{
    pf_->spec->enable_rdma = 1;
    vorta_dev_cmd_comp comp{};
    // The marker lies where the completion reports the LIF index, so reading 0 there proves that
    // the handler wrote it. The requested index 3 does not exist on this PF; with RDMA enabled LIF
    // 0 is taken whatever was asked, and LIF 1 stays untouched.
    comp.data[0] = 0xAA;
    ASSERT_EQ(run(pf_, command(VORTA_CMD_LIF_INIT, 0, 3), &comp), VORTA_RC_SUCCESS);
    EXPECT_EQ(get<uint16_t>(&comp, 2), 0u);
    // Initialised, its link evaluated at once against an uplink not up.
    EXPECT_EQ(lif(pf_, 0).lif_pstate->state, LIF_STATE_DOWN);
    EXPECT_EQ(lif(pf_, 1).lif_pstate->state, LIF_STATE_CREATED);
}

TEST_F(EthDevCmdTest, PeerToPeerLifWithoutPeerIsRefused)
{
    // The device has no peer in its profile, so the command must fail before the hardware LIF is
    // initialised.
    pf_->spec->eth_type = ETH_MNIC_P2P;
    EXPECT_EQ(run(pf_, command(VORTA_CMD_LIF_INIT)), VORTA_RC_ERROR);
    EXPECT_EQ(log_.count("eth0: peer lif not found"), 1u);
    EXPECT_EQ(api_.count("lif_init"), 0u);
}

TEST_F(EthDevCmdTest, ActiveLifListHoldsEachIdOnce)
{
    ethdev_pstate_v1_s ps{};
    EXPECT_TRUE(active_lif_add(&ps, 70));
    // Adding an id that is already listed reports success without a second entry. Removing 70 then
    // leaves 71 in the first slot, so the list has no gaps.
    EXPECT_TRUE(active_lif_add(&ps, 70));
    EXPECT_TRUE(active_lif_add(&ps, 71));
    EXPECT_EQ(ps.active_lif_set_count, 2);
    active_lif_remove(&ps, 70);
    EXPECT_EQ(ps.active_lif_set_count, 1);
    EXPECT_EQ(ps.active_lif_set[0], 71);
    // Ids from 1000 upwards differ from the 71 still listed, so each one takes a new slot until
    // the list is full. A further id is then refused and the count stays at its limit.
    for (uint16_t id = 0; ps.active_lif_set_count < ETH_PSTATE_MAX_ACTIVE_LIFS; id++) {
        ASSERT_TRUE(active_lif_add(&ps, uint16_t(1000 + id)));
    }
    EXPECT_FALSE(active_lif_add(&ps, 9));
    EXPECT_EQ(ps.active_lif_set_count, ETH_PSTATE_MAX_ACTIVE_LIFS);
}

TEST_F(EthDevCmdTest, VfAttributes)
{
    // A VLAN of 0 is accepted and any real one, like spoof checking, is answered as unsupported.
    // Index 9 is past the four VFs.
    struct {
        const char *what;
        uint8_t attr;
        uint16_t vf;
        uint64_t value;
        uint8_t status;
    } const cases[] = {
        {"vlan 0", 5, 1, 0, VORTA_RC_SUCCESS},
        {"vlan 5", 5, 1, 5, VORTA_RC_ENOSUPP},
        {"spoof check", 1, 1, 1, VORTA_RC_ENOSUPP},
        {"trust", 2, 1, 1, VORTA_RC_SUCCESS},
        {"index 9 of 4", 2, 9, 1, VORTA_RC_VF_NOT_FOUND},
        {"unknown attribute", 8, 1, 0, VORTA_RC_EINVAL},
    };
    for (const auto &c : cases) {
        vorta_dev_cmd cmd = command(VORTA_CMD_VF_SETATTR, c.attr);
        put<uint16_t>(cmd, 2, c.vf);
        put<uint64_t>(cmd, 4, c.value);
        EXPECT_EQ(run(pf_, cmd), c.status) << c.what;
    }
    // Read back after the whole loop, so the trust set for VF 1 must also have survived the
    // refused commands that came after it.
    vorta_dev_cmd get_trust = command(VORTA_CMD_VF_GETATTR, 2);
    put<uint16_t>(get_trust, 2, 1);
    vorta_dev_cmd_comp comp{};
    ASSERT_EQ(run(pf_, get_trust, &comp), VORTA_RC_SUCCESS);
    EXPECT_EQ(comp.ver, 2);
    EXPECT_EQ(get<uint16_t>(&comp, 2), 1u);
    EXPECT_EQ(comp.data[2], 1) << "trust";
}

TEST_F(EthDevCmdTest, VfStatisticsTimerFollowsTheMap)
{
    vorta_dev_cmd set = command(VORTA_CMD_VF_SETATTR, 7);
    put<uint16_t>(set, 2, 3);
    put<uint64_t>(set, 4, 0x500000);
    ASSERT_EQ(run(pf_, set), VORTA_RC_SUCCESS);
    EXPECT_TRUE(ev_is_active(&pf_->vf_stats_timer));
    EXPECT_EQ(eth("eth0_vf_3")->vf_attrs.vf_stats_pa, 0x500000u);
    // An address of 0 takes the VF out of the map; as it was the only entry, the timer stops with
    // it.
    put<uint64_t>(set, 4, 0);
    ASSERT_EQ(run(pf_, set), VORTA_RC_SUCCESS);
    EXPECT_FALSE(ev_is_active(&pf_->vf_stats_timer));
    EXPECT_TRUE(pf_->vf_stats_map.empty());
}

TEST_F(EthDevCmdTest, QosIdentifyWithoutGroupsAnswersZeroRecords)
{
    // Filled beforehand, so the zeros checked below must come from the handler, which has to clear
    // the whole area behind the two-byte version.
    memset(data_, 0x77, sizeof(data_));
    ASSERT_EQ(run(pf_, command(VORTA_CMD_QOS_CLASS_IDENTIFY)), VORTA_RC_SUCCESS);
    EXPECT_EQ(get<uint16_t>(data_, 0), 1u);
    for (size_t i = 2; i < sizeof(data_); i++) {
        ASSERT_EQ(data_[i], 0) << i;
    }
}

TEST_F(EthDevCmdTest, QosClassInitAndUpdate)
{
    uint8_t rec[256] = {};
    rec[2] = 2;    // DSCP
    // One more than the 64 code points a record has room for; it must be refused before a class is
    // created.
    rec[50] = 65;
    memcpy(data_, rec, sizeof(rec));
    EXPECT_EQ(run(pf_, command(VORTA_CMD_QOS_CLASS_INIT, 1)), VORTA_RC_EINVAL);
    EXPECT_EQ(api_.count("qos_class_create"), 0u);

    // Only the count changes, as the rest of the record is still in data_ from the refused
    // command. The last entry, at 51 + 63 = 114, is filled to show that all 64 are taken.
    data_[50] = 64;
    data_[51 + 63] = 46;
    ASSERT_EQ(run(pf_, command(VORTA_CMD_QOS_CLASS_INIT, 1)), VORTA_RC_SUCCESS);
    EXPECT_EQ(api_.qos_groups.at(1).ndscp, 64u);
    EXPECT_EQ(api_.qos_groups.at(1).ip_dscp[63], 46);

    // The record is reused once more. With this bit set the class is updated in place, without
    // being deleted and created again.
    data_[0] = 0x10;    // non-disruptive
    ASSERT_EQ(run(pf_, command(VORTA_CMD_QOS_CLASS_UPDATE, 1)), VORTA_RC_SUCCESS);
    EXPECT_EQ(api_.count("qos_class_update"), 1u);
    EXPECT_EQ(api_.count("qos_class_delete"), 0u);

    ASSERT_EQ(run(pf_, command(VORTA_CMD_QOS_CLASS_IDENTIFY)), VORTA_RC_SUCCESS);
    // The answer has 64 bytes before the first record and 256 bytes for each, so group 1 starts at
    // 320.
    const uint8_t *g1 = data_ + 64 + 256;
    EXPECT_EQ(g1[0] & 1, 1) << "exists";
    EXPECT_STREQ(reinterpret_cast<const char *>(g1 + 4), "VORTA_QOS_CLASS_USER_DEFINED_1");
    EXPECT_EQ(g1[50], 64);
}

TEST_F(EthDevCmdTest, QosReset)
{
    pf_->spec->eth_type = ETH_HOST_MGMT;
    // A management device answers success without touching the device API.
    EXPECT_EQ(run(pf_, command(VORTA_CMD_QOS_RESET)), VORTA_RC_SUCCESS);
    EXPECT_TRUE(api_.calls.empty());

    // The port refuses link pause: the reset did not happen.
    pf_->spec->eth_type = ETH_HOST;
    api_.fail_next("port_set_config", sdk::SDK_RET_ERR);
    EXPECT_EQ(run(pf_, command(VORTA_CMD_QOS_RESET)), VORTA_RC_ERROR);
    // The pause type was set before the port refused, so that call is on record although the
    // command failed. The injected failure is used up by then, and the repeated reset succeeds.
    EXPECT_EQ(api_.count("qos_class_set_global_pause_type"), 1u);
    EXPECT_EQ(run(pf_, command(VORTA_CMD_QOS_RESET)), VORTA_RC_SUCCESS);
}

TEST_F(EthDevCmdTest, FirmwareDownloadStaysInTheCommandBlock)
{
    fw_update_double fw;
    dm_->fw_update = &fw;
    // The marker, 171 in decimal, goes into the device's command block and not into data_, so its
    // appearance in the recorded call shows where the chunk was read.
    pf_->devcmd->data[0] = 0xAB;
    struct {
        uint64_t addr;
        uint32_t length;
        uint8_t status;
    } const cases[] = {
        {136, 1912, VORTA_RC_SUCCESS},
        {2000, 100, VORTA_RC_EINVAL},
        {2048, 0, VORTA_RC_EINVAL},
        {0, 4096, VORTA_RC_EINVAL},
    };
    for (const auto &c : cases) {
        vorta_dev_cmd cmd = command(VORTA_CMD_FW_DOWNLOAD);
        put<uint32_t>(cmd, 4, 0x10000);
        put<uint64_t>(cmd, 8, c.addr);
        put<uint32_t>(cmd, 16, c.length);
        EXPECT_EQ(run(pf_, cmd), c.status) << c.addr << " + " << c.length;
    }
    vorta_dev_cmd control = command(VORTA_CMD_FW_CONTROL);
    put<uint8_t>(control, 4, 7);
    EXPECT_EQ(run(pf_, control), VORTA_RC_SUCCESS);
    // Two calls in total: the three refused downloads never reached the updater. 65536 is the
    // offset 0x10000 from the command.
    EXPECT_EQ(fw.calls, (std::vector<std::string>{"eth0 171 65536 1912", "eth0 control 7"}))
        << "the chunk read from the data area";

    // Without an updater the same command is answered as unsupported.
    dm_->fw_update = nullptr;
    EXPECT_EQ(run(pf_, control), VORTA_RC_ENOSUPP);
}

TEST_F(EthDevCmdTest, PassThroughMessageFindsNoDevice)
{
    EXPECT_EQ(run(pf_, command(VORTA_CMD_KYV_MESSAGE)), VORTA_RC_ENOSUPP);
    // The flag moves the command past the support check, and the lookup that follows finds no
    // device to take the message.
    pf_->spec->kyv_vf = 1;
    EXPECT_EQ(run(pf_, command(VORTA_CMD_KYV_MESSAGE)), VORTA_RC_ENOENT);
}

}    // namespace
}    // namespace devemu_test
