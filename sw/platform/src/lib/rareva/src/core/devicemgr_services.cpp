// The device manager's UEFI settings and firmware update behind the
// interfaces the device commands use.
#include "rareva/devicemgr.hpp"
#include "rareva/fw_update.hpp"
#include "rareva/fw_update_if.hpp"
#include "rareva/fw_update_service.hpp"
#include "rareva/hii.hpp"
#include "rareva/hii_if.hpp"

namespace {

// Adapts the UEFI attribute store and the firmware update functions to the abstract interfaces, so
// that their users need not know the concrete types. Each method forwards its arguments and result
// unchanged. The UEFI service belongs to the manager and is rebuilt by HiiInit, while one firmware
// service lasts for the whole process.
class HiiService : public HiiIf {
public:
    explicit HiiService(sdk::platform::devapi *dev_api) : attrs_(dev_api) {}

    bool GetOobEn(void) override { return attrs_.GetOobEn(); }
    bool GetLedStatus(void) override { return attrs_.GetLedStatus(); }
    bool GetVlanEn(const std::string &dev) override { return attrs_.GetVlanEn(dev); }
    uint16_t GetVlan(const std::string &dev) override { return attrs_.GetVlan(dev); }
    sdk::sdk_ret_t SetOobEn(bool on) override { return attrs_.SetOobEn(on); }
    sdk::sdk_ret_t SetLedStatus(bool on) override { return attrs_.SetLedStatus(on); }
    sdk::sdk_ret_t SetVlanCfg(const std::string &dev, bool vlan_en, uint16_t vlan) override
    {
        return attrs_.SetVlanCfg(dev, vlan_en, vlan);
    }
    sdk::sdk_ret_t Reset(void) override { return attrs_.Reset(); }
    uint32_t Capabilities(void) override { return attrs_.GetCapabilities(); }
    bool DefaultOobEn(void) override { return attrs_.GetDefaultOobEn(); }

private:
    HII attrs_;
};

class FwUpdateService : public FwUpdateIf {
public:
    uint8_t FwDownload(const std::string &dev, const uint8_t *buf, uint32_t offset,
                       uint32_t length) override
    {
        // The leading :: is essential: without it the name would resolve to this method, which
        // would call itself without end.
        return ::FwDownload(dev, buf, offset, length);
    }
    uint8_t FwControl(const std::string &dev, uint8_t oper) override
    {
        return ::FwControl(dev, oper);
    }
};

}    // namespace

void
DeviceManager::HiiInit (void)
{
    // Deleting null is harmless on the first call. On a later one, pointers taken from hii earlier
    // become invalid.
    delete hii;
    // Uses dev_api as it stands now, so both bring-up paths call DevApiClientInit first.
    hii = new HiiService(dev_api);
}

FwUpdateIf *
fw_update_service (void)
{
    // Built on the first call and shared by all callers, who must not delete it.
    static FwUpdateService service;
    return &service;
}
