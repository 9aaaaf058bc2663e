// A LIF's RSS as the chip holds it, read back for the packet engine.
#pragma once

#include <cstdint>

#include "pktengine/forward.hpp"

namespace pktengine {

// The parameters entry of the receive-DMA table eth_rx_rss_params and the
// LIF's indirection table in card memory; false when the entry was never
// written (it reads as zeros) or the indirection table does not lie in
// card memory.
bool lif_rss_read(uint32_t lif, rss_params_s *params);

}    // namespace pktengine
