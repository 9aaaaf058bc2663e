// The flow-aging information request answered from the device's real LIF:
// retry until the pollers are set up, then the LIF's addresses and rings.
#include <gtest/gtest.h>

#include "ftl_fixture.hpp"
#include "rareva/ftl_dev_info.hpp"

namespace devemu_test {
namespace {

using sdk::test::unpacked;

TEST_F(FtlTest, TheInformationRequestWaitsForThePollersThenNamesTheLifsQueues)
{
    start_manager();
    FtlLif &l = make_dev();
    // Registered for the request only: the test still owns the device.
    dm_->RegisterDevice("ftl", dev_);
    struct unregister_s {
        DeviceManager *dm;
        ~unregister_s() { dm->devices.erase("ftl"); }
    } unregister{dm_.get()};
    EXPECT_EQ(unpacked(rareva::ftl_dev_info(dm_.get()).rsp_code), rareva::FTL_DEV_INFO_RETRY);
    ASSERT_EQ(op(FTL_DEVCMD_OPCODE_LIF_INIT), FTL_RC_SUCCESS);
    ASSERT_EQ(op(FTL_DEVCMD_OPCODE_LIF_RESET), FTL_RC_SUCCESS);
    EXPECT_EQ(unpacked(rareva::ftl_dev_info(dm_.get()).rsp_code), rareva::FTL_DEV_INFO_RETRY);
    auto p = pollers_init();
    ASSERT_EQ(cmd(p), FTL_RC_SUCCESS);

    rareva::ftl_dev_info_rsp_s rsp = rareva::ftl_dev_info(dm_.get());
    EXPECT_EQ(unpacked(rsp.rsp_code), rareva::FTL_DEV_INFO_OK);
    EXPECT_EQ(unpacked(rsp.poller_qstate_addr), l.qstate_addr_base(FTL_QTYPE_POLLER));
    EXPECT_EQ(unpacked(rsp.poller_ring_addr), rings_addr());
    EXPECT_EQ(unpacked(rsp.tmo_cb_addr), dm_->pd_client->mp_->start_addr("ftl_dev_age_tmo"));
    EXPECT_EQ(unpacked(rsp.session_qstate_addr), l.qstate_addr_base(FTL_QTYPE_SCANNER_SESSION));
    EXPECT_EQ(unpacked(rsp.conntrack_qstate_addr),
              l.qstate_addr_base(FTL_QTYPE_SCANNER_CONNTRACK));
    EXPECT_EQ(unpacked(rsp.lif_id), dev_->lif_base());
    EXPECT_EQ(unpacked(rsp.poller_ring_count), POLLERS);
    EXPECT_EQ(unpacked(rsp.poller_ring_size), POLLER_DEPTH);
}

}    // namespace
}    // namespace devemu_test
