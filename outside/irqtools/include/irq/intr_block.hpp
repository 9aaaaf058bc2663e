// The interrupt block: what an interrupt does when the card asserts it and
// when the host writes its control block through BAR 0.
//
// An assertion makes the interrupt pending and adds one outstanding credit
// (at most INTR_CREDITS_MAX). A pending interrupt that is unmasked, signals
// by MSI (neither local nor legacy) and whose MSI-X vector is enabled (the
// entry's vector-control mask clear, the function's MSI-X enabled and not
// function-masked) sends its entry's message to its port (irq/msi.hpp),
// stops being pending and, with mask-on-assert, masks itself. An interrupt
// that cannot send stays pending and goes out when it is unmasked.
//
// The state lives in the interrupt registers of irq/intr.hpp and changes
// under one named lock of the card image, so that the card's processes and
// the host's see one block. Coalescing is kept but not modelled: an MSI goes
// out at once.
#pragma once

#include <cstdint>

// The host's view of interrupt n's control: a 32-byte block at
// INTR_CTRL_STRIDE * n whose first 16 bytes are the driver configuration's
// four words (intr_drvcfg_word_e); the rest reads 0 and drops writes.
constexpr uint32_t INTR_CTRL_STRIDE = 32;
constexpr uint32_t INTR_CTRL_WORDS_SIZE = 16;
constexpr uint32_t INTR_COAL_MAX = 63;            // a host's coalescing write is capped here
constexpr uint32_t INTR_CREDITS_MAX = 0xFFFF;     // outstanding credits saturate here
// The credits word as the host writes it: bits 0-15 the credits it returns,
// bit 16 unmasks, bit 17 restarts the coalescing timer. It reads back the
// outstanding count.
constexpr uint32_t INTR_CREDITS_RETURN_MASK = 0xFFFF;
constexpr uint32_t INTR_CREDITS_UNMASK = 1u << 16;
constexpr uint32_t INTR_CREDITS_RESET_TIMER = 1u << 17;

// The MSI-X vector-control bit that masks an entry.
constexpr uint32_t INTR_MSIX_VECTOR_MASKED = 1u << 0;

// Asserts the interrupt: false when it does not exist or the card image
// is out of reach.
bool intr_assert(uint32_t intr);

// The host's access of size 1, 2, 4 or 8, naturally aligned, at offset off
// of interrupt intr's control block: 0, or -1 for an interrupt that does
// not exist or an access that is not so.
int intr_ctrl_read(uint32_t intr, uint32_t off, uint8_t size, uint64_t *data);
int intr_ctrl_write(uint32_t intr, uint32_t off, uint8_t size, uint64_t data);

// The function's MSI-X enable, as its configuration space now holds it,
// for its interrupts intrb .. intrb + intrc - 1; enabling it sends what is
// pending and unmasked.
int intr_msix_enable(uint32_t intrb, uint32_t intrc, bool on);
// Told that the host wrote card address cardpa (through a BAR): when it
// lies in an interrupt's MSI-X entry, an entry now unmasked lets the
// interrupt's pending message out.
void intr_msix_written(uint64_t cardpa);

// MSIs a port's host socket took, and those lost because nobody listened
// there or the socket was full.
struct intr_msi_counts_s {
    uint64_t sent;
    uint64_t lost;
};
int intr_msi_counts(uint32_t port, intr_msi_counts_s *counts);
int intr_msi_counts_clear(uint32_t port);
