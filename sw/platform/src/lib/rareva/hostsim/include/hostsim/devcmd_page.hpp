// Where a host driver finds its function's device-command page.
//
// In the device manager's own process the device hands it over
// (hostsim/local_page.hpp). Another
// process has no PCIe manager to map the function's register BAR on the
// simulated platform, so it scans the card memory of the "devcmd" region
// for 4096-byte pages whose information block carries the signature and
// version 1: the devices' pages, in the order of their card addresses
// (a PF's VF pages follow the PF's page). Ethernet and crypto functions
// share the page's layout and differ in their signatures.
#pragma once

#include <cstdint>
#include <vector>

#include "rareva/vorta_if.hpp"

namespace cardsim {
class card;
}
namespace sdk::platform::utils {
class mpartition;
}

namespace hostsim {

struct devcmd_page {
    uint64_t card_addr;      // the device's regs_mem_addr
    vorta_dev_regs *regs;    // the page as this process maps it
};

// Whether the page's information block has been written by a device.
bool is_device_page(const vorta_dev_regs &page, uint32_t signature = VORTA_DEV_INFO_SIGNATURE);

// The device pages in [start, start + size) of the card's address space,
// looked at on 4096-byte boundaries; none when the range is not card
// memory.
std::vector<devcmd_page> find_pages(cardsim::card &card, uint64_t start, uint64_t size,
                                    uint32_t signature = VORTA_DEV_INFO_SIGNATURE);

// The same over the partition's "devcmd" region; none without that region.
std::vector<devcmd_page> find_pages(cardsim::card &card, sdk::platform::utils::mpartition &mpart,
                                    uint32_t signature = VORTA_DEV_INFO_SIGNATURE);

}    // namespace hostsim
