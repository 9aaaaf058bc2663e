/*
 * Fills the identification block that a driver reads from the device-command page, and maps that
 * page into the process. Chip type and revision come from one register, while the serial number
 * and software version come from the card only on real or emulated hardware. A version that cannot
 * be read is tolerated, but a page that cannot be mapped ends the process.
 */
#include "devcmd_info.hpp"

#include <boost/property_tree/ptree.hpp>
#include <cstring>
#include <string>

#include "device_fatal.hpp"
#include "rareva/logger.hpp"
#include "sdk/card_root.hpp"
#include "sdk/json_read.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/fru/fru.hpp"

namespace {

constexpr const char *VERSION_FILE = "/nic/conf/VERSION.json";

// The field is cleared first so that no old bytes follow a short text. Longer text is cut to
// VORTA_DEV_INFO_STR_LEN - 1 characters, which leaves the final zero in place.
void
copy_bounded (char (&field)[VORTA_DEV_INFO_STR_LEN], const std::string &text)
{
    memset(field, 0, sizeof(field));
    strncpy(field, text.c_str(), sizeof(field) - 1);
}

// The software version of the card; empty, with an error line, when the
// version file or its key is missing, so that serving still starts.
std::string
card_sw_version (void)
{
    try {
        boost::property_tree::ptree tree;
        sdk::json_read(sdk::card_path(VERSION_FILE), tree);
        return tree.get<std::string>("sw.version");
    } catch (const std::exception &e) {
        NIC_LOG_ERR("No sw.version in {} ({}): fw_version left empty", VERSION_FILE, e.what());
        return "";
    }
}

}    // namespace

void
devcmd_info_fill (vorta_dev_info_regs *regs, uint32_t signature,
                  sdk::platform::platform_type_t platform)
{
    uint32_t chip = sdk::lib::pal_reg_rd32(sdk::lib::CHIP_ID_REG);
    regs->signature = signature;
    regs->version = VORTA_DEV_INFO_VERSION;
    regs->asic_type = chip & sdk::lib::CHIP_ID_TYPE_MASK;
    regs->asic_rev = (chip >> sdk::lib::CHIP_ID_REV_SHIFT) & sdk::lib::CHIP_ID_REV_MASK;

    std::string serial = "sim", version = "0.1.0-sim";
    if (platform == sdk::platform::PLATFORM_TYPE_HAPS ||
        platform == sdk::platform::PLATFORM_TYPE_HW) {
        // Cleared so that a read which yields nothing does not leave "sim" as a card's serial
        // number.
        serial.clear();
        sdk::platform::readfrukey("serial-number", serial);
        version = card_sw_version();
    }
    copy_bounded(regs->serial_num, serial);
    copy_bounded(regs->fw_version, version);
}

vorta_dev_regs *
devcmd_page_map (const std::string &name, uint64_t regs_mem_addr)
{
    void *va = sdk::lib::pal_mem_map(regs_mem_addr, VORTA_DEV_PAGE_SIZE, 0);
    if (va == nullptr) {
        device_fatal("{}: Failed to map register region", name);
    }
    return static_cast<vorta_dev_regs *>(va);
}
