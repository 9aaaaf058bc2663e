// Choosing and loading the board catalog.
#include "sdk/lib/catalog/catalog.hpp"

#include <libgen.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <cstdlib>
#include <functional>
#include <new>
#include <sstream>

#include "catalog_read.hpp"
#include "sdk/assert.hpp"
#include "sdk/card_root.hpp"
#include "sdk/json_read.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform.hpp"
#include "sdk/platform/fru/fru.hpp"
#include "sdk/trace.hpp"

namespace sdk::lib {

using namespace catalog_read;
using sdk::platform::platform_type_t;

std::string catalog::part_id;

namespace {

// The card maker's own part numbers begin so; their first 7 characters
// name the catalog.
constexpr const char MAKER_PART_PREFIX[] = "68-";
constexpr size_t MAKER_PART_ID_LEN = 7;
// Part numbers of the cards made for server makers, matched on their first
// 6 characters.
constexpr const char *OEM_PART_IDS[] = {"P41851", "P46653", "P57841"};
constexpr size_t OEM_PART_ID_LEN = 6;
constexpr uint32_t NO_SLOT = 0xFF;

platform_type_t
platform_kind (void)
{
    switch (pal_get_env()) {
    case 0: return sdk::platform::PLATFORM_TYPE_HW;
    case 1: return sdk::platform::PLATFORM_TYPE_HAPS;
    case 2: return sdk::platform::PLATFORM_TYPE_ZEBU;
    default: return sdk::platform::PLATFORM_TYPE_SIM;
    }
}

std::string
config_dir (void)
{
    const char *dir = getenv("CONFIG_PATH");
    return (dir ? std::string(dir) : sdk::card_path("/nic/conf")) + "/";
}

std::string
part_id_of (const std::string &part_number)
{
    if (part_number.compare(0, 3, MAKER_PART_PREFIX) == 0) {
        return part_number.substr(0, MAKER_PART_ID_LEN);
    }
    for (const char *oem : OEM_PART_IDS) {
        if (part_number.compare(0, OEM_PART_ID_LEN, oem) == 0) {
            return oem;
        }
    }
    return part_number;
}

// ASCII control characters, NUL among them, whatever the locale.
bool
is_control (char ch)
{
    auto byte = static_cast<unsigned char>(ch);
    return byte < 0x20 || byte == 0x7F;
}

// True when the part id can sit inside a catalog file name: not empty, and
// nothing that could leave the configuration directory or name a hidden or
// special file ('/', a leading '.', NUL and other control characters). A '.'
// or a space inside it is fine.
bool
part_id_names_a_file (const std::string &id)
{
    if (id.empty() || id[0] == '.') {
        return false;
    }
    for (char ch : id) {
        if (ch == '/' || is_control(ch)) {
            return false;
        }
    }
    return true;
}

// The id as a log line may show it: control characters, which could end the
// line or forge another, become '?'.
std::string
printable (std::string id)
{
    for (char &ch : id) {
        ch = is_control(ch) ? '?' : ch;
    }
    return id;
}

// The hardware catalog's name from the FRU part number: the slot variant,
// else the CPLD variant, else the plain name, the first that is readable.
// Empty when the part number cannot be had or cannot name a file.
std::string
hw_catalog_name (const std::string &dir)
{
    std::string part_number(32, '\0');
    if (sdk::platform::readfrukey("part-number", part_number) != 0) {
        SDK_TRACE_ERR("No part number in the FRU: cannot choose the board catalog");
        return "";
    }
    std::string id = part_id_of(part_number);
    if (!part_id_names_a_file(id)) {
        SDK_TRACE_ERR("FRU part number \"%s\" cannot name a catalog file: it is empty, "
                      "starts with '.' or holds '/' or a control character",
                      printable(id).c_str());
        return "";
    }
    catalog::part_id = id;
    std::string name = "catalog_hw_" + id + ".json";
    auto prefer = [&](uint32_t variant) {
        std::string candidate = "catalog_hw_" + id + "_" + std::to_string(variant) + ".json";
        if (access((dir + candidate).c_str(), R_OK) == 0) {
            name = candidate;
        }
    };
    prefer(static_cast<uint32_t>(pal_get_cpld_id()) & 0xFF);
    uint32_t slot = static_cast<uint32_t>(pal_get_cpld_slot_id()) & 0xFF;
    if (slot != NO_SLOT) {
        prefer(slot);
    }
    return name;
}

}    // namespace

catalog *
catalog::factory (std::string catalog_file, std::string port_file)
{
    platform_type_t platform = platform_kind();
    std::string dir = config_dir();
    if (catalog_file.empty()) {
        if (platform == sdk::platform::PLATFORM_TYPE_HW ||
            platform == sdk::platform::PLATFORM_TYPE_HAPS) {
            catalog_file = hw_catalog_name(dir);
        } else if (platform == sdk::platform::PLATFORM_TYPE_SIM ||
                   platform == sdk::platform::PLATFORM_TYPE_MOCK) {
            const char *asic = getenv("ASIC");
            catalog_file = std::string(asic ? asic : "halde") + "/catalog.json";
        }
    }
    if (catalog_file.empty()) {
        SDK_TRACE_ERR("No board catalog for this platform in %s", dir.c_str());
        return nullptr;
    }
    std::string path = dir + "/" + catalog_file;
    bool readable = access(path.c_str(), R_OK) == 0;
    if (!readable) {
        SDK_TRACE_ERR("config file %s has no read permissions", path.c_str());
    }
    SDK_ASSERT(readable);
    catalog *c = new (std::nothrow) catalog();
    if (c == nullptr) {
        SDK_TRACE_ERR("Failed to allocate memory for catalog");
        return nullptr;
    }
    if (c->init(path, port_file) != SDK_RET_OK) {
        SDK_TRACE_ERR("Failed to init catalog");
        destroy(c);
        return nullptr;
    }
    return c;
}

void
catalog::destroy (catalog *c)
{
    delete c;
}

sdk_ret_t
catalog::get_ptree_ (const std::string &path, ptree &tree)
{
    if (access(path.c_str(), R_OK) != 0) {
        SDK_TRACE_ERR("config file %s has no read permissions", path.c_str());
        return SDK_RET_ERR;
    }
    sdk::json_read(path, tree);
    return SDK_RET_OK;
}

sdk_ret_t
catalog::init (std::string &catalog_path, std::string &port_file)
{
    catalog_file = catalog_path;
    // A malformed file, or a required key that is missing or not a number,
    // is a failed load; populate_catalog goes on past a section that fails
    // otherwise.
    try {
        ptree tree;
        sdk_ret_t ret = get_ptree_(catalog_path, tree);
        return ret == SDK_RET_OK ? populate_catalog(catalog_path, port_file, tree) : ret;
    } catch (const std::exception &e) {
        SDK_TRACE_ERR("Error parsing catalog file %s: %s", catalog_path.c_str(), e.what());
        return SDK_RET_ERR;
    }
}

sdk_ret_t
catalog::populate_catalog (std::string &catalog_path, std::string &port_file, ptree &tree)
{
    board_type = text(tree, "board_type");
    card_id = catalog_board_type_to_sdk_card_id(board_type);
    max_mpu_per_stage = number<uint32_t>(tree, "max_mpu_per_stage");
    mpu_trace_size = number<uint32_t>(tree, "mpu_trace_size");
    cores_mask = strtoull(tree.get<std::string>("cores_mask").c_str(), nullptr, 16);
    int ncores = get_nprocs();
    if (cores_mask == 0 || 64 - __builtin_clzll(cores_mask) > ncores) {
        SDK_TRACE_ERR("Invalid cores_mask 0x%lx. Available cores: %d\n",
                      static_cast<unsigned long>(cores_mask), ncores);
        return SDK_RET_ERR;
    }
    form_factor = text(tree, "form_factor");
    emmc_size_gb = number<uint32_t>(tree, "emmc_size");
    memory_size = number<uint32_t>(tree, "memory_size");
    num_asics = number<uint32_t>(tree, "num_asics");
    num_logical_oob_ports = number<uint32_t>(tree, "num_logical_oob_ports");
    exported_fatal_temperature_threshold =
        number<uint32_t>(tree, "exported_fatal_temperature_threshold");
    perf_mode_allowed = number<uint32_t>(tree, "perf_mode_allowed") != 0;
    adjust_vrm = flag(tree, "adjust_vrm");

    std::string dir_buf = catalog_path;
    std::string dir = dirname(dir_buf.data());
    const struct {
        const char *name;
        std::function<sdk_ret_t(void)> populate;
    } sections[] = {
        {"voltages", [&] { return populate_voltages(tree); }},
        {"asics", [&] { return populate_asics(tree); }},
        {"ports", [&] { return populate_ports(port_file, tree); }},
        {"logical_oob_ports", [&] { return populate_logical_oob_ports(tree); }},
        {"mgmt MAC profiles", [&] { return populate_mgmt_mac_profiles(tree); }},
        {"MAC profiles", [&] { return populate_mac_profiles(tree); }},
        {"pcie", [&] { return populate_pcie(tree); }},
        {"ncsi", [&] { return populate_ncsi(tree); }},
        {"lane maps", [&] {
             tx_lane_map = hex(tree, "tx_lane_map", "0x76543210");
             rx_lane_map = hex(tree, "rx_lane_map", "0x76543210");
             return SDK_RET_OK;
         }},
        {"serdes", [&] { return populate_serdes(dir, tree); }},
        {"clock_info", [&] { return populate_clock_info(tree); }},
    };
    // A section that fails (a SerDes file named but missing, a bad port
    // list) leaves the card without that part of its catalog, not without
    // a catalog: the load goes on with the next one.
    for (const auto &section : sections) {
        if (section.populate() != SDK_RET_OK) {
            SDK_TRACE_ERR("Catalog %s: section %s failed, loading the others",
                          catalog_path.c_str(), section.name);
        }
    }
    return SDK_RET_OK;
}

sdk_ret_t
catalog::get_child_str (std::string path, std::string &out)
{
    out.clear();
    try {
        ptree tree;
        if (sdk_ret_t ret = get_ptree_(catalog_file, tree); ret != SDK_RET_OK) {
            return ret;
        }
        if (boost::optional<ptree &> child = tree.get_child_optional(path)) {
            std::ostringstream text;
            boost::property_tree::write_json(text, *child, true);
            out = text.str();
        }
    } catch (const boost::property_tree::ptree_error &e) {
        SDK_TRACE_ERR("Error parsing catalog file %s: %s", catalog_file.c_str(), e.what());
        return SDK_RET_ERR;
    }
    return SDK_RET_OK;
}

}    // namespace sdk::lib
