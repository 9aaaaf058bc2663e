// The doorbell block's registers as the tools read them: the doorbell and
// scheduler counters, the four per-LIF debug entries and the error
// activity log. All counters are u32 that wrap; a tool clears one by
// writing 0.
//
// Per-LIF debug entry i (0-3) at DB_LIF_ENTRY_BASE + i * DB_LIF_ENTRY_STRIDE:
//   +0x00 word 0: bit 0 valid, bits 5-15 the LIF it watches (set by a tool)
//   +0x10 doorbells of that LIF, host and local
// Every doorbell is counted into each valid entry whose LIF it names.
//
// Error activity log: DB_ERR_LOG_ENTRIES entries of 64 bits (low word
// first) at DB_ERR_LOG_BASE + 8 * i, filled in turn, wrapping. A host
// doorbell that writes nothing fills the next entry:
//   bit 0 vld, bits 1-32 the queue id, bits 33-48 LIF << 3 | queue type,
//   bits 49-57 cnt (1), bit 59 an update code the page does not take,
//   bit 62 a LIF without a valid map, bit 63 qid_ovflow (a type without
//   queues or a queue id beyond the type's count).
#pragma once

#include <cstdint>

namespace doorbell {

constexpr uint64_t DB_HOST_COUNT = 0x11808040;
constexpr uint64_t DB_LOCAL_COUNT = 0x11808048;
constexpr uint64_t DB_SCHED_SET_COUNT = 0x52018108;
constexpr uint64_t DB_SCHED_CLEAR_COUNT = 0x52018110;

constexpr uint64_t DB_LIF_ENTRY_BASE = 0x520f40d0;
constexpr uint64_t DB_LIF_ENTRY_STRIDE = 0x80;
constexpr uint32_t DB_LIF_ENTRIES = 4;
constexpr uint64_t DB_LIF_ENTRY_COUNT = 0x10;
constexpr uint32_t DB_LIF_ENTRY_VALID = 1u << 0;
constexpr uint32_t DB_LIF_ENTRY_LIF_SHIFT = 5;
constexpr uint32_t DB_LIF_ENTRY_LIF_MASK = 0x7ff;

constexpr uint64_t DB_ERR_LOG_BASE = 0x11808100;
constexpr uint32_t DB_ERR_LOG_ENTRIES = 16;

constexpr uint64_t DB_ERR_VLD = 1ull << 0;
constexpr uint32_t DB_ERR_QID_SHIFT = 1;
constexpr uint32_t DB_ERR_LIF_TYPE_SHIFT = 33;
constexpr uint32_t DB_ERR_CNT_SHIFT = 49;
constexpr uint64_t DB_ERR_UPD = 1ull << 59;
constexpr uint64_t DB_ERR_NO_LIF = 1ull << 62;
constexpr uint64_t DB_ERR_QID_OVFLOW = 1ull << 63;

}    // namespace doorbell
