// The card settings the host's UEFI setup screens show and change (HII):
// out-of-band management, the UID LED and each device's UEFI VLAN. They
// persist in the "hii" subtree of the system configuration file; the LED
// goes through the device API and is not persisted.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>

#include "sdk/sdk_ret.hpp"

namespace sdk::platform {
class devapi;
}

enum vorta_hii_attr_t : int {
    VORTA_HII_ATTR_OOB_EN = 0,
    VORTA_HII_ATTR_UID_LED = 1,
    VORTA_HII_ATTR_VLAN = 2,
};

// Bits of the capability word reported to the host.
constexpr uint32_t HII_CAP_OOB_MGMT = 1u << 0;
constexpr uint32_t HII_CAP_UID_LED = 1u << 1;

// The reboot flag that a changed out-of-band setting raises; read outside
// this system.
extern const char HII_REBOOT_FLAG_FILE[];

std::string hii_attr_to_str(int attr);

class HII {
public:
    explicit HII(sdk::platform::devapi *dev_api);

    bool GetOobEn(void) const;
    bool GetLedStatus(void) const { return led_status_; }
    bool GetVlanEn(const std::string &dev_name) const;
    uint16_t GetVlan(const std::string &dev_name) const;
    uint32_t GetCapabilities(void) const { return capabilities_; }
    bool GetDefaultOobEn(void) const { return default_oob_en_; }

    sdk::sdk_ret_t SetOobEn(bool on);
    sdk::sdk_ret_t SetLedStatus(bool on);
    sdk::sdk_ret_t SetVlanCfg(const std::string &dev_name, bool vlan_en, uint16_t vlan);
    // Back to the defaults; the subtree leaves the file.
    sdk::sdk_ret_t Reset(void);

private:
    void _InitConfig(void);
    void _InitCapabilities(void);
    sdk::sdk_ret_t _SetDefaultConfig(void);
    // Saves the working copy; on failure the working copy is what the file
    // holds again, so that a retry writes.
    sdk::sdk_ret_t _Save(const boost::property_tree::ptree &before);
    sdk::sdk_ret_t _Flush(void);

    boost::property_tree::ptree cfg_;
    bool led_status_ = false;
    sdk::platform::devapi *dev_api_;
    uint32_t capabilities_ = 0;
    bool default_oob_en_ = false;
    bool default_led_ = false;
    bool default_vlan_en_ = false;
    uint16_t default_vlan_ = 0;
    std::string config_file_;
    std::string key_ = "hii";
};
