// What the pass-through LIFs program on the chip: the feature flag, a LIF's
// RSS parameters and indirection table, its queues' doorbells and its
// interrupts. No per-LIF state is kept here; callers pass the hardware LIF,
// queue or interrupt id.
#pragma once

#include <cstdint>

// Set once the pipeline can serve pass-through LIFs (the RSS table of the
// receive pipeline is configured); until then their commands are refused.
void kyv_set_supported(void);
bool kyv_get_supported(void);
// For tests: back to unsupported.
void kyv_clear_supported(void);

// Entry lif of the RSS parameter table: the type flags and the key, the key
// in reverse byte order as the hash unit reads it.
void kyv_program_rss_param(uint16_t lif, uint8_t rss_type, const uint8_t *key, uint16_t key_len);

// The LIF's 128 entries of the indirection table, indir repeated to fill
// them; indir_size divides 128 and every entry is below num_rqs (checked by
// the callers, asserted here).
void kyv_program_rss_indir_table(uint16_t lif, const uint8_t *indir, uint16_t indir_size,
                                 uint8_t num_rqs);
void kyv_clear_rss_indir_table(uint16_t lif);
// The card address of the LIF's 256 bytes of the indirection table.
uint64_t kyv_rss_indir_lif_addr(uint16_t lif);

// Doorbell update codes.
constexpr uint8_t KYV_DB_UPD_START = 1;
constexpr uint8_t KYV_DB_UPD_STOP = 3;
constexpr uint8_t KYV_DB_UPD_CLEAR = 0x02;
constexpr uint8_t KYV_DB_UPD_SET_PINDEX = 0x0B;

void kyv_ring_doorbell(uint16_t lif, uint8_t qid, uint8_t qtype, uint8_t upd);
void kyv_set_doorbell(uint16_t lif, uint8_t qid, uint8_t qtype, uint16_t pindex);
void kyv_clear_doorbell(uint16_t lif, uint8_t qid, uint8_t qtype);

void kyv_unmask_intr(uint16_t intr);
// Programs the interrupt masked, with its coalescing time and automask,
// its pending bit cleared; raised again when assert_pending is set.
void kyv_set_intr_state(uint16_t intr, uint8_t automask, uint8_t assert_pending, uint32_t coal_us);
// The interrupt's coalescing time, in the ticks of the resolution that the
// first kyv_set_intr_state read (0 before it).
void kyv_set_intr_coal(uint16_t intr, uint32_t coal_us);
// For tests: forget the resolution read.
void kyv_reset_coal_params(void);
