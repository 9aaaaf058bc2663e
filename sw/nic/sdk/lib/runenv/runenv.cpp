#include "sdk/lib/runenv/runenv.hpp"

#include <cstring>

#include "sdk/card_root.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/config/config.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace sdk::lib {

std::string runenv::running_image;
catalog *runenv::catalog_db;
std::string runenv::system_config_file =
    sdk::card_path("/sysconfig/config0/system-config.json");

namespace {

constexpr const char RUNNING_IMAGE[] = "zidid";
constexpr const char *DIAG_IMAGES[] = {"diagfw", "extdiag"};
constexpr const char GOLD_IMAGE[] = "goldfw";

// The card model of the SWM family on which the UID LED feature is not
// offered.
constexpr const char SWM_NO_UID_LED_PART_ID[] = "68-0026";

constexpr uint32_t CARD_ID_FERROW25_OCP = 3;
constexpr uint32_t CARD_ID_ZHC2_25 = 4, CARD_ID_ZHC2_100 = 5;
// CPLD registers of out-of-band management on the ZHC2 cards: a readable
// status register, and the enable bit.
constexpr uint32_t CPLD_REG_OOB_STATUS = 10, CPLD_REG_OOB_CTRL = 18;
constexpr int CPLD_READ_FAILED_BIT = 0x80, CPLD_OOB_ENABLE_BIT = 0x02;

constexpr const char *QUERY_TEXTS[] = {
    "Feature is capable",  "Feature is not capable", "Feature is disabled",
    "Feature is enabled",  "Feature Qury Failed",    "Feature query is not supported",
};

const std::string &
image (void)
{
    if (runenv::running_image.empty()) {
        runenv::running_image = runenv::get_running_image();
    }
    return runenv::running_image;
}

catalog *
board (void)
{
    if (runenv::catalog_db == nullptr) {
        runenv::catalog_db = catalog::factory("", "");
    }
    return runenv::catalog_db;
}

bool
zhc2_card (const catalog &c)
{
    return c.card_id == CARD_ID_ZHC2_25 || c.card_id == CARD_ID_ZHC2_100;
}

// On the SWM cards but the OCP one, out-of-band management needs the ALOM
// adapter.
bool
swm_without_alom (const catalog &c)
{
    return c.card_id != CARD_ID_FERROW25_OCP && pal_cpld_is_alom_present() == 0;
}

}    // namespace

void
runenv::strip (char *text)
{
    size_t len = text ? strlen(text) : 0;
    if (len && text[len - 1] == '\n') {
        text[len - 1] = '\0';
    }
}

std::string
runenv::get_running_image (void)
{
    return RUNNING_IMAGE;
}

bool
runenv::is_diag_image (void)
{
    for (const char *diag : DIAG_IMAGES) {
        if (image() == diag) {
            return true;
        }
    }
    return false;
}

bool
runenv::is_gold_image (void)
{
    return image() == GOLD_IMAGE;
}

const char *
runenv::err_str (feature_query_ret_e ret)
{
    return ret < std::size(QUERY_TEXTS) ? QUERY_TEXTS[ret] : "Unknown error-code";
}

feature_query_ret_e
runenv::is_feature_capable (feature_e feature)
{
    catalog *c = board();
    if (c == nullptr) {
        return FEATURE_QUERY_FAILED;
    }
    switch (feature) {
    case FEATURE_OOB_MGMT:
        if (c->is_card_ferrow25_swm()) {
            return swm_without_alom(*c) ? FEATURE_NOT_CAPABLE : FEATURE_CAPABLE;
        }
        return zhc2_card(*c) ? FEATURE_CAPABLE : FEATURE_NOT_CAPABLE;
    case FEATURE_UID_LED:
        return c->is_card_ferrow25_swm() && catalog::part_id == SWM_NO_UID_LED_PART_ID
                   ? FEATURE_NOT_CAPABLE
                   : FEATURE_CAPABLE;
    }
    return FEATURE_QUERY_UNSUPPORTED;
}

feature_query_ret_e
runenv::is_feature_enabled (feature_e feature)
{
    feature_query_ret_e capable = is_feature_capable(feature);
    if (capable != FEATURE_CAPABLE) {
        return capable;
    }
    if (feature != FEATURE_OOB_MGMT) {
        return FEATURE_QUERY_UNSUPPORTED;
    }
    const catalog &c = *catalog_db;
    if (c.is_card_ferrow25_swm()) {
        // Capable, so the ALOM adapter is there when the card needs it. The
        // attribute holds whether the host switched it off; when the
        // store cannot answer, it is off.
        sdk_ret_t ret = SDK_RET_ERR;
        bool off = config::get<bool>(system_config_file, "hii.oob_en", false, &ret);
        return off || ret != SDK_RET_OK ? FEATURE_DISABLED : FEATURE_ENABLED;
    }
    if (!zhc2_card(c)) {
        return FEATURE_DISABLED;
    }
    // Either register read failing reads as disabled.
    int status = cpld_reg_rd(CPLD_REG_OOB_STATUS);
    int ctrl = cpld_reg_rd(CPLD_REG_OOB_CTRL);
    bool on = !(status & CPLD_READ_FAILED_BIT) && ctrl >= 0 && (ctrl & CPLD_OOB_ENABLE_BIT);
    return on ? FEATURE_ENABLED : FEATURE_DISABLED;
}

}    // namespace sdk::lib
