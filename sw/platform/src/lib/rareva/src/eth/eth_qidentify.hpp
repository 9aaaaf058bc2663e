// What Q_IDENTIFY offers that the LIF identity repeats.
#pragma once

#include <cstdint>

// The SG elements of one transmit descriptor, for the transmit queue version
// a driver uses by default; mnic: on the card's own management LIFs.
uint16_t eth_txq_sg_elems_limit(bool mnic);
