// The device profiles the device manager's thread starts the manager
// with, chosen from the agent's state over a scratch configuration
// directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "api/qdx_state.hpp"
#include "cardsim/card.hpp"
#include "rareva/thread_profiles.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/test/support.hpp"

namespace {

using sdk::platform::PLATFORM_TYPE_HW;
using sdk::platform::PLATFORM_TYPE_SIM;

// The platform type is a static of the state's base class and outlives a case, so cases whose
// result depends on it set it themselves.
class ThreadProfilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        catalog_.memory_size = 8;
        catalog_.asics[0].type = sdk::lib::CATALOG_ASIC_TYPE_VESK;
        // The expected file names carry this as "test_board": lower case, with an underscore for
        // the space.
        catalog_.board_type = "Test Board";
        state_.cfg_path_ = dir_.path() + "/";
        state_.catalog_ = &catalog_;
        state_.set_pipeline("vamir");
        // An inherited SYSCONFIG would give the hardware rows below a MAC file where they expect
        // none.
        unsetenv("SYSCONFIG");
    }
    void TearDown() override
    {
        // The catalog is the fixture's own member, so the state lets go of it before both are
        // destroyed.
        state_.catalog_ = nullptr;
        unsetenv("SYSCONFIG");
    }
    void write(const std::string &rel)
    {
        std::filesystem::path path = dir_.path() + "/" + rel;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any lookup.
        std::ofstream(path) << "{}";
    }
    // Relative to the configuration directory: "D" stands for it (and
    // the "/" the agent's state ends it with).
    std::string rel(const std::string &path)
    {
        const std::string d = state_.cfg_path_;
        // Searching backwards from position 0 tests for a prefix only. With "/t/" as the
        // directory, "/t//vamir/8g" becomes "D/vamir/8g": "D" takes the first slash and the second
        // stays.
        return path.rfind(d, 0) == 0 ? "D" + path.substr(d.size()) : path;
    }

    sdk::test::temp_dir dir_{"thread_profiles"};
    sdk::lib::catalog catalog_{};
    api::qdx_state state_;
};

// A hardware card with 2 GiB looks in the "4g" directories whatever its
// catalog says. The card image is made so in a process of its own, before
// any other case of this program has mapped the card (so this case comes
// first).
TEST_F(ThreadProfilesTest, HwWithTwoGibIsFourG)
{
    // The catalog says 8, so this file is found only if the size comes from the card.
    write("vamir/4g/platform_device.json");
    std::string image = dir_.path() + "/small.img";
    int status = sdk::test::in_child([&] {
        cardsim::create_params_s params;
        params.phys_mem_size = 0x80000000ull;
        std::string err;
        if (!cardsim::card::create(image, params, err)) {
            // Tells a card image that could not be made (2) from a wrong path (1).
            return 2;
        }
        // Has to be set before thread_profiles runs, which looks at the card in this mode. The
        // variable and the platform type change in the child only.
        setenv("CARDSIM_IMAGE", image.c_str(), 1);
        core::qdx_state_base::platform_type_ = PLATFORM_TYPE_HW;
        state_.device_profile_ = "core";
        return rel(rareva::thread_profiles(state_).platform) == "D/vamir/4g/platform_device.json"
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(ThreadProfilesTest, CandidatesByPlatformCatalogAndProfile)
{
    write("vamir/vesk/8g/platform_edge.json");
    write("vamir/halde/16g/platform_device.json");
    // It lies outside "vesk", so the simulator row with profile "core" passes it by and ends at a
    // path that does not exist.
    write("vamir/8g/platform_test_board_device.json");
    write("vamir/32g/platform_.json");
    // Both top-level files are readable in every row, so the "top" row also checks that the
    // profile name wins over the board word.
    write("platform_top.json");
    write("platform_test_board_device.json");
    const struct {
        const char *name;
        sdk::platform::platform_type_t platform;
        // In the expected paths asic 2 leads to "vesk" and 1 to "halde"; hardware rows have no
        // asic directory.
        uint32_t memory, asic;
        const char *device_profile;
        const char *platform_path, *host_path;
    } cases[] = {
        {"sim, by name", PLATFORM_TYPE_SIM, 8, 2, "edge", "D/vamir/vesk/8g//platform_edge.json",
         "D/vamir/vesk/device.json"},
        {"sim, nothing readable", PLATFORM_TYPE_SIM, 8, 2, "core", "D/vamir/vesk/platform_device.json",
         "D/vamir/vesk/device.json"},
        {"sim, other asic, 16g", PLATFORM_TYPE_SIM, 16, 1, "core",
         "D/vamir/halde/16g/platform_device.json", "D/vamir/halde/device.json"},
        {"hw, board word", PLATFORM_TYPE_HW, 8, 2, "core",
         "D/vamir/8g/platform_test_board_device.json", "D/device-core.json"},
        {"hw, empty profile name is tried first", PLATFORM_TYPE_HW, 32, 2, "",
         "D/vamir/32g/platform_.json", "D/device.json"},
        {"hw, by name at the top", PLATFORM_TYPE_HW, 4, 2, "top", "D/platform_top.json",
         "D/device-top.json"},
        {"hw, board word at the top", PLATFORM_TYPE_HW, 4, 2, "none",
         "D/platform_test_board_device.json", "D/device-none.json"},
    };
    // Every row sets all four inputs, so nothing carries over from the row before. Paths are
    // compared as text, so the double slash in the first row counts.
    for (const auto &c : cases) {
        core::qdx_state_base::platform_type_ = c.platform;
        catalog_.memory_size = c.memory;
        catalog_.asics[0].type = c.asic;
        state_.device_profile_ = c.device_profile;
        rareva::thread_profiles_s got = rareva::thread_profiles(state_);
        EXPECT_EQ(rel(got.platform), c.platform_path) << c.name;
        EXPECT_EQ(rel(got.host), c.host_path) << c.name;
        EXPECT_EQ(got.host_mac, "") << c.name;
    }
}

TEST_F(ThreadProfilesTest, HwWithNothingReadableTakesTheLastUnchecked)
{
    core::qdx_state_base::platform_type_ = PLATFORM_TYPE_HW;
    state_.device_profile_ = "core";
    // No file was written: the last candidate comes back without a check, so a returned path is no
    // proof that the file exists.
    EXPECT_EQ(rel(rareva::thread_profiles(state_).platform), "D/platform_device.json");
}

TEST_F(ThreadProfilesTest, NoCatalogNoProfiles)
{
    state_.catalog_ = nullptr;
    rareva::thread_profiles_s got = rareva::thread_profiles(state_);
    EXPECT_TRUE(got.platform.empty() && got.host.empty());
}

TEST_F(ThreadProfilesTest, HostMacFileFromSysconfigOffTheSimulator)
{
    setenv("SYSCONFIG", "/sysconfig/config0", 1);
    core::qdx_state_base::platform_type_ = PLATFORM_TYPE_HW;
    // The file is not created here; the path is only put together from the variable.
    EXPECT_EQ(rareva::thread_profiles(state_).host_mac, "/sysconfig/config0/hostif_mac.json");
    // SYSCONFIG is still set, so the platform alone empties the path.
    core::qdx_state_base::platform_type_ = PLATFORM_TYPE_SIM;
    EXPECT_EQ(rareva::thread_profiles(state_).host_mac, "");
}

}    // namespace
