// The UEFI settings: defaults by the card's capabilities, the round trip
// through the system configuration file, the reboot flag and the LED.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/test/devapi_double.hpp"
#include "rareva/hii.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/config/config.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/test/runenv_card.hpp"
#include "sdk/test/support.hpp"

using sdk::lib::catalog;
using sdk::lib::runenv;
namespace fs = std::filesystem;

namespace {

// Counts the LED calls and fails them on request.
class led_devapi : public devemu_test::devapi_double {
public:
    int led_calls = 0;
    sdk::sdk_ret_t led_result = sdk::SDK_RET_OK;
    sdk::sdk_ret_t hii_set_uid_led(bool) override
    {
        // Counted before the result is returned, so a failed call counts too.
        led_calls++;
        return led_result;
    }
};

// Gives each test its own directory and configuration file. The environment variable, the board
// state, the part id and the file path are shared by the whole process, so SetUp sets them again
// each time.
class HiiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("CONFIG_PATH", dir_.path().c_str(), 1);
        sdk::lib::pal_board_state()->env = sdk::lib::PAL_ENV_SIM;
        sdk::lib::pal_board_state()->alom_present = 0;
        catalog::part_id.clear();
        card("Ferrow25 OCP");
        fs::create_directories(dir_.path() + "/sysconfig/config0");
        runenv::system_config_file = dir_.path() + "/sysconfig/config0/system-config.json";
        fs::create_directories(fs::path(flag_).parent_path());
        // The flag lies on the card and not in dir_, so it is removed by hand before and after
        // each test.
        fs::remove(flag_);
    }
    void TearDown() override
    {
        catalog::destroy(runenv::catalog_db);
        // Leaves no pointer to the destroyed catalog for the next test.
        runenv::catalog_db = nullptr;
        fs::remove(flag_);
    }

    void card(const char *board_type) { sdk::test::runenv_card(CONF_DIR, dir_.path(), board_type); }

    void write_config(const std::string &text)
    {
        // The text goes to a second file that is closed before the rename, so the configuration
        // file is replaced whole.
        std::string tmp = runenv::system_config_file + ".new";
        std::ofstream(tmp) << text;
        fs::rename(tmp, runenv::system_config_file);
    }

    bool file_has_hii(void)
    {
        return bool(sdk::lib::config::get_child_optional(runenv::system_config_file, "hii"));
    }

    sdk::test::temp_dir dir_{"hii_test"};
    std::string flag_ = sdk::card_path(HII_REBOOT_FLAG_FILE);
    led_devapi devapi_;
};

TEST_F(HiiTest, DefaultsAndCapabilitiesFollowTheCard)
{
    // The two boards are opposites: the OCP one offers the OOB setting and starts with it off, the
    // other lacks that capability and reports it on.
    const struct {
        const char *board_type;
        bool oob_en;
        uint32_t caps;
    } cases[] = {
        {"Ferrow25 OCP", false, HII_CAP_OOB_MGMT | HII_CAP_UID_LED},
        {"Ferrow100", true, HII_CAP_UID_LED},
    };
    for (const auto &c : cases) {
        card(c.board_type);
        // Built after card(), so that it meets the board of this case.
        HII hii(&devapi_);
        EXPECT_EQ(hii.GetOobEn(), c.oob_en) << c.board_type;
        EXPECT_EQ(hii.GetCapabilities(), c.caps) << c.board_type;
        EXPECT_FALSE(hii.GetLedStatus());
        EXPECT_FALSE(hii.GetVlanEn("eth0"));
        EXPECT_EQ(hii.GetVlan("eth0"), 0);
    }
}

TEST_F(HiiTest, SettingsRoundTripThroughTheFileAndResetRemovesThem)
{
    {
        // This object is gone before the file is read again, so the values seen below can only
        // come from the file.
        HII hii(&devapi_);
        ASSERT_EQ(hii.SetOobEn(true), sdk::SDK_RET_OK);
        ASSERT_EQ(hii.SetVlanCfg("eth0", true, 4000), sdk::SDK_RET_OK);
        // The number is kept even while the VLAN is disabled, as the two are stored separately.
        ASSERT_EQ(hii.SetVlanCfg("eth1", false, 7), sdk::SDK_RET_OK);
    }
    EXPECT_EQ(sdk::lib::config::get<bool>(runenv::system_config_file, "hii.oob_en", false), true);

    HII reread(&devapi_);
    EXPECT_TRUE(reread.GetOobEn());
    EXPECT_TRUE(reread.GetVlanEn("eth0"));
    EXPECT_EQ(reread.GetVlan("eth0"), 4000);
    EXPECT_FALSE(reread.GetVlanEn("eth1"));
    EXPECT_EQ(reread.GetVlan("eth1"), 7);

    ASSERT_EQ(reread.Reset(), sdk::SDK_RET_OK);
    EXPECT_FALSE(file_has_hii());
    EXPECT_FALSE(reread.GetVlanEn("eth0"));
    EXPECT_EQ(reread.GetVlan("eth0"), 0);
    EXPECT_FALSE(reread.GetOobEn());
    // A new object would pick up anything that Reset had left in the file.
    EXPECT_FALSE(HII(&devapi_).GetVlanEn("eth0"));
}

