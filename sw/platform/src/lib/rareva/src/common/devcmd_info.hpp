// The device-command page that the Ethernet and the crypto devices share:
// its mapping and its information block, which differ only in signature.
#pragma once

#include <cstdint>
#include <string>

#include "rareva/vorta_if.hpp"
#include "sdk/platform.hpp"

// Every field but fw_status and the heartbeat: the signature, version 1,
// the chip's type and revision, and on haps and hw the card's software
// version and serial number ("0.1.0-sim" and "sim" elsewhere).
void devcmd_info_fill(vorta_dev_info_regs *regs, uint32_t signature,
                      sdk::platform::platform_type_t platform);

// The page at regs_mem_addr as this process maps it; a page that cannot be
// mapped ends the process after a line naming the device.
vorta_dev_regs *devcmd_page_map(const std::string &name, uint64_t regs_mem_addr);
