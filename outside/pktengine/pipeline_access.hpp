// What the forwarder needs of the pipeline in the packet engine's process:
// the P4 and receive-DMA table maps (generic access to the tables the agent
// programs) and the card's memory partition, read from the configuration
// directory the agent reads.
#pragma once

#include <string>

namespace pktengine {

// The configuration directory the agent reads: CONFIG_PATH, else the card's
// "/nic/conf".
const std::string &config_path(void);

// Loads what is not loaded yet (a process that brought the pipeline up
// keeps its own); false, with the reason logged, when something cannot be.
bool pipeline_access_init(void);

}    // namespace pktengine
