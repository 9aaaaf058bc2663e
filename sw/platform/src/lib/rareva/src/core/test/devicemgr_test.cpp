// The device manager's start-up, profiles, registry and pipeline-up
// sequence on the simulated card.
#include <stdexcept>

#include "sdk/lib/shmstore/shmstore.hpp"

#include "devicemgr_fixture.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

using devemu_test::DeviceMgrTest;
using rareva::Port;

namespace {

const std::string FRAME(20, '-');

// Builds the banner form of a log line: the text with one space and 20 dashes on either side.
std::string
framed (const std::string &text)
{
    return FRAME + " " + text + " " + FRAME;
}

// A device with nothing but its type, which is enough for a registry that finds devices by name
// and by type.
class FakeDevice : public Device {
public:
    explicit FakeDevice(DeviceType t) { SetType(t); }
    void DevcmdRegMemMap(void) override {}
};

TEST_F(DeviceMgrTest, InitLoadsProfilesAndRunsTheHalSequenceOnce)
{
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    EXPECT_EQ(DeviceManager::instance, dm_.get());
    EXPECT_EQ(dm_->evloop, loop_);
    dm_->Init(&cfg_);
    EXPECT_TRUE(dm_->host_managed);
    EXPECT_EQ(log_.count("Default ZHC mode: HOST MANAGED"), 1u);
    EXPECT_EQ(log_.count(framed("DeviceManager Init Done")), 1u);

    auto *lm = dm_->pd_client->lm_;
    // Init has taken LIF ids 1 to 64: both ends are refused and 65 is the first one free. The
    // third call is itself a reservation, so 65 is taken from here on.
    EXPECT_EQ(lm->reserve_id(1, 1), sdk::SDK_RET_ENTRY_EXISTS);
    EXPECT_EQ(lm->reserve_id(64, 1), sdk::SDK_RET_ENTRY_EXISTS);
    EXPECT_EQ(lm->reserve_id(65, 1), sdk::SDK_RET_OK);
    // Port 0 is there before the platform profile is loaded, whose uplinks are 1 and 5.
    ASSERT_NE(Port::GetPortByNo(0), nullptr);
    EXPECT_TRUE(ev_is_active(&dm_->hb_timer));
    EXPECT_TRUE(ev_is_active(&dm_->hb_prepare));
    EXPECT_TRUE(ev_is_active(&dm_->hb_check));

    // With an empty path the manager reads the profile it chose by itself, here the one SetUp
    // wrote.
    ASSERT_EQ(dm_->LoadPlatformDevProfile(""), sdk::SDK_RET_OK);
    ASSERT_NE(Port::GetPortByNo(5), nullptr);
    // The uplink id is 0x40000000 plus the port number, here 5.
    EXPECT_EQ(Port::GetPortByNo(5)->uplink_id(), 0x40000005u);
    EXPECT_TRUE(Port::GetPortByNo(5)->oob());
    EXPECT_FALSE(Port::GetPortByNo(1)->oob());
    // The two kinds of address start from opposite ends of the profile's range of 16: the host's
    // at the base, the other at base + 15, which ends in 0f.
    EXPECT_EQ(dm_->mac_plan.host_mac_next(), 0x00AECD000000ull);
    EXPECT_EQ(dm_->mac_plan.mnic_mac_next(), 0x00AECD00000Full);
    ASSERT_EQ(dm_->LoadHostDevProfile("", ""), sdk::SDK_RET_OK);
    // A host profile that loads moves the state on from 0, the value it keeps when the profile
    // cannot be read.
    EXPECT_EQ(dm_->upg_state, 1u);

    // A down event is logged and leaves init_done unset. The first up event then runs the
    // sequence, and the second is only logged, which gives three banners but a single "Hal UP"
    // line.
    dm_->HalEventHandler(false);
    EXPECT_FALSE(dm_->init_done);
    int hal_events = 0;
    auto slot = DeviceManager::SubscribeHalEvent([&](bool up) { hal_events += up; });
    dm_->HalEventHandler(true);
    EXPECT_TRUE(dm_->init_done);
    dm_->HalEventHandler(true);
    // The signal belongs to the class and outlives the test, while the slot refers to the local
    // hal_events, so it has to be disconnected before that goes out of scope.
    slot.disconnect();
    EXPECT_EQ(hal_events, 1);
    EXPECT_EQ(log_.count(framed("HAL Event")), 3u);
    EXPECT_EQ(log_.count("Hal UP: Initializing hal client and creating VRFs."), 1u);
}

TEST_F(DeviceMgrTest, StartPathsAndTheirHeartbeat)
{
    // Each row holds a pointer to the member function to start with, the banner it ends with and
    // whether it leaves the heartbeat running.
    const struct {
        void (DeviceManager::*path)(devicemgr_cfg_s *);
        const char *done;
        bool heartbeat;
    } cases[] = {
        {&DeviceManager::Init, "DeviceManager Init Done", true},
        {&DeviceManager::UpgradeGracefulInit, "DeviceManager Graceful Init Done", true},
        {&DeviceManager::UpgradeHitlessInit, "DeviceManager Hitless Init Done", false},
        {&DeviceManager::SoftInit, "DeviceManager SoftInit Done", false},
    };
    // What the secondary start needs of the program loader. The secondary
    // flow-aging device waits for a primary's (the flow-aging tests run
    // that): left out here.
    write("gen/mpu_prog_info.json", R"({"programs": []})");
    // Has to be set before the managers are built, because the constructor reads the list.
    setenv("SYSINIT_SECONDARY_DEVICES", "nvme", 1);
    for (const auto &c : cases) {
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        (dm_.get()->*c.path)(&cfg_);
        EXPECT_EQ(log_.count(framed(c.done)), 1u) << c.done;
        // hb_watchers_set is asked first: on a path that never starts the heartbeat the timer is
        // uninitialised, and ev_is_active would read it.
        EXPECT_EQ(dm_->hb_watchers_set && ev_is_active(&dm_->hb_timer), c.heartbeat) << c.done;
        // Without this reset, make_unique would build the next manager while the old one is still
        // alive, and the two share the loop and the static instance pointer.
        dm_.reset();
    }
    unsetenv("SYSINIT_SECONDARY_DEVICES");
}

TEST_F(DeviceMgrTest, StartUpFailuresThrow)
{
    devicemgr_cfg_s empty = cfg_;
    empty.cfg_path.clear();
    // Cleared first, so that the check after the throw shows that a failed constructor leaves no
    // pointer to itself behind.
    DeviceManager::instance = nullptr;
    EXPECT_THROW(DeviceManager dm(&empty), std::runtime_error);
    EXPECT_EQ(DeviceManager::instance, nullptr);

    // A partition without the firmware buffer ends start-up.
    write("vamir/vesk/8g/hbm_mem.json", R"({"regions": [
        {"name": "lif_qstate", "size": "1M"}, {"name": "devcmd", "size": "1M"},
        {"name": "rareva", "size": "1M"}, {"name": "eth_cmb", "size": "16M"},
        {"name": "eth_dcache", "size": "1M"}]})");
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    EXPECT_THROW(dm_->Init(&cfg_), std::runtime_error);
    EXPECT_EQ(log_.count("Failed to locate fwupdate region base"), 1u);

    std::filesystem::remove(dir_.path() + "/vamir/vesk/8g/hbm_mem.json");
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    // Both failures throw the same type, so this one is told apart by its message, which
    // EXPECT_THROW cannot look at. ADD_FAILURE covers the case that nothing is thrown.
    try {
        dm_->Init(&cfg_);
        ADD_FAILURE() << "no partition, no client";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Failed to Init PD Client");
    }
}

