// What every emulated device and every LIF of the offload devices shares.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "sdk/platform/devapi/lif_info.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::platform {
class devapi;
}
class DeviceHost;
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
    // What the device manager asks while an upgrade waits for the devices;
    // a device without a data path of its own has nothing to wait for.
    virtual bool IsDevQuiesced(void) { return true; }
    virtual bool IsDevReset(void) { return true; }
    // Maps the device's command page.
    virtual void DevcmdRegMemMap(void) = 0;
    // The manager the device was made by; null without one.
    DeviceHost *Host(void) const { return host; }

protected:
    DeviceHost *host = nullptr;
    void *spec = nullptr;
    PdClient *pd = nullptr;
    sdk::platform::devapi *dev_api = nullptr;
    DeviceType type = INVALID;
};

// What the LIFs of the offload devices share: the LIF's description for the
// pipeline, the handles through which they reach it, and the hooks their
// device calls on each of its LIFs in list order.
class BaseLif {
public:
    explicit BaseLif(std::string name) : name_(std::move(name)) {}
    virtual ~BaseLif();
    virtual void HalEventHandler(bool) {}
    virtual sdk::sdk_ret_t LifReset(bool) { return sdk::SDK_RET_OK; }

    const std::string &name(void) const { return name_; }

    // Creates and initialises the LIF in the pipeline and programs its
    // queue-state map: 0 (also when already done), -1 without a device API,
    // -2 creation failed, -3 initialisation failed, -4 the map failed.
    int LifInit(void);
    // Renames the LIF in the pipeline: 0, or -1 without a device API.
    int LifNameSet(const char *name);

protected:
    std::string name_;
    sdk::platform::lif_info_s hal_lif_info = {};
    PdClient *pd = nullptr;
    sdk::platform::devapi *dev_api = nullptr;
    uint8_t coses = 0;    // low nibble, high nibble
    uint8_t cosA = 0, cosB = 0;
    uint8_t admin_cosA = 1, admin_cosB = 1;
    bool lif_initialized = false;
};
