// The stage-0 program counters by which the chip dispatches Ethernet
// receive and transmit queues: byte 0 of their queue states. Other devices'
// LIFs (crypto, flow aging, pass-through, the admin queues) have queues of
// types 0 and 1 too, with states of their own formats; a state whose byte 0
// names no Ethernet entry is none of the engine's business.
#pragma once

#include <cstdint>
#include <string>

namespace pktengine {

struct eth_stage0_pcs_s {
    uint8_t rx[2];    // the plain and the time-stamping entry
    uint8_t tx[2];
};

// From the programs loaded in this process, else from the program
// information the agent writes ("mpu_prog_info.json" in the configuration's
// "gen"); false while neither has every entry.
bool eth_stage0_pcs_learn(eth_stage0_pcs_s *out);
// From a program information file alone; false when it is missing, cannot
// be parsed (as while it is being written) or lacks an entry.
bool eth_stage0_pcs_from_file(const std::string &file, eth_stage0_pcs_s *out);

// Whether a queue state's program counter is one of an Ethernet queue's.
inline bool
eth_stage0_pc_is (const uint8_t (&pcs)[2], uint8_t pc)
{
    return pc == pcs[0] || pc == pcs[1];
}

}    // namespace pktengine