TEST_F(DeviceMgrTest, ProfilesThatCannotBeReadCreateNothing)
{
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    // Nothing is written at this path. Both loaders return an error and log the path, and the
    // upgrade state does not move on from 0.
    std::string none = dir_.path() + "/none.json";
    EXPECT_EQ(dm_->LoadPlatformDevProfile(none), sdk::SDK_RET_ERR);
    EXPECT_EQ(log_.count("Unable to access platform device.json at " + none), 1u);
    EXPECT_EQ(dm_->LoadHostDevProfile(none, ""), sdk::SDK_RET_ERR);
    EXPECT_EQ(log_.count("Unable to access host device.json at " + none), 1u);
    EXPECT_EQ(dm_->upg_state, 0u);
}

// Device kinds whose classes are not here yet are refused by name.
TEST_F(DeviceMgrTest, DeviceEntriesWithoutTheirClassAreRefused)
{
    // Crypto devices come from the platform profile only.
    write("platform.json", R"({})");
    // The entry is logged and skipped, but the load as a whole still succeeds.
    write("host.json", R"({"crypto_dev": [{"name": "crypto0"}]})");
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    ASSERT_EQ(dm_->LoadPlatformDevProfile(dir_.path() + "/platform.json"), sdk::SDK_RET_OK);
    ASSERT_EQ(dm_->LoadHostDevProfile(dir_.path() + "/host.json", ""), sdk::SDK_RET_OK);
    EXPECT_EQ(log_.count("crypto_dev of the host profile " + dir_.path() +
                         "/host.json ignored: crypto devices come from the platform profile"),
              1u);
    EXPECT_TRUE(dm_->devices.empty());
    dm_->AddDevice(DEBUG, nullptr, nullptr);
    EXPECT_EQ(log_.count("Unsupported Device Type DEBUG"), 1u);
}

