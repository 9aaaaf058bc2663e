/*
 * Chooses the two JSON files that describe a device, from the platform, pipeline, memory size,
 * board and profile name. The platform file is searched for from the most specific name to the
 * most general; the device file's path is built without checking that it exists.
 */
#include "rareva/profile_paths.hpp"

#include <unistd.h>

#include <cctype>
#include <initializer_list>

#include "rareva/devicemgr.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace rareva {

namespace {

constexpr uint64_t TWO_GIB = 2147483648ull;

// Makes the board type fit for a file name: "Board A" becomes "board_a".
std::string
board_word (const sdk::lib::catalog *cat)
{
    std::string word = cat->board_type;
    for (char &c : word) {
        c = c == ' ' ? '_' : char(tolower((unsigned char)c));
    }
    return word;
}

bool
readable (const std::string &path)
{
    return access(path.c_str(), R_OK) == 0;
}

// The first readable candidate, else the fallback unchecked.
std::string
first_readable (std::initializer_list<std::string> candidates, const std::string &fallback)
{
    for (const auto &path : candidates) {
        if (readable(path)) {
            return path;
        }
    }
    return fallback;
}

}    // namespace

std::string
memory_dir (const devicemgr_cfg_s &cfg)
{
    // Hardware with exactly 2 GiB of physical memory uses the "4g" directory whatever the catalog
    // says. Other sizes follow the catalog, and a size not listed below gives "8g".
    if (cfg.platform == sdk::platform::PLATFORM_TYPE_HW &&
        sdk::lib::pal_mem_get_phys_totalsize() == TWO_GIB) {
        return "4g";
    }
    switch (cfg.catalog->memory_size) {
    case 4:
        return "4g";
    case 16:
        return "16g";
    case 32:
        return "32g";
    default:
        return "8g";
    }
}

profile_paths_s
device_profile_paths (const devicemgr_cfg_s &cfg)
{
    const sdk::lib::catalog *cat = cfg.catalog;
    // Must come before memory_dir and board_word, which read the catalog without a check.
    if (cat == nullptr) {
        return {};
    }
    const std::string &d = cfg.cfg_path;
    const std::string dp = d + "/" + cfg.pipeline;
    const std::string m = memory_dir(cfg);
    const std::string &q = cfg.device_profile;
    const std::string by_name = "platform_" + q + ".json";
    const std::string by_board = "platform_" + board_word(cat) + "_device.json";
    if (cfg.platform == sdk::platform::PLATFORM_TYPE_SIM) {
        std::string c = cat->asics[0].type == sdk::lib::CATALOG_ASIC_TYPE_VESK ? "vesk" : "halde";
        std::string dpcm = dp + "/" + c + "/" + m + "/";
        return {first_readable({dpcm + "/" + by_name, dpcm + "platform_device.json"},
                               dp + "/" + c + "/platform_device.json"),
                dp + "/" + c + "/device.json"};
    }
    // With cfg_path "/c", pipeline "p", a 16 in the catalog and profile "x", the search starts at
    // "/c/p/16g/platform_x.json", then tries the board's name and the plain name there, and last
    // the same names directly under "/c".
    std::string dpm = dp + "/" + m + "/";
    return {first_readable({dpm + by_name, dpm + by_board, dpm + "platform_device.json",
                            d + "/" + by_name, d + "/" + by_board},
                           d + "/platform_device.json"),
            q.empty() ? d + "/device.json" : d + "/device-" + q + ".json"};
}

}    // namespace rareva
