// The information block of a device-command page, which the Ethernet and
// the crypto pages share but for their signatures.
#pragma once

#include <cstdint>

#include "rareva/vorta_if.hpp"
#include "sdk/platform.hpp"

// Every field but fw_status and the heartbeat: the signature, version 1,
// the chip's type and revision, and on haps and hw the card's software
// version and serial number ("0.1.0-sim" and "sim" elsewhere).
void devcmd_info_fill(vorta_dev_info_regs *regs, uint32_t signature,
                      sdk::platform::platform_type_t platform);
