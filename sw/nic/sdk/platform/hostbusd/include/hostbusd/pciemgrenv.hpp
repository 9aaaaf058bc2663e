// The PCIe manager's one record of what the server serves and how: the
// ports, the scheduling of its thread, the start-up callback and the
// parameters handed to the PCIe core library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostbus/pciemgr_params.hpp"

// Bits of pciemgr_params_t::start_flags.
constexpr uint8_t PCIEMGR_START_BIT6 = 0x40;      // read by the core library only
constexpr uint8_t PCIEMGR_START_RESTART = 0x80;   // this start follows an upgrade
// Bits of pciemgr_params_t::option_flags.
constexpr uint8_t PCIEMGR_OPT_SINGLE_PND = 0x01;
constexpr uint8_t PCIEMGR_OPT_POWERDN = 0x02;
constexpr uint8_t PCIEMGR_OPT_POWERDN_WAR = 0x04;
constexpr uint8_t PCIEMGR_OPT_OVERRIDE_UBOOT = 0x08;

// Initialisation modes of pciemgr_params_t::initmode.
constexpr uint32_t PCIEMGR_INITMODE_INHERIT_ONLY = 1;
constexpr uint32_t PCIEMGR_INITMODE_INHERIT_OK = 2;
constexpr uint32_t PCIEMGR_INITMODE_FORCE_INIT = 3;

struct pciemgrenv_t {
    uint8_t interactive : 1;         // the daemon runs its command line
    uint8_t reboot_on_hostdn : 1;    // recorded only
    uint8_t poll_port : 1;           // poll the ports instead of their interrupt
    uint8_t poll_dev : 1;            // the user driver polls instead of taking MSIs
    uint8_t mlockall : 1;
    uint8_t log_stdout : 1;
    uint8_t poll_nowake : 1;         // polling, host notify writes do not wake the driver
    uint8_t enabled_ports;           // bit n: port n is served
    uint32_t cpumask;                // 0: affinity left alone
    uint32_t fifopri;                // 0: scheduling left alone
    uint32_t poll_tm;                // poll period, microseconds
    void (*started)(void);           // once the server is ready; may be null
    pciemgr_params_t params;
};
static_assert(offsetof(pciemgrenv_t, enabled_ports) == 1);
static_assert(offsetof(pciemgrenv_t, cpumask) == 4);
static_assert(offsetof(pciemgrenv_t, fifopri) == 8);
static_assert(offsetof(pciemgrenv_t, poll_tm) == 12);
static_assert(offsetof(pciemgrenv_t, started) == 16);
static_assert(offsetof(pciemgrenv_t, params) == 24);

// The process's record, all zero until a starter fills it; never null.
pciemgrenv_t *pciemgrenv_get(void);

// The board catalog's defaults: ids, clock, long-lived and power-down
// flags, VPD format and the port map with the ports it serves.
void hostbusd_catalog_defaults(pciemgrenv_t *env);
// The environment's overrides, PCIE_CAP, the boot firmware's link
// properties, the VPD texts and, after an upgrade, the saved state.
void hostbusd_params(pciemgrenv_t *env);
// The effective configuration, into the log.
void hostbusd_logconfig(pciemgrenv_t *env);

// Flag helpers of the params part.
inline bool
pciemgr_restart_set (const pciemgrenv_t *env)
{
    return env->params.start_flags & PCIEMGR_START_RESTART;
}
