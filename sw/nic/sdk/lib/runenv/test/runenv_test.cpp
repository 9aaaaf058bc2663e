/*
 * Runs the feature queries of the run environment against simulated cards. The fixture points
 * CONFIG_PATH and the system configuration file at a temporary directory, and the cases then vary
 * the board type, the ALOM flag, the CPLD registers and the HII attribute. The queries keep their
 * state in static members, so set-up and tear-down must reset what a case may have changed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/test/runenv_card.hpp"
#include "sdk/test/support.hpp"

using namespace sdk::lib;

namespace {

// Each case puts its own card under the run environment.
class RunenvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be set before the first feature query, since that query makes the catalog.
        setenv("CONFIG_PATH", dir_.path().c_str(), 1);
        board_ = pal_board_state();
        ASSERT_NE(board_, nullptr);
        board_->env = PAL_ENV_SIM;
        board_->alom_present = 0;
        runenv::system_config_file = dir_.path() + "/system-config.json";
        // A static that outlives the fixture; a part number left by one case would change the UID
        // LED answer in the next.
        catalog::part_id.clear();
    }
    void TearDown() override
    {
        catalog::destroy(runenv::catalog_db);
        // A new catalog is made only while this pointer is null, so leaving it set would hand the
        // next case a destroyed object.
        runenv::catalog_db = nullptr;
    }

    void card(const char *board_type)
    {
        sdk::test::runenv_card(CONF_DIR, dir_.path(), board_type);
    }

    // Replaces the file, as the configuration store's writers do.
    void system_config(const std::string &text)
    {
        // The new text is written beside the old file and renamed over it, so a reader sees either
        // the old content or the new, never a partly written file.
        std::string tmp = runenv::system_config_file + ".new";
        std::ofstream(tmp) << text;
        std::filesystem::rename(tmp, runenv::system_config_file);
    }

    sdk::test::temp_dir dir_{"runmode_test"};
    board_state_s *board_ = nullptr;
};

TEST_F(RunenvTest, CapabilityByCard)
{
    // The two SWM rows differ only in the ALOM adapter, which alone turns the out-of-band answer;
    // the OCP row is capable without it.
    const struct {
        const char *board_type;
        bool alom;
        feature_query_ret_e oob, uid_led;
    } cases[] = {
        {"Ferrow100", false, FEATURE_NOT_CAPABLE, FEATURE_CAPABLE},
        {"Ferrow25 SWM", false, FEATURE_NOT_CAPABLE, FEATURE_CAPABLE},
        {"Ferrow25 SWM", true, FEATURE_CAPABLE, FEATURE_CAPABLE},
        {"Ferrow25 OCP", false, FEATURE_CAPABLE, FEATURE_CAPABLE},
        {"ZHC2-25", false, FEATURE_CAPABLE, FEATURE_CAPABLE},
        {"ZHC2-100", false, FEATURE_CAPABLE, FEATURE_CAPABLE},
        {"ZHC2-200", false, FEATURE_NOT_CAPABLE, FEATURE_CAPABLE},
    };
    for (const auto &c : cases) {
        card(c.board_type);
        board_->alom_present = c.alom;
        EXPECT_EQ(runenv::is_feature_capable(FEATURE_OOB_MGMT), c.oob) << c.board_type;
        EXPECT_EQ(runenv::is_feature_capable(FEATURE_UID_LED), c.uid_led) << c.board_type;
        EXPECT_EQ(runenv::is_feature_capable(static_cast<feature_e>(7)),
                  FEATURE_QUERY_UNSUPPORTED);
    }
    // The one SWM card model without the UID LED feature.
    card("Ferrow25 OCP");
    catalog::part_id = "68-0026";
    EXPECT_EQ(runenv::is_feature_capable(FEATURE_UID_LED), FEATURE_NOT_CAPABLE);
    // The capability answer comes first: a card that lacks the feature gets NOT_CAPABLE, not the
    // QUERY_UNSUPPORTED of a feature without a switch.
    EXPECT_EQ(runenv::is_feature_enabled(FEATURE_UID_LED), FEATURE_NOT_CAPABLE);
}

TEST_F(RunenvTest, ZhcCardsReadTheCpld)
{
    card("ZHC2-25");
    // The values are signed so that -1 can stand for a failed read. As a bit pattern -1 has every
    // bit set, the enable bit 0x02 too, so the last row passes only because a negative control
    // value is rejected before its bit is tested.
    const struct {
        int16_t status, ctrl;
        feature_query_ret_e want;
    } cases[] = {
        {0x00, 0x02, FEATURE_ENABLED},
        {0x00, 0x00, FEATURE_DISABLED},
        {-1, 0x02, FEATURE_DISABLED},
        {0x80, 0x02, FEATURE_DISABLED},
        {0x00, -1, FEATURE_DISABLED},
    };
    for (const auto &c : cases) {
        board_->cpld_regs[10] = c.status;
        board_->cpld_regs[18] = c.ctrl;
        EXPECT_EQ(runenv::is_feature_enabled(FEATURE_OOB_MGMT), c.want)
            << c.status << " " << c.ctrl;
    }
}

TEST_F(RunenvTest, SwmCardsReadTheHiiAttribute)
{
    card("Ferrow25 SWM");
    // No ALOM adapter is present, so the query ends at the capability check and never reads the
    // attribute.
    EXPECT_EQ(runenv::is_feature_enabled(FEATURE_OOB_MGMT), FEATURE_NOT_CAPABLE);

    card("Ferrow25 OCP");
    // The attribute works in reverse: "true" means the host switched the feature off. A missing
    // attribute takes the default false and so reads as enabled.
    const struct {
        const char *file;
        feature_query_ret_e want;
    } cases[] = {
        {"{}", FEATURE_ENABLED},
        {R"({"hii": {"oob_en": "false"}})", FEATURE_ENABLED},
        {R"({"hii": {"oob_en": "true"}})", FEATURE_DISABLED},
        {"{ broken", FEATURE_DISABLED},    // the store cannot answer
    };
    for (const auto &c : cases) {
        system_config(c.file);
        EXPECT_EQ(runenv::is_feature_enabled(FEATURE_OOB_MGMT), c.want) << c.file;
    }
}

TEST_F(RunenvTest, OtherCardsAndFeatures)
{
    card("Ferrow100");
    EXPECT_EQ(runenv::is_feature_enabled(FEATURE_OOB_MGMT), FEATURE_NOT_CAPABLE);
    EXPECT_EQ(runenv::is_feature_enabled(FEATURE_UID_LED), FEATURE_QUERY_UNSUPPORTED);
    EXPECT_EQ(runenv::is_feature_enabled(static_cast<feature_e>(2)), FEATURE_QUERY_UNSUPPORTED);
}

TEST_F(RunenvTest, NoCatalogFailsTheQuery)
{
    // In this environment no catalog can be made. The null result is not kept, so a later query
    // tries again.
    board_->env = PAL_ENV_ZEBU;
    EXPECT_EQ(runenv::is_feature_capable(FEATURE_OOB_MGMT), FEATURE_QUERY_FAILED);
    EXPECT_EQ(runenv::is_feature_enabled(FEATURE_OOB_MGMT), FEATURE_QUERY_FAILED);

    // The first query on a card with a catalog makes it.
    board_->env = PAL_ENV_SIM;
    setenv("CONFIG_PATH", CONF_DIR, 1);
    EXPECT_EQ(runenv::is_feature_capable(FEATURE_OOB_MGMT), FEATURE_NOT_CAPABLE);
    ASSERT_NE(runenv::catalog_db, nullptr);
    EXPECT_EQ(runenv::catalog_db->board_type, "Ferrow100");
}

TEST_F(RunenvTest, ImagesAndTexts)
{
    // This call also fills running_image, which the check two lines below reads directly.
    EXPECT_FALSE(runenv::is_diag_image());
    EXPECT_FALSE(runenv::is_gold_image());
    EXPECT_EQ(runenv::running_image, "zidid");
    EXPECT_STREQ(runenv::err_str(FEATURE_QUERY_FAILED), "Feature Qury Failed");
    EXPECT_STREQ(runenv::err_str(static_cast<feature_query_ret_e>(7)), "Unknown error-code");
    // Two newlines show that only the last one is removed.
    char text[] = "line\n\n";
    runenv::strip(text);
    EXPECT_STREQ(text, "line\n");
}

}    // namespace
