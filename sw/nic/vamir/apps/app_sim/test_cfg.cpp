// The device file of the test topology: "devices" names interfaces with
// their LIF ids, "lif" holds per-LIF settings keyed by the decimal LIF id.
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "app_sim/program_kyv_rss.hpp"
#include "qdx/trace_cb.hpp"
#include "sdk/json_read.hpp"

namespace vamir_app {

namespace {

using boost::property_tree::ptree;

// Answers questions about the test topology from a JSON device file, by interface name or by LIF
// id. Each reader parses the file anew through read_device_file, and a missing file or entry ends
// in a log line or a default value, not in an exception for the caller. Only "rx_vlan" is kept
// between calls: load_lif_test_cfg puts it in g_lif_test_cfg and lif_test_cfg_get finds it there,
// so the load has to come first.
constexpr uint32_t APP_ID_CLASSIC = 1;
constexpr uint32_t APP_ID_KYV = 11;

// (key, LIF id) to value, for the life of the process.
std::map<std::pair<std::string, uint32_t>, uint32_t> g_lif_test_cfg;

// Joins without a separator, so it relies on test_cfg_dir() ending in a slash.
std::string
device_file_path (const std::string &device_file)
{
    return test_cfg_dir() + device_file;
}

// The parsed device file; none, after a line, when it cannot be read.
std::optional<ptree>
read_device_file (const std::string &path)
{
    if (access(path.c_str(), R_OK) != 0) {
        QDX_TRACE_ERR("%s doesn't exist or not accessible", path.c_str());
        return std::nullopt;
    }
    try {
        ptree tree;
        sdk::json_read(path, tree);
        return tree;
    } catch (const boost::property_tree::ptree_error &e) {
        // ptree_error is the base of Boost's parse, path and data errors.
        QDX_TRACE_ERR("Failed to read %s: %s", path.c_str(), e.what());
        return std::nullopt;
    }
}

// The "lif" entry of the LIF; null when there is none.
const ptree *
lif_entry (const ptree &tree, uint32_t lif_id)
{
    auto lifs = tree.get_child_optional("lif");
    if (!lifs) {
        return nullptr;
    }
    for (const auto &[key, entry] : *lifs) {
        // Keys are compared as text, so "33" matches LIF 33 but "033" does not.
        if (key == std::to_string(lif_id)) {
            // Points into the caller's tree and is valid only as long as that tree lives.
            return &entry;
        }
    }
    return nullptr;
}

}    // namespace

// With CONFIG_PATH set to /x/conf the files are looked for under
// /x/vamir/test/basic/unittest/test_cfg/. The null check matters because a std::string must not be
// built from a null pointer.
std::string
test_cfg_dir (void)
{
    const char *cfg = getenv("CONFIG_PATH");
    return std::string(cfg ? cfg : "") + "/../vamir/test/basic/unittest/test_cfg/";
}

// Returns the id of the first device with the name. 0 means not found, so a device listed with id
// 0 is reported as missing too.
uint32_t
lif_id_from_test_cfg (const std::string &name, const std::string &device_file)
{
    std::string path = device_file_path(device_file);
    uint32_t lif_id = 0;
    if (auto tree = read_device_file(path)) {
        try {
            for (const auto &[_, dev] : tree->get_child("devices")) {
                // Throws for a device without a name, which ends the search with 0 even if a match
                // follows.
                if (dev.get<std::string>("name") == name) {
                    lif_id = dev.get<uint32_t>("lif_id");
                    break;
                }
            }
        } catch (const boost::property_tree::ptree_error &e) {
            QDX_TRACE_ERR("Failed to read devices of %s: %s", path.c_str(), e.what());
            lif_id = 0;
        }
    }
    if (lif_id == 0) {
        QDX_TRACE_ERR("interface %s not found in json file %s", name.c_str(), path.c_str());
    }
    return lif_id;
}

void
load_lif_test_cfg (uint32_t lif_id, const std::string &device_file)
{
    QDX_TRACE_ERR("Loading lif config for lif %u", lif_id);
    auto tree = read_device_file(device_file_path(device_file));
    if (!tree) {
        // A value stored by an earlier load stays in place on this and the other early returns.
        return;
    }
    auto lifs = tree->get_child_optional("lif");
    if (!lifs) {
        return;
    }
    QDX_TRACE_ERR("Loading lif child config for lif %u", lif_id);
    for (const auto &[key, entry] : *lifs) {
        QDX_TRACE_ERR("Loading lif child config for lif %u first %lu", lif_id,
                      strtoul(key.c_str(), nullptr, 10));
        if (key != std::to_string(lif_id)) {
            continue;
        }
        // The default also covers a value that does not convert to a number.
        uint32_t rx_vlan = entry.get<uint32_t>("rx_vlan", 0);
        g_lif_test_cfg[{"rx_vlan", lif_id}] = rx_vlan;
        QDX_TRACE_ERR("Loading lif child config for lif %u rx_vlan: %u", lif_id, rx_vlan);
        return;
    }
}

// Leaves *value untouched when it returns false.
bool
lif_test_cfg_get (const std::string &key, uint32_t lif_id, uint32_t *value)
{
    auto it = g_lif_test_cfg.find({key, lif_id});
    if (it == g_lif_test_cfg.end()) {
        return false;
    }
    *value = it->second;
    return true;
}

uint32_t
kyv_app_id_from_test_cfg (uint32_t lif_id, const std::string &device_file)
{
    std::string path = device_file_path(device_file);
    auto tree = read_device_file(path);
    if (!tree) {
        return APP_ID_CLASSIC;
    }
    const ptree *entry = lif_entry(*tree, lif_id);
    if (entry == nullptr) {
        return APP_ID_CLASSIC;
    }
    auto kyv = entry->get_optional<uint32_t>("kyv");
    if (!kyv) {
        QDX_TRACE_ERR("%s doesn't have kyv spec for dst lif %u", path.c_str(), lif_id);
        return APP_ID_CLASSIC;
    }
    // Only 1 selects the other id: "kyv" 1 gives 11, while 0 or 2 gives 1.
    return *kyv == 1 ? APP_ID_KYV : APP_ID_CLASSIC;
}

}    // namespace vamir_app
