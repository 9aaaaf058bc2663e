// The monitor's log lines: through the SDK trace hook, with the module id
// of what they are about and the source place in front.
#pragma once

#include "sdk/trace.hpp"

enum sysmon_module_e : uint32_t {
    SYSMON_MOD_THREAD = 1,       // thread control, card type, transceivers
    SYSMON_MOD_EVENTS = 2,       // system events, the PCIe libraries
    SYSMON_MOD_TEMPERATURE = 3,
    SYSMON_MOD_RESOURCES = 4,
};

#define SYSMON_LOG(mod, level, fmt, ...)                                          \
    sdk::lib::logger::trace_fn()(mod, sdk::types::TRACE_LEVEL_##level, "[%s:%d] " fmt, \
                                 __FILE__, __LINE__, ##__VA_ARGS__)
