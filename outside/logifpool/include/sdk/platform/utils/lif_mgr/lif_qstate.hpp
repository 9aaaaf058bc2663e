// The queue-state map record of one LIF, exchanged with the LIF manager:
// per queue type how many queues of what state size the LIF has, and where
// the LIF's queue states lie in card memory. Packed, little endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdk::asic {

constexpr uint32_t LIF_QSTATE_QTYPES = 8;
constexpr uint8_t LIF_QSTATE_MAX_SIZE_CODE = 7;    // states of 32 << 7 = 4096 bytes
constexpr uint8_t LIF_QSTATE_MAX_ENTRIES = 24;     // 2^24 queues of one type

struct __attribute__((packed)) lif_qstate_type_s {
    uint8_t entries;     // log2 of the number of queues
    uint8_t size;        // each state is 32 << size bytes; 0: the type is not used
    uint8_t cosA;
    uint8_t cosB;
    uint8_t rsvd[20];
};

struct __attribute__((packed)) lif_qstate_s {
    uint32_t lif_id;
    uint32_t allocation_size;    // bytes of card memory the LIF's states take
    uint64_t hbm_address;        // card address of the first of them
    uint8_t hint_cos;
    uint8_t enable;              // set by the manager when the LIF is enabled
    lif_qstate_type_s type[LIF_QSTATE_QTYPES];
};

static_assert(sizeof(lif_qstate_type_s) == 24);
static_assert(sizeof(lif_qstate_s) == 210);
static_assert(offsetof(lif_qstate_s, allocation_size) == 4);
static_assert(offsetof(lif_qstate_s, hbm_address) == 8);
static_assert(offsetof(lif_qstate_s, hint_cos) == 16);
static_assert(offsetof(lif_qstate_s, type) == 18);

}    // namespace sdk::asic
