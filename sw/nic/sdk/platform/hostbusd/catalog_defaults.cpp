// The board catalog's part of the record: what the board is and which of
// its PCIe ports face which host.
#include <cstdlib>

#include "env_override.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "pcieport/portmap.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

constexpr uint32_t CPLD_REG_ID = 0x80;
// The board whose power outlives the host's without further checks.
constexpr int CPLD_ID_LONG_LIVED = 0x19;

// The catalog's flag is a precondition: without it the answer is 0 whatever the card. With it,
// either the one CPLD id or a present ALOM is enough.
uint8_t
long_lived_check (const sdk::lib::catalog *catalog)
{
    if (!catalog->long_lived) {
        return 0;
    }
    int cpld_id = sdk::lib::cpld_reg_rd(CPLD_REG_ID);
    if (cpld_id < 0) {
        pciesys_logerror("error reading cpld id\n");
        // An unreadable id counts as no match, which leaves the decision to the ALOM check.
        cpld_id = 0;
    }
    if (cpld_id == CPLD_ID_LONG_LIVED) {
        return 1;
    }
    if (sdk::lib::pal_cpld_is_alom_present()) {
        return 1;
    }
    pciesys_loginfo("ferrow25 swm alom missing, reset for hostdn\n");
    return 0;
}

// Only the lowest bit of on counts: 1 and 3 set the option, 0 and 2 clear it. The other options
// keep their state.
void
set_option (pciemgr_params_t *params, uint8_t bit, uint64_t on)
{
    params->option_flags = (on & 1) ? (params->option_flags | bit) : (params->option_flags & ~bit);
}

// A format of 0 means the text was not recognised. An empty text then falls back to format 1,
// while an unknown name ends the process.
void
vpd_format_defaults (pciemgr_params_t *params, const std::string &text)
{
    params->vpd_format = pciemgr_vpd_format_from_str(text.c_str());
    if (params->vpd_format != 0) {
        return;
    }
    if (!text.empty()) {
        // A VPD layout nobody knows would show the server garbage.
        pciesys_logerror("catalog vpd_format %s unknown\n", text.c_str());
        exit(EXIT_FAILURE);
    }
    params->vpd_format = 1;
}

void
portmap_defaults (pciemgrenv_t *env, const sdk::lib::catalog *catalog)
{
    pciemgr_params_t *params = &env->params;
    for (uint32_t i = 0; i < catalog->num_pcie_portspecs; i++) {
        const sdk::lib::catalog_pcie_portspec_s &entry = catalog->pcie_portspecs[i];
        const pciemgr_port_spec_t spec = {entry.host, entry.port, entry.gen, entry.width};
        // A refused entry ends the loop and leaves enabled_ports as it was, though earlier entries
        // stay in the port map.
        if (portmap_addhost(&spec) < 0) {
            pciesys_logerror("portmap_add i %d h%d p%d gen%dx%d failed\n", static_cast<int>(i),
                             spec.host, spec.port, spec.gen, spec.width);
            return;
        }
        // The first entry sets both values unless cap_gen was already given; later entries do not
        // change them.
        if (params->cap_gen == 0) {
            params->cap_gen = spec.gen;
            params->cap_width = spec.width;
        }
    }
    env->enabled_ports = static_cast<uint8_t>(portmap_portmask());
}

}    // namespace

void
hostbusd_catalog_defaults (pciemgrenv_t *env)
{
    pciemgr_params_t *params = &env->params;
    // Done before the catalog is looked up, so the port map is initialised even when there is
    // none.
    portmap_init();
    sdk::lib::catalog *catalog = sdk::lib::catalog::factory("", "");
    if (catalog == nullptr) {
        pciesys_logerror("no catalog!\n");
        return;
    }
    params->vendorid = catalog->vendorid;
    params->subvendorid = catalog->subvendorid;
    params->subdeviceid = catalog->subdeviceid;
    params->clock_freq = catalog->clock_freq;
    set_option(params, PCIEMGR_OPT_OVERRIDE_UBOOT, catalog->override_uboot);

    params->long_lived = long_lived_check(catalog);
    set_option(params, PCIEMGR_OPT_POWERDN, env_override("PCIE_POWERDN", params->long_lived));
    // The default comes from the option set just above, so it follows an override of PCIE_POWERDN
    // and not long_lived itself. The two calls must keep this order.
    set_option(params, PCIEMGR_OPT_POWERDN_WAR,
               env_override("PCIE_POWERDN_WAR", (params->option_flags & PCIEMGR_OPT_POWERDN) != 0));
    vpd_format_defaults(params, catalog->vpd_format);
    params->vpd_rsrv = 128;
    portmap_defaults(env, catalog);
    // Must stay last, as the steps above read strings and port entries out of the catalog.
    sdk::lib::catalog::destroy(catalog);
}
