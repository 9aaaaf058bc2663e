// board-check: loads the board catalog and the device profile as the card's
// processes will, and prints what it found. Exits 1 when either cannot be
// loaded.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/stderr_trace.hpp"
#include "utils/device/device.hpp"

namespace {

// Searches by value, as the map runs from name to number; the first match wins. The result points
// into names, so it lasts as long as that map does.
const char *
name_of (const hal::utils::device::name_map_t &names, uint32_t value)
{
    // Bound by reference: with a copy, the c_str() returned below would dangle.
    for (const auto &[name, v] : names) {
        if (v == value) {
            return name.c_str();
        }
    }
    return "unknown";
}

// Returns the exit status, so that main can report and leave in one statement.
int
fail (const char *what)
{
    fprintf(stderr, "board-check: %s\n", what);
    return 1;
}

}    // namespace

int
main (int argc, char **)
{
    // Wrong usage exits with 2, apart from the 1 of a failed load.
    if (argc != 1) {
        fputs("usage: board-check\n"
              "Loads the board catalog chosen for the card (CARDSIM_IMAGE) from\n"
              "CONFIG_PATH, and the device profile CONFIG_PATH/device.conf.\n",
              stderr);
        return 2;
    }
    // Installed before the first factory call, so that errors logged while loading reach standard
    // error.
    sdk::lib::logger::trace_cb_ = sdk::lib::logger::stderr_trace<sdk::types::TRACE_LEVEL_ERR>;

    sdk::lib::catalog *c = sdk::lib::catalog::factory("", "");
    if (c == nullptr) {
        return fail("no board catalog for this card");
    }
    // A static member, read after factory() has chosen the catalog.
    const std::string &part = sdk::lib::catalog::part_id;
    printf("board: %s (card id %u), part number %s\n", c->board_type.c_str(), c->card_id,
           part.empty() ? "none (simulation)" : part.c_str());
    printf("  catalog %s\n", c->catalog_file.c_str());
    printf("  %u front-panel ports (%u Ethernet, %u management), memory %u GiB, eMMC %u GiB\n",
           c->num_fp_ports, c->num_eth_fp_ports, c->num_mgmt_fp_ports, c->memory_size,
           c->emmc_size());
    // Everything printed from c has to come before this.
    sdk::lib::catalog::destroy(c);

    const char *conf = getenv("CONFIG_PATH");
    // Without CONFIG_PATH the name is empty and the choice is left to the factory; the file
    // printed below is the one the device reports.
    std::string device_file = conf ? std::string(conf) + "/device.conf" : "";
    using hal::utils::device;
    device *d = device::factory(device_file);
    if (d == nullptr) {
        return fail("cannot load the device profile");
    }
    printf("device profile: %s\n", d->device_file.c_str());
    printf("  %s, %s, uplinks %s, jumbo MTU %u\n",
           name_of(device::DEV_FORWARDING_MODE_map, d->forwarding_mode),
           name_of(device::DEV_FEATURE_PROFILE_map, d->feature_profile),
           name_of(device::DEV_PORT_STATE_map, d->port_admin_state), d->jumbo_mtu);
    device::destroy(d);
    return 0;
}
