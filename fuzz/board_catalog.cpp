// The board catalog: the input holds the catalog file, then, after a line
// "%%", the SerDes file "serdes.json" and, after another, the port file
// (a part left out is a file that does not exist). A catalog that loads
// keeps its capped lists within their arrays, and every query answers
// within the record.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/support.hpp"
#include "sdk/lib/catalog/catalog.hpp"

namespace {

using sdk::lib::catalog;

constexpr std::string_view SEPARATOR = "\n%%\n";
constexpr const char *FILES[] = {"catalog.json", "serdes.json", "ports.json"};

// Writes the parts of the input to FILES; the files of missing parts are
// removed.
void
write_parts (std::string_view input)
{
    bool present = true;
    for (const char *name : FILES) {
        if (!present) {
            std::filesystem::remove(fuzz::scratch_dir() + "/" + name);
            continue;
        }
        size_t end = input.find(SEPARATOR);
        std::string_view part = input.substr(0, end);
        fuzz::scratch_file(reinterpret_cast<const uint8_t *>(part.data()), part.size(), name);
        present = end != std::string_view::npos;
        input.remove_prefix(present ? end + SEPARATOR.size() : input.size());
    }
}

// The lists the loader caps stay within their arrays, and queries of any
// port, lane or mode answer without reading beyond the record (the
// sanitizers watch them).
bool
within_record (const catalog &c)
{
    for (uint32_t port = 0; port <= sdk::lib::MAX_LOGICAL_PORTS + 1; port++) {
        for (uint32_t lane = 0; lane <= sdk::lib::MAX_ASIC_PORTS; lane++) {
            c.serdes_info_get(c.sbus_addr(port, lane), c.port_speed_fp(port), 0);
            c.mac_id(port, lane);
        }
        c.breakout_modes(port);
        c.oob_phy_id(port);
        c.logical_port_to_tm_port(port);
        c.ifindex_to_fp_port(port << 16);
    }
    for (uint32_t mode = 0; mode <= sdk::lib::MAX_MAC_PROFILES; mode++) {
        c.ch_mode(static_cast<sdk::lib::mac_mode_e>(mode), mode % (sdk::lib::MAX_MAC_CHANNELS + 1));
    }
    return c.num_pcie_portspecs <= sdk::lib::MAX_PCIE_PORTSPECS &&
           c.num_clock_info <= sdk::lib::MAX_CLOCK_ENTRIES;
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    static const bool configured = [] {
        setenv("CONFIG_PATH", fuzz::scratch_dir().c_str(), 1);
        return true;
    }();
    (void)configured;
    write_parts(std::string_view(reinterpret_cast<const char *>(data), size));
    catalog *c = catalog::factory(FILES[0], fuzz::scratch_dir() + "/" + FILES[2]);
    if (c != nullptr && !within_record(*c)) {
        abort();
    }
    catalog::destroy(c);
    return 0;
}
