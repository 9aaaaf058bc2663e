// A LIF's RSS as the chip holds it, read back for the packet engine.
#pragma once

#include <cstdint>

#include "pktengine/forward.hpp"

namespace pktengine {

// What libethrsscfg reads back from the chip (table 137 and the LIF's
// indirection table); false when the entry was never written or was reset
// to zeros, or the indirection table does not lie in card memory.
bool lif_rss_read(uint32_t lif, rss_params_s *params);

}    // namespace pktengine
