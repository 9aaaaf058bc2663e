// The FRU cache: the input as "fru.json" with no EEPROM behind it. Every
// key is served from it or fails with the value left as it was, and the
// reader never rewrites the cache.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/support.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/platform/fru/fru.hpp"

namespace {

constexpr const char *KEYS[] = {
    "part-number", "manufacturer", "mac-address", "board-id", "num-mac-address",
    "product-name", "absent", "", ".", "a.b",
};
constexpr char KEPT[] = "kept";

int
serves_or_keeps (void)
{
    for (const char *key : KEYS) {
        std::string value = KEPT;
        int rc = sdk::platform::readfrukey(key, value);
        if (rc != 0 && (rc != -1 || value != KEPT)) {
            return 1;
        }
    }
    return 0;
}

std::string
contents (const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    sdk::lib::board_state_s *board = sdk::lib::pal_board_state();
    if (board == nullptr) {
        abort();
    }
    board->fru_size = 0;
    setenv("TMP_DIR", fuzz::scratch_dir().c_str(), 1);
    std::string path = fuzz::scratch_file(data, size, "fru.json");
    sdk::platform::readfrukey_reload();
    if (serves_or_keeps() != 0 ||
        contents(path) != std::string(reinterpret_cast<const char *>(data), size)) {
        abort();
    }
    return 0;
}