TEST_F(DeviceMgrTest, HostInterfaceMacFileErrorsDoNotStopLoading)
{
    // The text breaks off inside the array, so parsing it must fail.
    write("hostif.json", R"({"host-interface": [)");
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    // The parser's message also goes to stderr. Capturing it lets the test check that it came and
    // keeps it out of the test's own output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(dm_->LoadHostDevProfile("", dir_.path() + "/hostif.json"), sdk::SDK_RET_OK);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(log_.count("Error parsing " + dir_.path() + "/hostif.json"), 1u);
}

// A second device under a name keeps the first one registered (the new one
// stays its creator's); the registry walks in name order.
TEST_F(DeviceMgrTest, RegistryRefusesADuplicateName)
{
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    auto *eth = new FakeDevice(ETH);
    auto *ftl = new FakeDevice(FTL);
    // On the stack, unlike the two above: its registration is refused, so DeleteDevices never gets
    // hold of it.
    FakeDevice again(FTL);
    EXPECT_TRUE(dm_->RegisterDevice("pf1", eth));
    EXPECT_TRUE(dm_->RegisterDevice("ftl", ftl));
    EXPECT_FALSE(dm_->RegisterDevice("pf1", &again));
    EXPECT_EQ(log_.count("Device pf1 exists already; the new one is not registered"), 1u);
    EXPECT_EQ(dm_->GetDevice("pf1"), eth);
    EXPECT_EQ(dm_->GetDevice("nope"), nullptr);
    EXPECT_EQ(dm_->devices.size(), 2u);
    EXPECT_EQ(dm_->GetDevicesByType(FTL), std::vector<Device *>{ftl});
    EXPECT_EQ(dm_->GetDeviceByLifTypeHost(3), nullptr);
    dm_->DeleteDevices();
    EXPECT_TRUE(dm_->devices.empty());
}

TEST_F(DeviceMgrTest, SwitchChannelsOfTheNumberedUplinks)
{
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    dm_->PlatformInit(&cfg_);
    // Three uplinks give two channels, since port 0 is left out of the plan. Channels are numbered
    // from 0 over the remaining ports: port 1 gets channel 0 and port 2 gets channel 1.
    for (uint32_t port : {0u, 1u, 2u}) {
        dm_->CreateUplink(port, port, false);
    }
    callrecord::log_start();
    // Fails one allocation only, the first. That channel keeps its place with LIF 0 instead of
    // dropping out, so the number of the one after it does not shift.
    callrecord::fail_next("lif_mgr::alloc_id", sdk::SDK_RET_NO_RESOURCE);
    auto plan = dm_->SwmChannelPlan();
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].channel, 0u);
    EXPECT_EQ(plan[0].port_no, 1u);
    EXPECT_EQ(plan[0].lif, 0u);    // its allocation failed
    EXPECT_EQ(plan[1].channel, 1u);
    EXPECT_EQ(plan[1].port_no, 2u);
    EXPECT_NE(plan[1].lif, 0u);
    // The 6 is the numeric value of the result injected above.
    EXPECT_EQ(log_.count("Unable to allocate swm lif. ret: 6"), 1u);
}

// Plain functions as slots: a captureless lambda in a boost::function
// makes GCC warn of its empty storage when optimising.
sdk::sdk_ret_t
slot_succeeds (UpgradeEvent)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
slot_fails (UpgradeEvent)
{
    return sdk::SDK_RET_DUPLICATE_FREE;
}

TEST_F(DeviceMgrTest, UpgradeSignalStopsAtTheFirstFailingSlot)
{
    bool third_called = false;
    // Slots run in the order they were connected. The signal stops at the first result other than
    // SDK_RET_OK and returns it, so the third slot is not reached.
    std::vector<boost::signals2::connection> slots = {
        DeviceManager::SubscribeGracefulUpg(slot_succeeds),
        DeviceManager::SubscribeGracefulUpg(slot_fails),
        DeviceManager::SubscribeGracefulUpg([&](UpgradeEvent) {
            third_called = true;
            return sdk::SDK_RET_OK;
        }),
    };
    EXPECT_EQ(DeviceManager::graceful_upg_signal(UPG_EVENT_QUIESCE), sdk::SDK_RET_DUPLICATE_FREE);
    EXPECT_FALSE(third_called);
    // The hitless signal is a separate one, so the failing slot above has no effect on it.
    EXPECT_EQ(DeviceManager::hitless_upg_signal(UPG_EVENT_SYNC), sdk::SDK_RET_OK);
    // The signal is static: a slot left connected would take part in later tests, and the third
    // one refers to a local of this test.
    for (auto &c : slots) {
        c.disconnect();
    }
}

