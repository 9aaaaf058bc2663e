// The configuration file names the device manager chooses from the board
// catalog, the platform and the profile names.
#include "devicemgr_fixture.hpp"

using devemu_test::DeviceMgrTest;

namespace {

// What GetConfigFiles fills in: the names of the memory partition, the platform profile and the
// host profile.
struct names_s {
    std::string hbm, platform, host;
};

class ConfigFilesTest : public DeviceMgrTest {
protected:
    names_s names(const devicemgr_cfg_s &cfg)
    {
        // Works on a copy, so that nothing the call does to its configuration reaches the one
        // handed in.
        devicemgr_cfg_s copy = cfg;
        names_s n;
        dm_->GetConfigFiles(&copy, n.hbm, n.platform, n.host);
        // Relative to the configuration directory, for the table below.
        for (std::string *s : {&n.hbm, &n.platform, &n.host}) {
            // With a start position of 0, rfind can match only at the beginning, so this is a
            // prefix test. A name outside the directory, or an empty one, stays as it is.
            if (s->rfind(dir_.path(), 0) == 0) {
                *s = "D" + s->substr(dir_.path().size());
            }
        }
        return n;
    }
};

TEST_F(ConfigFilesTest, NamesByPlatformCatalogAndProfile)
{
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    // Which files exist decides the platform name. These three serve, in order, the first row, the
    // hw row with 8 GiB and the hw row with 16 GiB; the second row finds the platform_device.json
    // that the fixture wrote.
    write("vamir/vesk/8g/platform_edge.json", "{}");
    write("vamir/8g/platform_test_board_device.json", "{}");
    write("platform_edge.json", "{}");
    // The wanted names are compared as plain strings, so the double slash in the first row is part
    // of what is expected.
    const struct {
        const char *name;
        sdk::platform::platform_type_t platform;
        uint32_t memory, asic;
        const char *mem_profile, *device_profile;
        names_s want;
    } cases[] = {
        {"sim, profile file present", sdk::platform::PLATFORM_TYPE_SIM, 8, 2, "default", "edge",
         {"D/vamir/vesk/8g/hbm_mem.json", "D/vamir/vesk/8g//platform_edge.json",
          "D/vamir/vesk/device.json"}},
        {"sim, falls back to platform_device", sdk::platform::PLATFORM_TYPE_SIM, 8, 2, "", "core",
         {"D/vamir/vesk/8g/hbm_mem.json", "D/vamir/vesk/8g/platform_device.json",
          "D/vamir/vesk/device.json"}},
        {"sim, memory 64 is 8g, nothing readable", sdk::platform::PLATFORM_TYPE_SIM, 64, 1,
         "small", "core",
         {"D/vamir/halde/8g/hbm_mem_small.json", "D/vamir/halde/platform_device.json",
          "D/vamir/halde/device.json"}},
        {"hw, board word", sdk::platform::PLATFORM_TYPE_HW, 8, 2, "", "core",
         {"D/vamir/8g/hbm_mem.json", "D/vamir/8g/platform_test_board_device.json",
          "D/device-core.json"}},
        {"hw, profile at the top", sdk::platform::PLATFORM_TYPE_HW, 16, 2, "", "edge",
         {"D/vamir/16g/hbm_mem.json", "D/platform_edge.json", "D/device-edge.json"}},
        {"haps, no profile name", sdk::platform::PLATFORM_TYPE_HAPS, 4, 0, "", "",
         {"D/vamir/none/4g/hbm_mem.json", "D/platform_device.json", "D/device.json"}},
    };
    for (const auto &c : cases) {
        // Each copy of cfg_ points at this same catalog_, so changing it here is enough and dm_
        // need not be built anew for a row.
        catalog_.memory_size = c.memory;
        catalog_.asics[0].type = c.asic;
        devicemgr_cfg_s cfg = cfg_;
        cfg.platform = c.platform;
        cfg.mem_profile = c.mem_profile;
        cfg.device_profile = c.device_profile;
        names_s got = names(cfg);
        EXPECT_EQ(got.hbm, c.want.hbm) << c.name;
        EXPECT_EQ(got.platform, c.want.platform) << c.name;
        EXPECT_EQ(got.host, c.want.host) << c.name;
    }
}

TEST_F(ConfigFilesTest, NoCatalogNoNames)
{
    cfg_.catalog = nullptr;
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    names_s got = names(cfg_);
    EXPECT_TRUE(got.hbm.empty() && got.platform.empty() && got.host.empty());
    // Each name on its own line, the lines after the first indented.
    const std::string indent = "\n" + std::string(34, ' ');
    // Two such lines are expected over the construction of the manager and the one names() call
    // together. Empty names are still logged, which leaves nothing after each label.
    EXPECT_EQ(log_.count("HBM json file: , " + indent + "Device json - Platform: " + indent +
                         "Host: "),
              2u);
}

TEST_F(ConfigFilesTest, UnknownAsicTypeIsRefused)
{
    // The type is checked in the constructor, so the manager throws before any Init. The table
    // above sets its types only after its manager was built.
    catalog_.asics[0].type = 3;
    EXPECT_THROW(DeviceManager dm(&cfg_), std::runtime_error);
}

}    // namespace
