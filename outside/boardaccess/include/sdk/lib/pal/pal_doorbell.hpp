// The chip's doorbell interrupts: a host's write of a doorbell word of card
// memory (a device-command page's) fires the MSI that the word's owner armed
// for it, so that the serving side wakes at once instead of at its next
// poll. The table lies in the card image, so that an owner in one process
// is woken by a host in any other; a word belongs to one owner at a time,
// and several words may fire the same MSI.
#pragma once

#include <cstdint>

namespace sdk::lib {

// A host write of the word at card address `bell` fires (msgaddr, msgdata)
// from now on; again for an armed word, the new MSI replaces the old one.
// False when there is no card or the table is full.
bool pal_doorbell_arm(uint64_t bell, uint64_t msgaddr, uint32_t msgdata);
// The word fires nothing any more, when it still fires msgaddr: an owner
// that stops never takes the word from the one that armed it after it (a
// device that an upgrade's new process serves already).
void pal_doorbell_disarm(uint64_t bell, uint64_t msgaddr);
// The chip's side of a host write at card address `addr`: fires the MSI
// armed there. True when one was fired; false for a word nobody armed (or
// an MSI nobody holds any more).
bool pal_doorbell_written(uint64_t addr);

}    // namespace sdk::lib