TEST_F(HiiTest, VlanCountsOnlyWhenTheWholeTextIsANumber)
{
    // Spaces around the number are accepted, but not inside it. "12ab" must not be read as 12,
    // "0x10" not as 16, and "-1" must not wrap to 65535; whatever is not a plain number in range
    // gives 0.
    const struct {
        const char *text;
        uint16_t vlan;
    } cases[] = {
        {"12ab", 0}, {" 4095 ", 4095}, {"4095", 4095}, {"65536", 0},
        {"-1", 0},   {"", 0},          {"0x10", 0},    {"1 2", 0},
    };
    for (const auto &c : cases) {
        // The quotes around the value belong to the two raw strings, so the VLAN is stored as
        // text.
        write_config(std::string(R"({"hii": {"device_cfg": {"eth0": {"vlan": ")") + c.text +
                     R"("}}}})");
        EXPECT_EQ(HII(&devapi_).GetVlan("eth0"), c.vlan) << "'" << c.text << "'";
    }
}

TEST_F(HiiTest, OobEnWithTheCurrentValueTouchesNothing)
{
    HII hii(&devapi_);
    // With the file gone, any save would show by creating it. The setting is already off on this
    // card, so switching it off is no change.
    fs::remove(runenv::system_config_file);
    ASSERT_EQ(hii.SetOobEn(false), sdk::SDK_RET_OK);
    EXPECT_FALSE(fs::exists(runenv::system_config_file));
    EXPECT_FALSE(fs::exists(flag_));
}

TEST_F(HiiTest, ChangedOobEnRaisesTheRebootFlagReadableByAll)
{
    HII hii(&devapi_);
    ASSERT_EQ(hii.SetOobEn(true), sdk::SDK_RET_OK);
    struct stat st;
    // lstat looks at the entry itself and not at the target of a link, so the next check proves a
    // regular file. The 07777 mask also covers the set-id and sticky bits, which must be clear.
    ASSERT_EQ(lstat(flag_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_size, 0);
    // A flag already raised stays as it is.
    ASSERT_EQ(hii.SetOobEn(false), sdk::SDK_RET_OK);
    EXPECT_TRUE(fs::exists(flag_));
}

TEST_F(HiiTest, RebootFlagNeverFollowsAPlantedLink)
{
    const std::string target = dir_.path() + "/planted";
    // The target does not exist, so following the link would create it. The setting still
    // succeeds, although the flag cannot be raised.
    fs::create_symlink(target, flag_);
    HII hii(&devapi_);
    EXPECT_EQ(hii.SetOobEn(true), sdk::SDK_RET_OK);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(flag_));
}

TEST_F(HiiTest, FailedSaveKeepsTheOldValueSoThatARetryWrites)
{
    HII hii(&devapi_);
    // A directory where the file goes: the store cannot replace it.
    fs::remove(runenv::system_config_file);
    fs::create_directory(runenv::system_config_file);
    EXPECT_EQ(hii.SetOobEn(true), sdk::SDK_RET_ERR);
    // The old value has to stay in memory: if it already read true, the retry below would count as
    // no change and write nothing.
    EXPECT_FALSE(hii.GetOobEn());
    EXPECT_EQ(hii.SetVlanCfg("eth0", true, 5), sdk::SDK_RET_ERR);
    EXPECT_FALSE(hii.GetVlanEn("eth0"));
    EXPECT_FALSE(fs::exists(flag_));

    fs::remove(runenv::system_config_file);
    // An empty file, holding no JSON yet, must not keep the settings from being saved.
    std::ofstream(runenv::system_config_file).close();
    ASSERT_EQ(hii.SetOobEn(true), sdk::SDK_RET_OK);
    EXPECT_TRUE(HII(&devapi_).GetOobEn());
    EXPECT_TRUE(fs::exists(flag_));
}

TEST_F(HiiTest, LedGoesThroughTheDeviceApiOnlyWhenItChanges)
{
    HII hii(&devapi_);
    ASSERT_EQ(hii.SetLedStatus(true), sdk::SDK_RET_OK);
    // The LED is already on, so this succeeds without a second call to the device.
    ASSERT_EQ(hii.SetLedStatus(true), sdk::SDK_RET_OK);
    EXPECT_EQ(devapi_.led_calls, 1);
    EXPECT_TRUE(hii.GetLedStatus());

    devapi_.led_result = sdk::SDK_RET_ERR;
    EXPECT_EQ(hii.SetLedStatus(false), sdk::SDK_RET_ERR);
    // A refused change leaves the reported state as it was, so the LED still reads as on.
    EXPECT_TRUE(hii.GetLedStatus());

    // Without a device API nothing can carry out the change, so it is reported as an error.
    EXPECT_EQ(HII(nullptr).SetLedStatus(true), sdk::SDK_RET_ERR);
}

TEST(HiiAttrNames, UnknownIdsHaveOneName)
{
    EXPECT_EQ(hii_attr_to_str(VORTA_HII_ATTR_OOB_EN), "VORTA_HII_ATTR_OOB_EN");
    EXPECT_EQ(hii_attr_to_str(VORTA_HII_ATTR_VLAN), "VORTA_HII_ATTR_VLAN");
    // Ids above and below the known ones get the same name, so any number may be passed when
    // logging.
    EXPECT_EQ(hii_attr_to_str(3), "VORTA_HII_ATTR_UNKNOWN");
    EXPECT_EQ(hii_attr_to_str(-1), "VORTA_HII_ATTR_UNKNOWN");
}

}    // namespace
