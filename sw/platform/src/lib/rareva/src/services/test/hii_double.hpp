// The UEFI configuration for the HII commands' tests: the values kept in
// memory, each set logged and one failable by name.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "rareva/hii_if.hpp"

namespace devemu_test {

// Keeps the settings in public members that a test can preset and read back. The setters and Reset
// go through set(), which logs the call's name and then either applies the change or fails; the
// getters are not logged. Putting a name such as "SetVlanCfg" in fail_call makes the next call of
// that name return SDK_RET_ERR and leave the values as they were.
class hii_double : public HiiIf {
public:
    bool oob_en = true;
    bool default_oob_en = true;
    bool led = false;
    std::map<std::string, std::pair<bool, uint16_t>> vlans;
    std::vector<std::string> sets;
    std::string fail_call;

    bool GetOobEn(void) override { return oob_en; }
    bool GetLedStatus(void) override { return led; }
    // Asking about an unknown device adds it to vlans, as disabled and with VLAN 0.
    bool GetVlanEn(const std::string &dev) override { return vlans[dev].first; }
    uint16_t GetVlan(const std::string &dev) override { return vlans[dev].second; }
    sdk::sdk_ret_t SetOobEn(bool on) override { return set("SetOobEn", [&] { oob_en = on; }); }
    sdk::sdk_ret_t SetLedStatus(bool on) override { return set("SetLedStatus", [&] { led = on; }); }
    sdk::sdk_ret_t SetVlanCfg(const std::string &dev, bool en, uint16_t vlan) override
    {
        return set("SetVlanCfg", [&] { vlans[dev] = {en, vlan}; });
    }
    sdk::sdk_ret_t Reset(void) override
    {
        return set("Reset", [&] {
            oob_en = default_oob_en;
            led = false;
            vlans.clear();
        });
    }
    uint32_t Capabilities(void) override { return 0x3; }
    bool DefaultOobEn(void) override { return default_oob_en; }

private:
    template <typename F>
    sdk::sdk_ret_t set(const std::string &call, F apply)
    {
        sets.push_back(call);
        if (call == fail_call) {
            // Cleared so that only one call fails and a retry goes through.
            fail_call.clear();
            return sdk::SDK_RET_ERR;
        }
        apply();
        return sdk::SDK_RET_OK;
    }
};

}    // namespace devemu_test
