// The flow-aging age timeouts in the chip's timestamp ticks: one tick is
// 2^23 core clock cycles. The records keep ticks big endian.
#pragma once

#include <cstdint>

// Longest timeout a command may set, in seconds.
constexpr uint32_t FTL_AGE_TMO_MAX_SECS = 0x3FFF;
constexpr uint32_t FTL_AGE_TICK_SHIFT = 23;

// Seconds (clamped to FTL_AGE_TMO_MAX_SECS) as ticks; 0 with no clock.
uint32_t ftl_age_secs_to_ticks(uint32_t secs, uint64_t clock_hz);
// Ticks as whole seconds, rounded down; 0 with no clock.
uint32_t ftl_age_ticks_to_secs(uint32_t ticks, uint64_t clock_hz);

// A tick count at rec[offset] in the records' byte order, and back.
void ftl_age_ticks_store(uint8_t *rec, uint32_t offset, uint32_t ticks);
uint32_t ftl_age_ticks_load(const uint8_t *rec, uint32_t offset);
