// The pass-through devices' RSS table of the receive-DMA pipeline: where
// the chip finds it and the program that reads it, set up once when the
// pipeline comes up.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

// The program counter of the RSS program "kyv_pkt_rx_rss_indir.bin" of the
// program set handle, and the table's base: the first 512 KiB boundary
// above the start of the region "kyv_pkt_rx_rss_indir". ERR for a set
// that lacks the program.
sdk::sdk_ret_t kyv_rss_table_base_pc_get(const char *handle, uint64_t *tbl_base, uint64_t *pc);

// The indirection table's base: the first 512 KiB boundary above the
// region "kyv_pkt_rx_rss_indir" (a missing region ends the process).
uint64_t kyv_rss_indir_table_base(void);

// Configures the RSS table at the stage and stage table of receive-DMA
// table table_id and marks the pass-through feature supported; ERR, with
// nothing configured, for a set without the program.
sdk::sdk_ret_t kyv_toeplitz_init(const char *handle, uint32_t table_id);
