// The pass-through database in card memory, behind the LIFs' slots of
// "kyv_tx_region": a 64-byte header and one 64-byte record per VF, grouped
// by parent PF, for readers outside the process. It is written from scratch
// by the first LIF that takes its slot after the process starts.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t KYV_DB_MAGIC = 0x4B59565646464231ull;    // "KYVVFFB1"
constexpr uint16_t KYV_DB_VFS_PER_PF = 128;
constexpr uint16_t KYV_DB_RECORD_SIZE = 64;
constexpr uint32_t KYV_DB_PF_ENTRIES = 8;
constexpr uint32_t KYV_DB_PF_ENTRIES_USED = 2;     // entries that hold records
constexpr uint32_t KYV_DB_PF_AREA = KYV_DB_VFS_PER_PF * KYV_DB_RECORD_SIZE;
constexpr uint16_t KYV_DB_FREE_PF = 0xFFFF;

struct __attribute__((packed)) kyv_db_header_s {
    uint64_t magic;
    uint8_t one;
    uint8_t sixty_four;
    uint16_t vfs_per_pf;
    uint16_t record_size;
    uint16_t pf_entries_used;
    uint16_t pf_lif[KYV_DB_PF_ENTRIES];
    uint32_t area_offset[KYV_DB_PF_ENTRIES];
};
static_assert(sizeof(kyv_db_header_s) == 64);
static_assert(offsetof(kyv_db_header_s, area_offset) == 32);

struct __attribute__((packed)) kyv_db_record_s {
    uint16_t pf_lif;
    uint16_t vf_index;
    uint16_t hw_lif;
    uint16_t resource_id;
    uint8_t num_active_txq;
    uint8_t num_active_rxq;
    uint8_t num_intrs;
    uint8_t lif_state;
    uint16_t stats_buf_size;
    uint16_t status_buf_size;
    uint32_t tx_sop_queue_base;    // card addresses / 64
    uint32_t tx_pref_queue_base;
    uint32_t tx_tso_hdr_buf_base;
    uint32_t tx_stats_base;
    uint32_t tx_cq_state_base;
    uint32_t rx_sop_queue_base;
    uint32_t rx_pref_queue_base;
    uint32_t rx_stats_base;
    uint64_t dma_stats_iova;
    uint64_t dma_status_iova;
};
static_assert(sizeof(kyv_db_record_s) == 64);
static_assert(offsetof(kyv_db_record_s, dma_stats_iova) == 48);

// Writes the empty database once per process, the header at tx_base +
// KYV_DB_OFFSET, the records of the first two PF entries marked unwritten.
void kyv_db_init(uint64_t tx_base);
// For tests: the next LIF writes the database anew.
void kyv_db_forget(void);
// Writes a VF's record under its PF's entry: nothing for a VF index of 128
// or more, or a third PF.
void kyv_db_write_record(const kyv_db_record_s &rec);
