// The device manager's backup store holds a persistent record for every
// Ethernet device and every LIF it makes, and a device that cannot create
// its record ends the process. So a profile's Ethernet devices are weighed
// against the store before the first of them is made, and a profile the
// store cannot hold is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct eth_devspec;

namespace sdk::lib {
class shmstore;
}

// A VF's device name: its PF's, "_vf_" and the VF's index.
std::string eth_vf_name(const std::string &pf_name, uint32_t index);

// What the devices of some profile entries (each PF with its VFs) keep in
// the backup store.
struct eth_store_need_s {
    uint32_t devices = 0;
    uint32_t lifs = 0;
    size_t bytes = 0;
};
eth_store_need_s eth_store_need(const std::vector<const eth_devspec *> &specs);

// Throws std::runtime_error, naming the profile, what its devices need and
// what the store holds, when they do not fit in the store's free room.
// Without a store there is nothing to weigh.
void eth_store_room_check(const sdk::lib::shmstore *store,
                          const std::vector<const eth_devspec *> &specs,
                          const std::string &profile);
