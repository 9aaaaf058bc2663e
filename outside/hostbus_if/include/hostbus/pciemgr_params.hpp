// What the PCIe manager hands the core library about the card: link
// capabilities, identities, start mode and the VPD texts.
#pragma once

#include <cstdint>

constexpr uint32_t PCIEMGR_PARAM_TEXT_LEN = 80;

struct pciemgr_params_t {
    uint8_t cap_gen;           // PCIe generation offered (1-4)
    uint8_t cap_width;         // lanes offered
    uint16_t vendorid;
    uint16_t subvendorid;
    uint16_t subdeviceid;
    uint32_t clock_freq;
    uint8_t long_lived;
    uint8_t rsvd;
    uint32_t initmode;         // 1 inherit_only, 2 inherit_ok, 3 force_init
    uint8_t start_flags;       // bit 7: restart after an upgrade
    uint8_t option_flags;      // bit 0 single_pnd, 1 powerdn, 2 powerdn_war, 3 override_uboot
    uint32_t vpd_format;
    uint8_t vpd_rsrv;
    char id_ba[PCIEMGR_PARAM_TEXT_LEN];
    char id_pa[PCIEMGR_PARAM_TEXT_LEN];
    char partnum_ba[PCIEMGR_PARAM_TEXT_LEN];
    char partnum_pa[PCIEMGR_PARAM_TEXT_LEN];
    char serialnum_ba[PCIEMGR_PARAM_TEXT_LEN];
    char serialnum_pa[PCIEMGR_PARAM_TEXT_LEN];
    char mfgdate[PCIEMGR_PARAM_TEXT_LEN];
    char eclevel[PCIEMGR_PARAM_TEXT_LEN];
    char text_rsvd[2][PCIEMGR_PARAM_TEXT_LEN];
    char macaddr[PCIEMGR_PARAM_TEXT_LEN];
    char fwvers[PCIEMGR_PARAM_TEXT_LEN];
};
