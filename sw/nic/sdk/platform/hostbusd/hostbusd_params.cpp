// The start's own sources of the record, after the starters and the
// catalog: the environment, the boot firmware, the FRU and the upgrade.
#include <cstdio>
#include <cstdlib>

#include "env_override.hpp"
#include "fw_params.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "hostbusd/upgrade.hpp"
#include "pciesvc/pciesys.hpp"
#include "vpd_params.hpp"

namespace {

// A field the environment may override, with the field as default.
struct env_field_s {
    const char *name;
    // Function pointers rather than member pointers, because several of the fields are bit-fields,
    // whose address cannot be taken.
    uint64_t (*get)(const pciemgrenv_t *env);
    void (*set)(pciemgrenv_t *env, uint64_t value);
};

// Changes one bit and keeps the other options: flags 0x0a become 0x0b with value 1, and 0x0b goes
// back to 0x0a with value 0.
void
set_single_pnd (pciemgrenv_t *env, uint64_t value)
{
    uint8_t &flags = env->params.option_flags;
    flags = (value & 1) ? (flags | PCIEMGR_OPT_SINGLE_PND) : (flags & ~PCIEMGR_OPT_SINGLE_PND);
}

// Each getter returns what its setter would accept, so writing an unchanged value back leaves the
// field as it was. The one-bit settings look at bit 0 only: 1 and 3 turn them on, 0 and 2 turn
// them off.
const env_field_s ENV_FIELDS[] = {
    {"PCIE_REBOOT_ON_HOSTDN", [](const pciemgrenv_t *e) -> uint64_t { return e->reboot_on_hostdn; },
     [](pciemgrenv_t *e, uint64_t v) { e->reboot_on_hostdn = v & 1; }},
    {"PCIE_ENABLED_PORTS", [](const pciemgrenv_t *e) -> uint64_t { return e->enabled_ports; },
     [](pciemgrenv_t *e, uint64_t v) { e->enabled_ports = static_cast<uint8_t>(v); }},
    {"PCIE_POLL_PORT", [](const pciemgrenv_t *e) -> uint64_t { return e->poll_port; },
     [](pciemgrenv_t *e, uint64_t v) { e->poll_port = v & 1; }},
    {"PCIE_POLL_DEV", [](const pciemgrenv_t *e) -> uint64_t { return e->poll_dev; },
     [](pciemgrenv_t *e, uint64_t v) { e->poll_dev = v & 1; }},
    {"PCIE_POLL_NOWAKE", [](const pciemgrenv_t *e) -> uint64_t { return e->poll_nowake; },
     [](pciemgrenv_t *e, uint64_t v) { e->poll_nowake = v & 1; }},
    {"PCIE_CPUMASK", [](const pciemgrenv_t *e) -> uint64_t { return e->cpumask; },
     [](pciemgrenv_t *e, uint64_t v) { e->cpumask = static_cast<uint32_t>(v); }},
    {"PCIE_FIFOPRI", [](const pciemgrenv_t *e) -> uint64_t { return e->fifopri; },
     [](pciemgrenv_t *e, uint64_t v) { e->fifopri = static_cast<uint32_t>(v); }},
    {"PCIE_MLOCKALL", [](const pciemgrenv_t *e) -> uint64_t { return e->mlockall; },
     [](pciemgrenv_t *e, uint64_t v) { e->mlockall = v & 1; }},
    {"PCIE_POLL_TM", [](const pciemgrenv_t *e) -> uint64_t { return e->poll_tm; },
     [](pciemgrenv_t *e, uint64_t v) { e->poll_tm = static_cast<uint32_t>(v); }},
    {"PCIE_SINGLE_PND",
     [](const pciemgrenv_t *e) -> uint64_t {
         // Reduced to 0 or 1 because set_single_pnd tests bit 0, wherever the flag itself sits.
         return (e->params.option_flags & PCIEMGR_OPT_SINGLE_PND) != 0;
     },
     set_single_pnd},
};

bool
valid_width (int width)
{
    // A power of two has a single bit set, so clearing its lowest bit leaves 0: 8 & 7 is 0 and
    // passes, 12 & 11 is 8 and fails. That admits 1, 2, 4, 8, 16 and 32.
    return width >= 1 && width <= 32 && (width & (width - 1)) == 0;
}

void
pcie_cap_override (pciemgr_params_t *params)
{
    const char *text = getenv("PCIE_CAP");
    if (text == nullptr) {
        return;
    }
    int gen = 0;
    int width = 0;
    // Both numbers must parse and be in range before either is stored, so a bad text leaves
    // generation and width untouched. "gen3x8" gives 3 and 8; "gen3" alone converts one number and
    // is refused.
    if (sscanf(text, "gen%dx%d", &gen, &width) == 2 && gen >= 1 && gen <= 4 &&
        valid_width(width)) {
        params->cap_gen = static_cast<uint8_t>(gen);
        params->cap_width = static_cast<uint8_t>(width);
        pciesys_loginfo("hostbusd: $PCIE_CAP override gen%dx%d\n", gen, width);
        return;
    }
    pciesys_logwarn("hostbusd: $PCIE_CAP \"%s\" parse failed\n", text);
}

void
restart_restore (pciemgrenv_t *env)
{
    if (upgrade_state_restore() < 0) {
        // Without the saved state the hardware is set up anew; restart
        // stays set so that the core library still hears of the upgrade.
        pciesys_logerror("restore failed, forcing full init\n");
        env->params.initmode = PCIEMGR_INITMODE_FORCE_INIT;
    }
    // Reached after a failed restore as well, so a rollback in progress is completed either way.
    if (upgrade_rollback_in_progress()) {
        upgrade_rollback_complete();
    }
}

}    // namespace

