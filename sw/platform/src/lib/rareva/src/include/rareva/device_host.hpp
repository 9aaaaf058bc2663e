// What a device asks of the manager that made it, handed to the device at
// creation (through its type's table of operations) and kept by it: the
// state stores its records live in, the record versions, who manages the
// card, the pipeline, the services the manager holds, its sibling devices
// and the card-side device list. A device made without a manager (tests)
// holds none and takes the defaults the helpers below give.
#pragma once

#include <cstdint>
#include <string>

namespace sdk::lib {
class shmstore;
}
class Device;
class FwUpdateIf;
class HiiIf;
class pciemgr;

class DeviceHost {
public:
    virtual ~DeviceHost();
    // The store this process writes its records into for the next one,
    // and the one the previous process left (null after a fresh start).
    virtual sdk::lib::shmstore *CurrentStore(void) = 0;
    virtual sdk::lib::shmstore *PreviousStore(void) = 0;
    // The record versions: low half written now, high half restored.
    virtual uint64_t ModuleVersion(void) = 0;
    virtual bool HostManaged(void) = 0;
    virtual const std::string &PipelineName(void) = 0;
    // The PCIe manager client, the firmware-update service and the UEFI
    // configuration; each null while the manager has none.
    virtual pciemgr *PcieMgr(void) = 0;
    virtual FwUpdateIf *FwUpdate(void) = 0;
    virtual HiiIf *Hii(void) = 0;
    // The registered device of that name, or null.
    virtual Device *GetDevice(std::string name) = 0;
    // Records a card-side device for the processes that look for it.
    virtual void WritePlatformDeviceInfo(const char *name, uint64_t bar_addr, uint32_t lif) = 0;
};

// Whether the host manages the card: so also without a manager.
inline bool
card_host_managed (DeviceHost *host)
{
    return host == nullptr || host->HostManaged();
}

// Whether the manager runs the named pipeline; no pipeline without one.
inline bool
pipeline_is (DeviceHost *host, const char *name)
{
    return host != nullptr && host->PipelineName() == name;
}

// The current store, null without a manager.
inline sdk::lib::shmstore *
current_store (DeviceHost *host)
{
    return host != nullptr ? host->CurrentStore() : nullptr;
}
