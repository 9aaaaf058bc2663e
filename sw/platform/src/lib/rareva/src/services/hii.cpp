/*
 * Holds the HII settings of the card: out-of-band enable, VLAN per device and the UID LED. The
 * constructor loads the stored subtree into cfg_ and derives the capability bits; getters read
 * cfg_ and fall back to defaults. Configuration setters change cfg_, write it back to the file and
 * restore the earlier tree if that fails. The LED is different: its state goes to the device and
 * is kept in memory, not in the file.
 */
#include "rareva/hii.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "rareva/logger.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/config/config.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/platform/devapi/devapi.hpp"

using sdk::lib::runenv;

const char HII_REBOOT_FLAG_FILE[] = "/tmp/profile_change";

namespace {

// Indexed by attribute number, so the order must match the VORTA_HII_ATTR_ values.
const char *const ATTR_NAMES[] = {
    "VORTA_HII_ATTR_OOB_EN",
    "VORTA_HII_ATTR_UID_LED",
    "VORTA_HII_ATTR_VLAN",
};

// The dots separate tree levels: eth0 gives device_cfg.eth0.vlan_en. A dot in a device name adds a
// level, but getter and setter build the same key and still meet.
std::string
vlan_en_key (const std::string &dev_name)
{
    return "device_cfg." + dev_name + ".vlan_en";
}

std::string
vlan_key (const std::string &dev_name)
{
    return "device_cfg." + dev_name + ".vlan";
}

const char *
on_off (bool on)
{
    return on ? "On" : "Off";
}

// The whole text, blanks around it aside, as a number; from_chars reads it
// as the classic locale would.
bool
parse_u16 (const std::string &text, uint16_t *out)
{
    const char *blanks = " \t\n\r\f\v";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return false;
    }
    size_t last = text.find_last_not_of(blanks);
    const char *begin = text.data() + first;
    const char *end = text.data() + last + 1;
    auto [ptr, ec] = std::from_chars(begin, end, *out);
    // The whole text must be used up: " 100 " gives 100, while "100x" stops early and "70000" is
    // out of range.
    return ec == std::errc() && ptr == end;
}

// Created empty when missing and never opened through a link: the flag is
// a fixed name in a directory that anybody may write.
bool
raise_reboot_flag (void)
{
    int fd = open(sdk::card_path(HII_REBOOT_FLAG_FILE).c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        // A flag that already exists counts as raised. On failure errno must survive to the
        // caller, which logs it.
        return errno == EEXIST;
    }
    close(fd);
    return true;
}

}    // namespace

std::string
hii_attr_to_str (int attr)
{
    return attr >= 0 && attr < int(std::size(ATTR_NAMES)) ? ATTR_NAMES[attr]
                                                          : "VORTA_HII_ATTR_UNKNOWN";
}

HII::HII (sdk::platform::devapi *dev_api)
    : dev_api_(dev_api), config_file_(runenv::system_config_file)
{
    _InitConfig();
    _InitCapabilities();
}

void
HII::_InitConfig (void)
{
    NIC_LOG_DEBUG("HII: Reading config");
    led_status_ = default_led_;
    // Without the OOB management feature the default is enabled; with it, the default is disabled
    // until the configuration says otherwise.
    default_oob_en_ = runenv::is_feature_capable(sdk::lib::FEATURE_OOB_MGMT) !=
                      sdk::lib::FEATURE_CAPABLE;
    auto subtree = sdk::lib::config::get_child_optional(config_file_, key_);
    if (subtree) {
        cfg_ = *subtree;
        return;
    }
    NIC_LOG_WARN("HII: HII CFG not found, using defaults");
    _SetDefaultConfig();
}

