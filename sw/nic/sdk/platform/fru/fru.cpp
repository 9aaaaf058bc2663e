#include "sdk/platform/fru/fru.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <cstdlib>
#include <vector>

#include "sdk/json_read.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/fru/fru_parse.hpp"
#include "sdk/trace.hpp"

namespace sdk::platform {

namespace {

using ptree = boost::property_tree::ptree;

constexpr size_t FRU_SIZE = 512;
constexpr uint32_t FRU_READ_RETRIES = 5;
// Cards whose FRU may sit in the second half of the EEPROM.
constexpr int SECOND_HALF_CPLD_IDS[] = {0x1E, 0x43, 0x44, 0x4B, 0x80};

// The values served, loaded once per process from the cache file.
ptree cache_tree;

std::string
cache_path (void)
{
    const char *dir = getenv("TMP_DIR");
    return std::string(dir ? dir : "/tlvr/tmp") + "/fru.json";
}

bool
load_cache (void)
{
    try {
        sdk::json_read(cache_path(), cache_tree);
    } catch (const boost::property_tree::ptree_error &) {
        cache_tree.clear();
        return false;
    }
    return true;
}

// Each attempt starts from an empty tree, so that nothing of an image that
// failed reaches the cache.
bool
parse_eeprom (const std::vector<uint8_t> &image, int cpld_id, ptree &parse_tree)
{
    if (fru::parse(image.data(), image.size(), cpld_id, parse_tree)) {
        return true;
    }
    parse_tree.clear();
    SDK_TRACE_ERR("Unable to parse FRU, try to check if it is a Lintel.");
    for (int id : SECOND_HALF_CPLD_IDS) {
        if (id == cpld_id) {
            SDK_TRACE_INFO("Lintel/Quillet card - special parsing.");
            size_t half = image.size() / 2;
            if (fru::parse(image.data() + half, half, cpld_id, parse_tree)) {
                return true;
            }
            SDK_TRACE_ERR("Lintel/Quillet card - unable to do special parsing.");
            return false;
        }
    }
    SDK_TRACE_ERR("Not a Lintel/Quillet card.");
    return false;
}

// Reads and parses the EEPROM and writes the cache file.
bool
read_eeprom (void)
{
    std::vector<uint8_t> image(FRU_SIZE);
    int cpld_id = sdk::lib::pal_get_cpld_id();
    ptree parse_tree;
    if (sdk::lib::pal_fru_read(image.data(), FRU_SIZE, FRU_READ_RETRIES) != 0 ||
        !parse_eeprom(image, cpld_id, parse_tree)) {
        return false;
    }
    std::string path = cache_path();
    try {
        boost::property_tree::write_json(path, parse_tree, std::locale(), true);
    } catch (const boost::property_tree::ptree_error &e) {
        SDK_TRACE_ERR("Failed to write FRU cache %s: %s", path.c_str(), e.what());
        return false;
    }
    return load_cache();
}

}    // namespace

int
readfrukey (std::string key, std::string &value)
{
    if (cache_tree.empty()) {
        load_cache();
    }
    if (cache_tree.empty()) {
        read_eeprom();
    }
    boost::optional<std::string> v = cache_tree.get_optional<std::string>(key);
    if (!v) {
        return -1;
    }
    value = *v;
    return 0;
}

}    // namespace sdk::platform
