// The device-command page of a device of this process, as the device holds
// it: what a driver in the device manager's own process posts through.
#pragma once

#include "hostsim/devcmd_page.hpp"
#include "rareva/crypt_dev.hpp"
#include "rareva/eth.hpp"

namespace hostsim {

inline devcmd_page
page_of (Eth &dev)
{
    return {dev.dev_resources.regs_mem_addr, reinterpret_cast<vorta_dev_regs *>(dev.regs)};
}

inline devcmd_page
page_of (CryptDev &dev)
{
    return {dev.Res().regs_mem_addr, dev.Page()};
}

}    // namespace hostsim
