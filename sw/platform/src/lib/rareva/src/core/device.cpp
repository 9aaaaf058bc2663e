#include "rareva/device.hpp"
#include "rareva/device_host.hpp"

// Out of line, so that the virtual tables live in this library.
Device::~Device() = default;
DeviceHost::~DeviceHost() = default;
BaseLif::~BaseLif() = default;

const char *
device_type_str (DeviceType type)
{
    switch (type) {
    case DEBUG:
        return "DEBUG";
    case ETH:
        return "ETH";
    case NVME:
        return "NVME";
    case FTL:
        return "FTL";
    case CRYPT:
        return "CRYPT";
    case KYV:
        return "KYV";
    default:
        return "INVALID";
    }
}
