// What every emulated device and every LIF of the offload devices shares.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "sdk/sdk_ret.hpp"

namespace sdk::platform {
class devapi;
}
class PdClient;

enum DeviceType : uint32_t {
    INVALID = 0,
    DEBUG = 1,
    ETH = 2,
    NVME = 4,
    FTL = 7,
    CRYPT = 8,
    KYV = 9,
};

// The kind of a device as messages name it.
const char *device_type_str(DeviceType type);

class Device {
public:
    virtual ~Device();
    virtual DeviceType GetType(void) { return type; }
    virtual void SetType(DeviceType t) { type = t; }
    virtual bool IsHostLif(uint32_t) { return false; }
    virtual void PcieResetEventHandler(uint32_t) {}
    // Maps the device's command page.
    virtual void DevcmdRegMemMap(void) = 0;

protected:
    void *spec = nullptr;
    PdClient *pd = nullptr;
    sdk::platform::devapi *dev_api = nullptr;
    DeviceType type = INVALID;
};

class BaseLif {
public:
    explicit BaseLif(std::string name) : name_(std::move(name)) {}
    virtual ~BaseLif();
    virtual void HalEventHandler(bool) {}
    virtual sdk::sdk_ret_t LifReset(bool) { return sdk::SDK_RET_OK; }

    const std::string &name(void) const { return name_; }

protected:
    std::string name_;
};
