// The pipeline coming up as the device manager sees it through a device
// API of its own: the micro-segmentation mode handed back, the uplinks
// created, the switch channels of the numbered uplinks.
#include "api/impl_layer.hpp"
#include "common/test/devapi_double.hpp"
#include "devicemgr_fixture.hpp"

namespace {

devemu_test::devapi_double the_api;

}    // namespace

// This process has no pipeline: the API core's device API is this one.
namespace {
const api::impl_layer_s the_layer = {
    .devapi_factory = [] { return static_cast<sdk::platform::devapi *>(&the_api); }};
[[maybe_unused]] const bool layer_registered = (api::impl_layer_register(&the_layer), true);
}    // namespace

namespace {

using devemu_test::DeviceMgrTest;

class DevApiClientTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        the_api.calls.clear();
        the_api.micro_seg_cfg_en = true;
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->Init(&cfg_);
        ASSERT_EQ(dm_->LoadPlatformDevProfile(""), sdk::SDK_RET_OK);
    }
    void TearDown() override
    {
        DeviceMgrTest::TearDown();
        rareva::Port::destroy_all();
    }
};

// LIF ids 1 to 64 are the start-up's; the switch takes the next ones.
TEST_F(DevApiClientTest, HalUpRunsItsSequenceThroughTheDeviceApi)
{
    dm_->HalEventHandler(true);
    EXPECT_EQ(dm_->dev_api, &the_api);
    EXPECT_TRUE(dm_->micro_seg_en);
    EXPECT_EQ(the_api.calls, (std::vector<std::string>{
                                 "get_micro_seg_cfg_en()",
                                 "set_micro_seg_en(1)",
                                 "uplink_create(1073741829, 5, 1)",
                                 "uplink_create(1073741825, 1, 0)",
                                 "swm_enable()",
                                 "swm_create_channel(0, 1, 65, 0)",
                                 "swm_create_channel(1, 5, 66, 1)",
                             }));
    EXPECT_EQ(log_.count("micro_seg_en: true"), 1u);
}

TEST_F(DevApiClientTest, FailedLifAllocationStillRequestsTheChannelWithLifZero)
{
    dm_->dev_api = &the_api;
    callrecord::fail_next("lif_mgr::alloc_id", sdk::SDK_RET_NO_RESOURCE);
    dm_->SwmInit();
    EXPECT_EQ(the_api.calls, (std::vector<std::string>{
                                 "swm_enable()",
                                 "swm_create_channel(0, 1, 0, 0)",
                                 "swm_create_channel(1, 5, 65, 1)",
                             }));
}

}    // namespace
