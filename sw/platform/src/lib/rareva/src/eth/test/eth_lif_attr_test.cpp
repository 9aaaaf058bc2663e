// LIF attributes and the host clock on an initialised LIF of the host PF.
#include <gtest/gtest.h>

#include <algorithm>

#include "eth_cmd_fixture.hpp"

namespace devemu_test {
namespace {

// Runs attribute commands on a LIF that LIF_INIT has already brought up through the device page.
// The tests then call the LIF's handler directly through on_lif, so a status comes from the LIF
// itself, and settings made by one command stay in place for the next.
class EthLifAttrTest : public EthCmdTest {
protected:
    void SetUp() override
    {
        EthCmdTest::SetUp();
        ASSERT_EQ(run(pf_, command(VORTA_CMD_LIF_INIT)), VORTA_RC_SUCCESS);
    }
    uint8_t on_lif(vorta_dev_cmd cmd, vorta_dev_cmd_comp *comp = nullptr)
    {
        // The handler is given a completion even when the caller wants only the status.
        vorta_dev_cmd_comp local{};
        return lif(pf_).CmdHandler(&cmd, data_, comp ? comp : &local, data_);
    }
    // The value is written as 64 bits from byte 4; being little-endian, a narrower field starting
    // there holds its low bytes.
    static vorta_dev_cmd setattr(uint8_t attr, uint64_t value)
    {
        vorta_dev_cmd cmd = command(VORTA_CMD_LIF_SETATTR, attr);
        put<uint64_t>(cmd, 4, value);
        return cmd;
    }
};

// The rows share one LIF and their order matters: the management row that repeats MTU 64 passes
// because the host row before it stored 64.
TEST_F(EthLifAttrTest, Attributes)
{
    constexpr uint32_t h = 18;
    // The encapsulation header counts against the 9212-byte limit: with 18 bytes, an MTU of 9194
    // is accepted and 9195 refused.
    api_.encap_hdr_len = h;
    struct {
        const char *what;
        EthDevType_s type;
        vorta_dev_cmd cmd;
        uint8_t status;
    } const cases[] = {
        {"MTU above the maximum", ETH_HOST, setattr(2, 9213 - h), VORTA_RC_EINVAL},
        {"MTU at the maximum", ETH_HOST, setattr(2, 9212 - h), VORTA_RC_SUCCESS},
        {"MTU 63", ETH_HOST, setattr(2, 63), VORTA_RC_EINVAL},
        {"MTU 64", ETH_HOST, setattr(2, 64), VORTA_RC_SUCCESS},
        {"MTU unchanged on management", ETH_HOST_MGMT, setattr(2, 64), VORTA_RC_SUCCESS},
        {"MTU change on management", ETH_HOST_MGMT, setattr(2, 1500), VORTA_RC_EINVAL},
        {"state up", ETH_HOST, setattr(0, 1), VORTA_RC_SUCCESS},
        {"quiesce with every queue off", ETH_HOST, setattr(0, 0), VORTA_RC_SUCCESS},
        {"state 7", ETH_HOST, setattr(0, 7), VORTA_RC_ENOSUPP},
        {"MAC", ETH_HOST, setattr(3, 0x123456), VORTA_RC_SUCCESS},
        {"statistics clear", ETH_HOST, setattr(6, 0), VORTA_RC_SUCCESS},
        {"statistics 1", ETH_HOST, setattr(6, 1), VORTA_RC_ENOSUPP},
        {"TXSTAMP 0", ETH_HOST, setattr(7, 0), VORTA_RC_SUCCESS},
        {"TXSTAMP 1 without the feature", ETH_HOST, setattr(7, 1), VORTA_RC_ENOSUPP},
        {"SETATTR 8", ETH_HOST, setattr(8, 0), VORTA_RC_ENOSUPP},
        {"GETATTR 5", ETH_HOST, command(VORTA_CMD_LIF_GETATTR, 5), VORTA_RC_ERROR},
        {"GETATTR 1", ETH_HOST, command(VORTA_CMD_LIF_GETATTR, 1), VORTA_RC_SUCCESS},
    };
    for (const auto &c : cases) {
        pf_->spec->eth_type = c.type;
        EXPECT_EQ(on_lif(c.cmd), c.status) << c.what;
    }
    pf_->spec->eth_type = ETH_HOST;
    vorta_dev_cmd_comp comp{};
    // Still 64, since the later attempt to set 1500 as a management device was refused.
    ASSERT_EQ(on_lif(command(VORTA_CMD_LIF_GETATTR, 2), &comp), VORTA_RC_SUCCESS);
    EXPECT_EQ(get<uint32_t>(&comp, 4), 64u);
}

// Asking for all 64 bits is not an error: the answer is cut to the supported ones, 0xE03FF, which
// is bits 0 to 9 and 17 to 19.
TEST_F(EthLifAttrTest, FeaturesAcceptTheSupportedSet)
{
    vorta_dev_cmd_comp comp{};
    ASSERT_EQ(on_lif(setattr(4, ~0ull), &comp), VORTA_RC_SUCCESS);
    EXPECT_EQ(get<uint64_t>(&comp, 4), 0xE03FFu);
    EXPECT_EQ(lif(pf_).lif_pstate->features, 0xE03FFu);
    const std::string offload =
        "lif_upd_vlan_offload(" + std::to_string(lif(pf_).res->lif_id) + ", 1, 1)";
    EXPECT_EQ(std::count(api_.calls.begin(), api_.calls.end(), offload), 1);
    // The new features are stored before the offload call, so they remain 0x2 although the command
    // answers ERROR.
    api_.fail_next("lif_upd_vlan_offload", sdk::SDK_RET_ERR);
    EXPECT_EQ(on_lif(setattr(4, 0x2)), VORTA_RC_ERROR);
    EXPECT_EQ(lif(pf_).lif_pstate->features, 0x2u) << "stored before the device API answers";
}

// The rows probe the limits: shift 32 passes and 64 does not, tick must stay below 2^48, and a
// fraction of 1 is refused at shift 0 while 2^32 - 1 is accepted at shift 32.
TEST_F(EthLifAttrTest, ClockParameters)
{
    struct {
        uint32_t mult, shift;
        uint64_t tick, frac;
        uint8_t status;
    } const cases[] = {
        {5, 0, 1, 0, VORTA_RC_SUCCESS},
        {5, 0, 1, 1, VORTA_RC_EINVAL},
        {3, 32, 1, 0, VORTA_RC_SUCCESS},
        {3, 64, 1, 0, VORTA_RC_EINVAL},
        {3, 32, 1ull << 48, 0, VORTA_RC_EINVAL},
        {3, 32, (1ull << 48) - 1, (1ull << 32) - 1, VORTA_RC_SUCCESS},
    };
    for (const auto &c : cases) {
        vorta_dev_cmd cmd = command(VORTA_CMD_LIF_SETPHC);
        put<uint64_t>(cmd, 8, c.tick);
        put<uint64_t>(cmd, 24, c.frac);
        put<uint32_t>(cmd, 32, c.mult);
        put<uint32_t>(cmd, 36, c.shift);
        EXPECT_EQ(on_lif(cmd), c.status) << c.mult << " " << c.shift << " " << c.tick;
    }
    // The multiplier is rescaled to a shift of 31: 5 at shift 0 becomes 5 * 2^31, and 7 at shift
    // 31 is unchanged. 3 at shift 32 would be 1.5 and gives 2; the largest multiplier at shift 63
    // falls just short of 1 and gives 1, not 0.
    EXPECT_EQ(phc_normalized_mult(5, 0), 5ull << 31);
    EXPECT_EQ(phc_normalized_mult(3, 32), 2u);
    EXPECT_EQ(phc_normalized_mult(7, 31), 7u);
    EXPECT_EQ(phc_normalized_mult(0xFFFFFFFF, 63), 1u);
}

}    // namespace
}    // namespace devemu_test