TEST_F(DeviceMgrTest, LinkEventsReachTheirPort)
{
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    dm_->CreateUplink(0x40000001, 1, false);
    int links = 0;
    Port::GetPortByNo(1)->SubscribeLinkEvent([&](sdk::platform::port_status_s *) { links++; });
    // Plain words stand in for a port status. The handlers take the port number from the first
    // word, and the array is kept larger than that, with zeros, for the cast.
    uint32_t status[80] = {1};
    dm_->LinkEventHandler(reinterpret_cast<sdk::platform::port_status_s *>(status));
    status[0] = 7;
    dm_->LinkEventHandler(reinterpret_cast<sdk::platform::port_status_s *>(status));
    // Port 7 does not exist. The link handler logs an "uplink object" and the transceiver handler
    // a "port object", which tells the two misses apart, and port 1 has still seen one event.
    dm_->XcvrEventHandler(reinterpret_cast<sdk::platform::port_status_s *>(status));
    EXPECT_EQ(links, 1);
    EXPECT_EQ(log_.count("uplink object with port_no 7 not found"), 1u);
    EXPECT_EQ(log_.count("port object with port_no 7 not found"), 1u);
}

TEST_F(DeviceMgrTest, RestartModesSkipCardSideDevices)
{
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    // A list and not a counter, so that both the number of events and their value are checked.
    std::vector<bool> fired;
    auto slot = DeviceManager::SubscribeHalEvent([&](bool up) { fired.push_back(up); });
    // In this mode DeviceCreate creates no card-side devices, yet it still sends one up event and
    // sets mdevs_present.
    setenv("QDX_UPG_INIT_MODE", "3", 1);
    dm_->DeviceCreate(true);
    unsetenv("QDX_UPG_INIT_MODE");
    slot.disconnect();
    EXPECT_EQ(fired, std::vector<bool>{true});
    EXPECT_TRUE(dm_->mdevs_present);
    EXPECT_EQ(log_.count("Skipping mdev creation for hitless/recovery mode"), 1u);
}

TEST_F(DeviceMgrTest, DeviceReportStartsAfreshEachProcess)
{
    write("gen/device_info.txt", "left by an earlier run\n");
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    // The first call drops the leftover text and writes the header; the second only appends.
    // Addresses are written in hexadecimal and LIF numbers in decimal.
    dm_->WritePlatformDeviceInfo("cpu_mnic0", 0xfe000000, 66);
    dm_->WritePlatformDeviceInfo("oob_mnic0", 0xfe001000, 67);
    std::ifstream in(dir_.path() + "/gen/device_info.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Name BarAddr LifNum\ncpu_mnic0 0xfe000000 66\noob_mnic0 0xfe001000 67\n");
}

TEST_F(DeviceMgrTest, SecondaryDeviceList)
{
    // An empty item between two commas is kept, while a comma at the end adds none: "a,,nvme,"
    // gives three items, not four.
    EXPECT_EQ(DeviceManager::TokenizeDevicesList("a,,nvme,"),
              (std::vector<std::string>{"a", "", "nvme"}));
    // Names are compared whole, so nvme0 does not count as nvme.
    const struct {
        const char *list;
        bool nvme;
    } cases[] = {{"crypto,nvme", true}, {"nvme0,crypto", false}, {"", false}};
    for (const auto &c : cases) {
        setenv("SYSINIT_SECONDARY_DEVICES", c.list, 1);
        // A new manager for each row, because nvme_secondary is settled in the constructor.
        DeviceManager dm(&cfg_);
        EXPECT_EQ(dm.nvme_secondary, c.nvme) << c.list;
    }
    unsetenv("SYSINIT_SECONDARY_DEVICES");
}

TEST_F(DeviceMgrTest, DefaultStateStore)
{
    setenv("SHMSTORE_DIR", dir_.path().c_str(), 1);
    // Static, so it needs no manager. The store it returns is destroyed by the test at the end.
    sdk::lib::shmstore *store = DeviceManager::default_shmstore_init();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(sdk::lib::shmstore::exists("/tlvr/run/rareva_meta"));
    unsetenv("SHMSTORE_DIR");
    sdk::lib::shmstore::destroy(store);
}

}    // namespace
