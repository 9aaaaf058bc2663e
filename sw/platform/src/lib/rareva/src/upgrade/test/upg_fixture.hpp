// A device manager for the upgrade tests: pass-through devices that answer
// the manager's quiesce and reset questions as a test sets them, and
// recorders of the upgrade events the devices are sent.
#pragma once

#include <boost/signals2.hpp>
#include <vector>

#include "core/test/devicemgr_fixture.hpp"
#include "rareva/device.hpp"
#include "rareva/upg.hpp"
#include "rareva/upg_timer.hpp"

namespace devemu_test {

// A device with a data path, as the manager sees one while it waits.
class DataPathDevice : public Device {
public:
    explicit DataPathDevice(DeviceType t = KYV) { SetType(t); }
    void DevcmdRegMemMap(void) override {}
    bool IsDevQuiesced(void) override
    {
        asked++;
        return quiesced;
    }
    bool IsDevReset(void) override { return reset; }

    bool quiesced = false;
    bool reset = false;
    int asked = 0;
};

// The events one upgrade signal carried, answered with a chosen result; a
// failure is given for one event only.
struct upg_event_recorder {
    std::vector<UpgradeEvent> events;
    UpgradeEvent fail_event = UpgradeEvent(~0u);
    sdk::sdk_ret_t fail_ret = sdk::SDK_RET_ERR;

    sdk::sdk_ret_t operator()(UpgradeEvent e)
    {
        events.push_back(e);
        return e == fail_event ? fail_ret : sdk::SDK_RET_OK;
    }
};

class UpgradeTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        cfg_.catalog = nullptr;
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        graceful_ = DeviceManager::SubscribeGracefulUpg(std::ref(graceful_events_));
        hitless_ = DeviceManager::SubscribeHitlessUpg(std::ref(hitless_events_));
    }
    void TearDown() override
    {
        graceful_.disconnect();
        hitless_.disconnect();
        DeviceMgrTest::TearDown();
    }

    DataPathDevice *add_device(const std::string &name, DeviceType type = KYV)
    {
        auto *dev = new DataPathDevice(type);
        EXPECT_TRUE(dm_->RegisterDevice(name, dev));
        return dev;
    }

    upg_event_recorder graceful_events_;
    upg_event_recorder hitless_events_;
    boost::signals2::scoped_connection graceful_;
    boost::signals2::scoped_connection hitless_;
};

}    // namespace devemu_test
