// Every registered device type's table, in the registry's order.
#pragma once

#include <span>

#include "core/device_ops.hpp"

std::span<const DeviceOps *const> device_types(void);
