/*
 * Tests the state object that gathers a card's start-up data: environment defaults, platform mode,
 * firmware version, FRU data, and the whole of init and destroy. The fixture lays out the files
 * and environment variables first, because the constructor already reads the environment. Parsing
 * then fills the object's fields, except for the platform type, init mode and domain, which are
 * static and shared by all instances. Tests that depend on the platform type therefore set it
 * themselves or rely on the reset in SetUp.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qdx/qdx_state_base.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/platform/fru/fru.hpp"
#include "sdk/test/expect_assert.hpp"
#include "sdk/test/support.hpp"

namespace {

using core::qdx_state_base;
using sdk::platform::platform_type_t;

// The pipeline API's state in its smallest form: the base alone.
class test_state : public qdx_state_base {};

// A configuration directory of its own (the simulation catalog and the
// pipeline configuration), a FRU cache, and the card's version and
// start-up files below the card root.
class StateBaseTest : public ::testing::Test {
protected:
    // Brings the card to a known start: a simulation configuration, a complete FRU and no version
    // or start-up files. Tests then change only the piece they are about.
    void SetUp() override
    {
        namespace fs = std::filesystem;
        fs::create_directories(conf() + "/halde");
        fs::create_directories(conf() + "/vamir");
        fs::create_directories(dir_.path() + "/tmp");
        // The catalog is a copy, so a test can damage it without touching the source directory.
        fs::copy_file(std::string(CONF_DIR) + "/halde/catalog.json", conf() + "/halde/catalog.json");
        fs::create_directories(sdk::card_path("/nic/conf"));
        // The environment belongs to the process, so a value left by one test would hide the
        // default that another expects.
        for (const char *name : {"CONFIG_PATH", "QDXPKG_TOPDIR", "IPC_MOCK_MODE", "ASIC",
                                 "QDX_UPG_INIT_MODE"}) {
            unsetenv(name);
        }
        setenv("CONFIG_PATH", conf().c_str(), 1);
        setenv("TMP_DIR", (dir_.path() + "/tmp").c_str(), 1);
        // A missing file shows only in the return value, which is ignored, so it makes no
        // difference whether an earlier test wrote one.
        remove(sdk::card_path(qdx_state_base::VERSION_FILE).c_str());
        remove(sdk::card_path(sdk::upg::INIT_MODE_FILE).c_str());
        remove(sdk::card_path(sdk::upg::INIT_DOMAIN_FILE).c_str());
        sdk::lib::board_state_s *board = sdk::lib::pal_board_state();
        ASSERT_NE(board, nullptr);
        board->env = sdk::lib::PAL_ENV_SIM;
        // Static, so the type set by an earlier test would still be there.
        qdx_state_base::platform_type_ = sdk::platform::PLATFORM_TYPE_NONE;
        write_fru(R"({"mac-address": "00:ae:cd:01:02:03", "product-name": "Ferrow 25"})");
        write_config(R"({"mode": "sim"})");
    }

    std::string conf(void) const { return dir_.path() + "/conf"; }
    static void write(const std::string &path, const std::string &text)
    {
        // The stream is a temporary: it truncates the file, writes, and closes at the end of the
        // statement, so the code under test can read the text at once.
        std::ofstream(path) << text;
    }
    void write_config(const std::string &text) const { write(conf() + "/vamir/hal_hw.json", text); }
    static void write_version(const std::string &text)
    {
        write(sdk::card_path(qdx_state_base::VERSION_FILE), text);
    }
    // The FRU as its cache gives it; the next read loads it.
    void write_fru(const std::string &text) const
    {
        write(dir_.path() + "/tmp/fru.json", text);
        sdk::platform::readfrukey_reload();
    }

    sdk::test::temp_dir dir_{"appcore_test"};
};

TEST_F(StateBaseTest, EnvironmentDefaults)
{
    const std::string root_conf = sdk::card_path("/nic/conf/");
    const struct {
        const char *config_path;    // null: unset
        const char *cfg_path;       // null: the card's default, and two slashes
    } cases[] = {
        {nullptr, nullptr},
        {"", "./"},
        {"/opt/conf", "/opt/conf/"},
    };
    for (const auto &c : cases) {
        if (c.config_path) {
            setenv("CONFIG_PATH", c.config_path, 1);
        } else {
            unsetenv("CONFIG_PATH");
        }
        test_state state;
        // The default directory already ends in a slash and the state adds its own, hence the two
        // slashes when the variable is unset; "/opt/conf" becomes "/opt/conf/".
        EXPECT_EQ(state.cfg_path_, c.cfg_path ? c.cfg_path : root_conf + "/")
            << (c.config_path ? c.config_path : "unset");
        // The constructor writes its default back to the environment when the variable was unset,
        // without the added slash, and leaves a value that was set alone. Both branches give a
        // std::string, so the texts are compared and not the pointers.
        EXPECT_EQ(getenv("CONFIG_PATH"), c.config_path ? c.config_path : root_conf);
    }
    // SetUp removed this variable, so the value comes from the states constructed in the loop.
    EXPECT_STREQ(getenv("QDXPKG_TOPDIR"), sdk::card_path("/nic/").c_str());
    EXPECT_FALSE(test_state().ipc_mock_mode_);

    // Both variables must be set before the construction below. A package directory that is
    // already set is kept, and IPC_MOCK_MODE counts as on once it is set.
    setenv("QDXPKG_TOPDIR", "/opt/pkg", 1);
    setenv("IPC_MOCK_MODE", "", 1);
    test_state state;
    EXPECT_STREQ(getenv("QDXPKG_TOPDIR"), "/opt/pkg");
    EXPECT_TRUE(state.ipc_mock_mode_);
    EXPECT_TRUE(state.timers_.empty());
    EXPECT_EQ(state.catalog_, nullptr);
}

TEST_F(StateBaseTest, PlatformModeOfTheConfiguration)
{
    const struct {
        const char *mode;
        // The starting type matters where the mode is not recognised: "HW" in capitals starts at
        // SIM and must end at SIM, which tells a type left alone from one reset to NONE.
        platform_type_t before, after;
    } cases[] = {
        {"sim", sdk::platform::PLATFORM_TYPE_NONE, sdk::platform::PLATFORM_TYPE_SIM},
        {"hw", sdk::platform::PLATFORM_TYPE_NONE, sdk::platform::PLATFORM_TYPE_HW},
        {"rtl", sdk::platform::PLATFORM_TYPE_NONE, sdk::platform::PLATFORM_TYPE_RTL},
        {"haps", sdk::platform::PLATFORM_TYPE_NONE, sdk::platform::PLATFORM_TYPE_HAPS},
        {"mock", sdk::platform::PLATFORM_TYPE_NONE, sdk::platform::PLATFORM_TYPE_MOCK},
        // not a mode of the configuration: the type stays as it was
        {"zebu", sdk::platform::PLATFORM_TYPE_NONE, sdk::platform::PLATFORM_TYPE_NONE},
        {"HW", sdk::platform::PLATFORM_TYPE_SIM, sdk::platform::PLATFORM_TYPE_SIM},
    };
    test_state state;
    for (const auto &c : cases) {
        write_config(std::string(R"({"mode": ")") + c.mode + "\"}");
        // The type is static and survives from row to row, so each row sets its own start.
        qdx_state_base::platform_type_ = c.before;
        // An unknown mode still returns OK; the result speaks of reading the file, not of knowing
        // the mode.
        EXPECT_EQ(state.parse_global_config_("vamir", "hal_hw.json"), sdk::SDK_RET_OK) << c.mode;
        EXPECT_EQ(qdx_state_base::platform_type_, c.after) << c.mode;
    }
}

TEST_F(StateBaseTest, ConfigurationThatGivesNoMode)
{
    // Well-formed JSON of 200 characters, a hundred arrays deep. It is a named string because the
    // table keeps only its c_str pointer, which must stay valid through the loop.
    const std::string DEEP_JSON = std::string(100, '[') + std::string(100, ']');
    const struct {
        const char *text;    // null: no file
        // A file that cannot be opened gives SDK_RET_ERR; one that is there but unusable gives
        // SDK_RET_INVALID_ARG.
        sdk::sdk_ret_t ret;
        const char *printed;
    } cases[] = {
        {nullptr, sdk::SDK_RET_ERR, "Config file "},
        {R"({"modes": "hw"})", sdk::SDK_RET_INVALID_ARG, "No such node (mode)"},
        // a damaged file is a failed step, not an exception out of start-up
        {R"({"mode": )", sdk::SDK_RET_INVALID_ARG, "hal_hw.json"},
        // beyond the JSON reader's limits: refused before it is parsed
        {DEEP_JSON.c_str(), sdk::SDK_RET_INVALID_ARG, "than the limit of"},
    };
    test_state state;
    for (const auto &c : cases) {
        // SetUp has written this file, so it must go before each row or the row without a file
        // would find one.
        std::filesystem::remove(conf() + "/vamir/hal_hw.json");
        if (c.text) {
            write_config(c.text);
        }
        // Only one capture of stderr can be open at a time; GetCapturedStderr ends it before the
        // next row starts another.
        testing::internal::CaptureStderr();
        EXPECT_EQ(state.parse_global_config_("vamir", "hal_hw.json"), c.ret);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        // Still the NONE of SetUp: a failed parse must not alter the type.
        EXPECT_EQ(qdx_state_base::platform_type_, sdk::platform::PLATFORM_TYPE_NONE);
    }
    testing::internal::CaptureStderr();
    state.parse_global_config_("vamir", "other.json");
    // Checks the whole message, including the path built from configuration directory, pipeline
    // and file name.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Config file " + conf() + "/vamir/other.json doesn't exist or not accessible\n");
}

TEST_F(StateBaseTest, FirmwareVersionFile)
{
    const struct {
        const char *text;    // null: no file
        sdk::sdk_ret_t ret;
        // The keys are read in this order and reading stops at the first one missing: without
        // "pipeline", the build time is not taken although the text has it.
        const char *version, *pipeline, *build_time;
    } cases[] = {
        {R"({"sw": {"version": "1.2.3", "pipeline": "vamir", "build_time": "today"}})",
         sdk::SDK_RET_OK, "1.2.3", "vamir", "today"},
        // the keys before the missing one are kept
        {R"({"sw": {"version": "1.2.3", "build_time": "today"}})", sdk::SDK_RET_INVALID_ARG,
         "1.2.3", "", ""},
        {nullptr, sdk::SDK_RET_ERR, "", "", ""},
        {"{\"sw\": [", sdk::SDK_RET_INVALID_ARG, "", "", ""},
    };
    // One state serves all rows, so each call must also clear what the one before stored: the row
    // without a file may not still show version 1.2.3.
    test_state state;
    for (const auto &c : cases) {
        remove(sdk::card_path(qdx_state_base::VERSION_FILE).c_str());
        if (c.text) {
            write_version(c.text);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(state.parse_firmware_version_file_(), c.ret) << (c.text ? c.text : "no file");
        // The message is not checked here; the call is needed to end the capture.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(state.sw_version_, c.version);
        EXPECT_EQ(state.sw_pipeline_, c.pipeline);
        EXPECT_EQ(state.sw_build_time_, c.build_time);
    }
}

TEST_F(StateBaseTest, MacAddressAndProductNameFromTheFru)
{
    const struct {
        const char *fru;
        // Without a MAC in the FRU the address is 02:22:22:11:11:11, as long as the platform type
        // is not HW.
        uint8_t mac[6];
        // A dash takes the place of a product name the FRU does not give.
        const char *product;
    } cases[] = {
        {R"({"mac-address": "00:ae:cd:01:02:03", "product-name": "Ferrow 25"})",
         {0x00, 0xae, 0xcd, 0x01, 0x02, 0x03}, "Ferrow 25"},
        {R"({"product-name": ""})", {0x02, 0x22, 0x22, 0x11, 0x11, 0x11}, "-"},
        // bytes the text does not give keep their value
        {R"({"mac-address": "0a:0b"})", {0x0a, 0x0b, 0, 0, 0, 0}, "-"},
    };
    for (const auto &c : cases) {
        write_fru(c.fru);
        // A new state for each row, so bytes from the previous address cannot show through:
        // "0a:0b" must leave the last four at zero.
        test_state state;
        state.set_system_info_();
        EXPECT_EQ(std::vector<uint8_t>(state.sys_mac_, state.sys_mac_ + 6),
                  std::vector<uint8_t>(c.mac, c.mac + 6))
            << c.fru;
        EXPECT_EQ(state.product_name_, c.product);
    }
}

TEST_F(StateBaseTest, HardwareWithoutFruMacStops)
{
    write_fru("{}");
    // On HW the fallback address is not used, so a FRU without a MAC fails an assertion instead.
    qdx_state_base::platform_type_ = sdk::platform::PLATFORM_TYPE_HW;
    test_state state;
    EXPECT_SDK_ASSERT(state.set_system_info_(), "No MAC address in the FRU");
}

TEST_F(StateBaseTest, InitReadsEverythingAndDestroyReleasesTheCatalog)
{
    // The files end in a newline, which must not keep the words from being recognised as HITLESS
    // and domain B below.
    write(sdk::card_path(sdk::upg::INIT_MODE_FILE), "hitless\n");
    write(sdk::card_path(sdk::upg::INIT_DOMAIN_FILE), "dom_b\n");
    write_version(R"({"sw": {"version": "1.2.3", "pipeline": "vamir", "build_time": "today"}})");
    test_state state;
    EXPECT_EQ(state.init(sdk::types::TRACE_LEVEL_INFO, "vamir", "hal_hw.json", ""),
              sdk::SDK_RET_OK);
    EXPECT_EQ(state.trace_level_, sdk::types::TRACE_LEVEL_INFO);
    EXPECT_EQ(qdx_state_base::platform_type_, sdk::platform::PLATFORM_TYPE_SIM);
    EXPECT_EQ(qdx_state_base::init_mode_, sdk::platform::SYSINIT_MODE_HITLESS);
    EXPECT_EQ(qdx_state_base::domain_, sdk::platform::SYSINIT_DOMAIN_B);
    // The last byte of 00:ae:cd:01:02:03, from the FRU cache that SetUp wrote.
    EXPECT_EQ(state.sys_mac_[5], 0x03);
    EXPECT_EQ(state.sw_version_, "1.2.3");
    ASSERT_NE(state.catalog_, nullptr);
    // Releases what the object holds but not the object, which is on this stack and is read again
    // in the next line.
    qdx_state_base::destroy(&state);
    EXPECT_EQ(state.catalog_, nullptr);
    // Twice is harmless: what was released is not released again.
    qdx_state_base::destroy(&state);
}

TEST_F(StateBaseTest, InitStopsWithoutModeOrCatalog)
{
    test_state state;
    write_config("{}");
    // The pattern is a regular expression, hence the escaped parentheses. It quotes the asserted
    // condition, so rewording that condition in init also means changing it here.
    EXPECT_SDK_ASSERT(state.init(sdk::types::TRACE_LEVEL_INFO, "vamir", "hal_hw.json", ""),
                      "parse_global_config_\\(pipeline, cfg_file\\) == SDK_RET_OK");
    // With the mode back in place, the damaged catalog is the only thing left to stop init.
    write_config(R"({"mode": "sim"})");
    write(conf() + "/halde/catalog.json", "{");
    EXPECT_SDK_ASSERT(state.init(sdk::types::TRACE_LEVEL_INFO, "vamir", "hal_hw.json", ""),
                      "ASSERT FAILURE\\(\\(catalog_ != NULL\\)\\)");
}

}    // namespace
