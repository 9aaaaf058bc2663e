// How often each table of the chip had an entry written: a counter per
// table id kept in the card image, which every SRAM, TCAM and HBM entry
// write advances, so that another process can tell that a table changed
// since it last read it (and read it again) without reading it all.
#pragma once

#include <cstdint>

namespace sdk::asic::pd {

// Table ids below this have a counter; the P4 tables and those of the
// three P4+ programs are all below it.
constexpr uint32_t ASICPD_TABLE_WRITE_COUNTERS = 512;

// The writes of the table so far on this card image (0 after a reset);
// always 0 for an id without a counter or when the card image is missing.
uint64_t asicpd_table_write_count(uint32_t tableid);

}    // namespace sdk::asic::pd