// The order decides who wins, since each step starts from what the earlier ones left in the
// record. If PCIE_CAP is gen4x16 and the firmware gives a cap_gen of 3 and no width, the result is
// gen3x16, unless override_uboot keeps the firmware out. The starters and the catalog must have
// filled the record before, as their values serve as the defaults here.
void
hostbusd_params (pciemgrenv_t *env)
{
    for (const env_field_s &field : ENV_FIELDS) {
        // Without the variable, env_override hands the current value back and the setter stores it
        // again.
        field.set(env, env_override(field.name, field.get(env)));
    }
    pcie_cap_override(&env->params);
    fw_params_apply(env);
    vpd_params(&env->params);
    // Last, so that an initmode forced by a failed restore is not overwritten by the steps above.
    if (pciemgr_restart_set(env)) {
        restart_restore(env);
    }
}

// Only reads the record, so it shows the effective settings once hostbusd_params has run.
void
hostbusd_logconfig (pciemgrenv_t *env)
{
    const pciemgr_params_t *p = &env->params;
    constexpr const char *RULE = "---------------- config ----------------\n";
    pciesys_loginfo("%s", RULE);
    pciesys_loginfo("fwvers: %s\n", p->fwvers);
    pciesys_loginfo("enabled_ports 0x%x\n", env->enabled_ports);
    pciesys_loginfo("device capabilities: gen%dx%d\n", p->cap_gen, p->cap_width);
    pciesys_loginfo("clock_freq: %u\n", p->clock_freq);
    pciesys_loginfo("vendorid: %04x\n", p->vendorid);
    pciesys_loginfo("subvendorid: %04x\n", p->subvendorid);
    pciesys_loginfo("subdeviceid: %04x\n", p->subdeviceid);
    pciesys_loginfo("initmode: %d\n", static_cast<int>(p->initmode));
    pciesys_loginfo("restart: %d\n", pciemgr_restart_set(env) ? 1 : 0);
    pciesys_loginfo("long_lived: %d\n", p->long_lived);
    pciesys_loginfo("powerdn: %d\n", (p->option_flags & PCIEMGR_OPT_POWERDN) ? 1 : 0);
    pciesys_loginfo("powerdn_war: %d\n", (p->option_flags & PCIEMGR_OPT_POWERDN_WAR) ? 1 : 0);
    pciesys_loginfo("vpd_format: %d\n", static_cast<int>(p->vpd_format));
    pciesys_loginfo("%s", RULE);
}