void
HII::_InitCapabilities (void)
{
    capabilities_ = 0;
    if (runenv::is_feature_capable(sdk::lib::FEATURE_OOB_MGMT) == sdk::lib::FEATURE_CAPABLE) {
        capabilities_ |= HII_CAP_OOB_MGMT;
    }
    if (runenv::is_feature_capable(sdk::lib::FEATURE_UID_LED) == sdk::lib::FEATURE_CAPABLE) {
        capabilities_ |= HII_CAP_UID_LED;
    }
}

// A missing or unreadable value gives the default that _InitConfig() derived.
bool
HII::GetOobEn (void) const
{
    return cfg_.get_optional<bool>("oob_en").value_or(default_oob_en_);
}

bool
HII::GetVlanEn (const std::string &dev_name) const
{
    return cfg_.get_optional<bool>(vlan_en_key(dev_name)).value_or(default_vlan_en_);
}

// Read as text and parsed strictly, so a malformed or oversized number gives the default instead
// of a partial value.
uint16_t
HII::GetVlan (const std::string &dev_name) const
{
    auto text = cfg_.get_optional<std::string>(vlan_key(dev_name));
    uint16_t vlan = 0;
    return text && parse_u16(*text, &vlan) ? vlan : default_vlan_;
}

sdk::sdk_ret_t
HII::SetOobEn (bool on)
{
    // Compares the effective value, so asking for what is already the default writes nothing and
    // raises no flag.
    if (GetOobEn() == on) {
        return sdk::SDK_RET_OK;
    }
    const boost::property_tree::ptree before = cfg_;
    cfg_.put("oob_en", on);
    if (_Save(before) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("HII: Unable to save oob_en: {}", on ? "True" : "False");
        return sdk::SDK_RET_ERR;
    }
    // Raised only after the new value is stored, so a failed save does not call for a reboot.
    if (!raise_reboot_flag()) {
        NIC_LOG_ERR("Failed to set ferrow reboot flag, error: {}", strerror(errno));
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
HII::SetVlanCfg (const std::string &dev_name, bool vlan_en, uint16_t vlan)
{
    const boost::property_tree::ptree before = cfg_;
    // Both values go out in one save, so they are stored or rolled back together. No reboot flag
    // is raised here.
    cfg_.put(vlan_en_key(dev_name), vlan_en);
    cfg_.put(vlan_key(dev_name), vlan);
    if (_Save(before) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("HII: Unable to save dev: {} vlan_en: {} vlan: {}", dev_name, vlan_en, vlan);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
HII::SetLedStatus (bool on)
{
    if (on == led_status_) {
        NIC_LOG_INFO("HII: NOP, uid led is already: {}", on_off(on));
        return sdk::SDK_RET_OK;
    }
    if (dev_api_ == nullptr) {
        NIC_LOG_ERR("HII: Uninitialized devapi, cannot set led");
        return sdk::SDK_RET_ERR;
    }
    if (dev_api_->hii_set_uid_led(on) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("HII: Failed to set uid led state: {}", on_off(on));
        return sdk::SDK_RET_ERR;
    }
    // Recorded only once the device has accepted it, so a failed call can be repeated and is not
    // taken for a NOP.
    led_status_ = on;
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
HII::Reset (void)
{
    return _SetDefaultConfig();
}

// Empties the tree so that the getters return defaults, and removes the stored subtree; the result
// is that of the removal.
sdk::sdk_ret_t
HII::_SetDefaultConfig (void)
{
    led_status_ = default_led_;
    cfg_.clear();
    cfg_.data().clear();
    return sdk::lib::config::erase(config_file_, key_);
}

// Expects the change already made in cfg_ and the earlier tree in before, which it puts back when
// the write fails, so memory does not run ahead of the file.
sdk::sdk_ret_t
HII::_Save (const boost::property_tree::ptree &before)
{
    sdk::sdk_ret_t ret = _Flush();
    if (ret != sdk::SDK_RET_OK) {
        cfg_ = before;
    }
    return ret;
}

sdk::sdk_ret_t
HII::_Flush (void)
{
    return sdk::lib::config::set_child(config_file_, key_, cfg_);
}
