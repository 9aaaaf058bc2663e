// The host's UEFI configuration (HII) as the HII commands see it: the
// out-of-band management enable, the UID LED and each device's management
// VLAN, kept by the device manager's HII object once the pipeline is up.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/sdk_ret.hpp"

class HiiIf {
public:
    virtual ~HiiIf();

    virtual bool GetOobEn(void) = 0;
    virtual bool GetLedStatus(void) = 0;
    virtual bool GetVlanEn(const std::string &dev) = 0;
    virtual uint16_t GetVlan(const std::string &dev) = 0;
    virtual sdk::sdk_ret_t SetOobEn(bool on) = 0;
    virtual sdk::sdk_ret_t SetLedStatus(bool on) = 0;
    virtual sdk::sdk_ret_t SetVlanCfg(const std::string &dev, bool vlan_en, uint16_t vlan) = 0;
    // Back to the defaults.
    virtual sdk::sdk_ret_t Reset(void) = 0;
    // The capability word reported to the host.
    virtual uint32_t Capabilities(void) = 0;
    // The out-of-band enable when none is configured.
    virtual bool DefaultOobEn(void) = 0;
};
