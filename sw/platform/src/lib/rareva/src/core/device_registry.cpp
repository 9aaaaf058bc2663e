// The registry of device types: their tables, by the list of
// device_types.def.
#include "core/device_ops.hpp"
#include "core/device_registry.hpp"

#define DEVICE_TYPE(ops) extern const DeviceOps ops;
#include "core/device_types.def"
#undef DEVICE_TYPE

namespace {

const DeviceOps *const registered[] = {
#define DEVICE_TYPE(ops) &ops,
#include "core/device_types.def"
#undef DEVICE_TYPE
};

}    // namespace

std::span<const DeviceOps *const>
device_types (void)
{
    return registered;
}

const DeviceOps *
device_ops (DeviceType type)
{
    for (const DeviceOps *ops : registered) {
        if (ops->type == type) {
            return ops;
        }
    }
    return nullptr;
}
