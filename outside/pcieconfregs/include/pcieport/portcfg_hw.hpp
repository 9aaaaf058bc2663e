// The hardware's own side of the bridge's configuration space: the port
// model loads the reset values and keeps the read-only status current.
#pragma once

#include <cstdint>

// Loads the reset values of a port's bridge (vendor id given, all status
// clear, buses 0). Negative for a bad port or no shared space.
int portcfg_hw_reset(int port, uint16_t vendorid);
// Writes bypassing the write masks, as the hardware updates its status.
int portcfg_hw_writew(int port, uint16_t offset, uint16_t value);
int portcfg_hw_writed(int port, uint16_t offset, uint32_t value);
// Sets the link status register to a link at `gen` x `width` (0, 0: down).
int portcfg_hw_set_link(int port, int gen, int width);
