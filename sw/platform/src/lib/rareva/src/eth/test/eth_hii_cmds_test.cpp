// The HII commands over the device manager's UEFI configuration, on a
// host-managed and a network-managed card.
#include <gtest/gtest.h>

#include "eth_cmd_fixture.hpp"
#include "services/test/hii_double.hpp"

namespace devemu_test {
namespace {

// Lends the device manager a HII double that records the setters called and can fail a named one,
// so each test sees both the command's answer and what reached the configuration.
class EthHiiCmdTest : public EthCmdTest {
protected:
    void SetUp() override
    {
        EthCmdTest::SetUp();
        dm_->hii = &hii_;
    }
    void TearDown() override
    {
        // hii_ belongs to this class and is destroyed before the base that owns dm_, so the
        // manager's pointer must be cleared first.
        dm_->hii = nullptr;
        EthCmdTest::TearDown();
    }
    // The value goes in byte 2 and the VLAN in bytes 4 and 5; attributes without a VLAN leave it
    // 0.
    static vorta_dev_cmd hii_set(uint8_t attr, uint8_t value, uint16_t vlan = 0)
    {
        vorta_dev_cmd cmd = command(VORTA_CMD_HII_SETATTR, attr);
        put<uint8_t>(cmd, 2, value);
        put<uint16_t>(cmd, 4, vlan);
        return cmd;
    }
    hii_double hii_;
};

TEST_F(EthHiiCmdTest, IdentifyAndAttributes)
{
    ASSERT_EQ(run(pf_, hii_set(2, 1, 42)), VORTA_RC_SUCCESS);
    ASSERT_EQ(run(pf_, hii_set(1, 1)), VORTA_RC_SUCCESS);
    ASSERT_EQ(run(pf_, command(VORTA_CMD_HII_IDENTIFY)), VORTA_RC_SUCCESS);
    // The VLAN 42 set above comes back little-endian, its low byte at offset 4.
    const uint8_t identity[] = {1, 1, 1, 1, 42, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(0, memcmp(data_, identity, sizeof(identity)));

    vorta_dev_cmd_comp comp{};
    ASSERT_EQ(run(pf_, command(VORTA_CMD_HII_GETATTR, 2), &comp), VORTA_RC_SUCCESS);
    EXPECT_EQ(comp.data[2], 1);
    EXPECT_EQ(get<uint16_t>(&comp, 6), 42u);
    EXPECT_EQ(run(pf_, command(VORTA_CMD_HII_GETATTR, 3)), VORTA_RC_EINVAL);
    EXPECT_EQ(run(pf_, hii_set(3, 1)), VORTA_RC_EINVAL);

    // Attribute 1 ends in SetLedStatus, so a failing setter must surface as ERROR, unlike the
    // EINVAL of the unknown attribute 3.
    hii_.fail_call = "SetLedStatus";
    EXPECT_EQ(run(pf_, hii_set(1, 0)), VORTA_RC_ERROR);
}

// Without host management, a command may pass only if it leaves the out-of-band state as it is:
// setting 1 over 1 succeeds, setting 0 is refused.
TEST_F(EthHiiCmdTest, NetworkManagedCardKeepsItsOutOfBandState)
{
    dm_->host_managed = false;
    EXPECT_EQ(run(pf_, hii_set(0, 1)), VORTA_RC_SUCCESS) << "the current value";
    EXPECT_EQ(run(pf_, hii_set(0, 0)), VORTA_RC_EPERM);
    EXPECT_TRUE(hii_.oob_en);

    vorta_dev_cmd init = command(VORTA_CMD_HII_INIT, 0);
    EXPECT_EQ(run(pf_, init), VORTA_RC_EPERM);
    EXPECT_EQ(hii_.sets, std::vector<std::string>{"SetOobEn"}) << "the refused init set nothing";

    // With the state off, a reset would switch it on, so it is refused until the card is host
    // managed.
    hii_.oob_en = false;
    EXPECT_EQ(run(pf_, command(VORTA_CMD_HII_RESET)), VORTA_RC_EPERM);
    dm_->host_managed = true;
    EXPECT_EQ(run(pf_, command(VORTA_CMD_HII_RESET)), VORTA_RC_SUCCESS);
    EXPECT_TRUE(hii_.oob_en);
}

TEST_F(EthHiiCmdTest, InitStopsAtTheFirstFailure)
{
    vorta_dev_cmd init = command(VORTA_CMD_HII_INIT, 1);
    put<uint8_t>(init, 2, 1);
    put<uint8_t>(init, 3, 1);
    put<uint16_t>(init, 4, 7);
    hii_.fail_call = "SetLedStatus";
    EXPECT_EQ(run(pf_, init), VORTA_RC_ERROR);
    EXPECT_EQ(hii_.sets, (std::vector<std::string>{"SetOobEn", "SetLedStatus"}));
    // The double fails a named call once, so the same command now runs through to the VLAN.
    EXPECT_EQ(run(pf_, init), VORTA_RC_SUCCESS);
    EXPECT_EQ(hii_.vlans["eth0"], std::make_pair(true, uint16_t(7)));
}

TEST_F(EthHiiCmdTest, WithoutTheHiiObjectTheCommandsAreNotSupported)
{
    dm_->hii = nullptr;
    EXPECT_EQ(run(pf_, command(VORTA_CMD_HII_IDENTIFY)), VORTA_RC_ENOSUPP);
    EXPECT_EQ(run(pf_, hii_set(1, 1)), VORTA_RC_ENOSUPP);
}

}    // namespace
}    // namespace devemu_test
