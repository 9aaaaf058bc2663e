#include "sdk/platform/fru/fru.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "sdk/card_root.hpp"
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
    return (dir ? std::string(dir) : sdk::card_path("/tlvr/tmp")) + "/fru.json";
}

// A cache that exists but cannot be read is logged: every key would
// otherwise fail without a word.
bool
load_cache (void)
{
    try {
        sdk::json_read(cache_path(), cache_tree);
    } catch (const boost::property_tree::ptree_error &e) {
        cache_tree.clear();
        std::error_code ec;
        if (std::filesystem::exists(cache_path(), ec)) {
            SDK_TRACE_ERR("FRU cache %s cannot be read: %s", cache_path().c_str(), e.what());
        }
        return false;
    }
    return true;
}

// FRU text is 8-bit Latin-1 while the cache is JSON, which must be UTF-8:
// each byte becomes the UTF-8 form of its Latin-1 code point.
std::string
latin1_to_utf8 (const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

ptree
utf8_tree (const ptree &tree)
{
    ptree out(latin1_to_utf8(tree.data()));
    for (const auto &[key, child] : tree) {
        out.push_back({key, utf8_tree(child)});
    }
    return out;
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
        boost::property_tree::write_json(path, utf8_tree(parse_tree), std::locale(), true);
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

void
readfrukey_reload (void)
{
    cache_tree.clear();
}

}    // namespace sdk::platform
