// The FRU image: the input as the EEPROM's 512 bytes (cut, or padded with
// zeros) and, for the parser alone, as an image of exactly its own size.
// An EEPROM image that parses is served by readfrukey, key for key,
// through the cache it writes; one that does not leaves no cache.
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/support.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/platform/fru/fru.hpp"
#include "sdk/platform/fru/fru_parse.hpp"

namespace {

using ptree = boost::property_tree::ptree;

// The bytes whose Latin-1 code points text spells in UTF-8; false for
// text that is not UTF-8 or holds a code point beyond Latin-1.
bool
latin1_of_utf8 (const std::string &text, std::string &bytes)
{
    bytes.clear();
    for (size_t i = 0; i < text.size(); i++) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            bytes += text[i];
            continue;
        }
        if ((lead & 0xFE) != 0xC2 || i + 1 == text.size() ||
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80) {
            return false;
        }
        bytes += static_cast<char>((lead & 0x03) << 6 | (text[++i] & 0x3F));
    }
    return true;
}

// readfrukey over the EEPROM image, from a cache it has yet to write.
bool
served_key_for_key (bool accepted, const ptree &parsed)
{
    std::string cache = fuzz::scratch_dir() + "/fru.json";
    std::filesystem::remove(cache);
    sdk::platform::readfrukey_reload();
    if (!accepted) {
        // Nothing of an image that failed reaches the cache.
        std::string v;
        return sdk::platform::readfrukey("part-number", v) == -1 &&
               !std::filesystem::exists(cache);
    }
    for (const auto &[key, value] : parsed) {
        std::string served, bytes;
        if (sdk::platform::readfrukey(key, served) != 0 || !latin1_of_utf8(served, bytes) ||
            bytes != value.data()) {
            return false;
        }
    }
    return true;
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    ptree exact;
    sdk::platform::fru::parse(data, size, 0, exact);

    std::vector<uint8_t> eeprom(sdk::lib::BOARD_FRU_SIZE);
    std::copy_n(data, std::min(size, eeprom.size()), eeprom.begin());
    ptree parsed;
    bool accepted = sdk::platform::fru::parse(eeprom.data(), eeprom.size(), 0, parsed);
    sdk::lib::board_state_s *board = sdk::lib::pal_board_state();
    if (board == nullptr) {
        abort();
    }
    board->cpld_id = 0;
    std::copy(eeprom.begin(), eeprom.end(), board->fru);
    board->fru_size = sdk::lib::BOARD_FRU_SIZE;
    setenv("TMP_DIR", fuzz::scratch_dir().c_str(), 1);
    if (!served_key_for_key(accepted, parsed)) {
        abort();
    }
    return 0;
}
