// The port's registers in the card's register file, kept current with the
// model so that the link commands read what the port does.
#pragma once

#include "pcieport/pcieport.hpp"

namespace pcieport {

// Link status A, B, C, the MAC generation register and the PERST#
// interrupt bit, written from the record.
void regs_update(const pcieport_t &rec);
// Latches the port's PERST# down-to-up interrupt.
void regs_perst_up(int port);

}    // namespace pcieport
