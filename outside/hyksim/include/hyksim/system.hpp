// The test side of configuration and the system: what the kernel's
// configuration holds before a module loads, and the system's identity
// and state.
#pragma once

#include <cstdint>
#include <string>

#include "hyk/system.h"

namespace hyksim {

void config_option_set(const std::string &name, uint64_t value);
// Configuration values ("Misc", "HostName" ...); HYK_LIMIT_EXCEEDED for a
// host name longer than HYK_HOSTNAME_MAX.
HYK_ReturnStatus config_param_set(const std::string &group, const std::string &name,
                                  const std::string &value);
void system_uuid_set(const std::string &text);
void system_state_set(hyk_SystemState state, bool on);
// Back to an empty configuration, no UUID and no state set.
void system_reset(void);

}    // namespace hyksim
