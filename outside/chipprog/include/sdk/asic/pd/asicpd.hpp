// The chip's table programming: entry images of SRAM, TCAM and HBM tables
// by table id and index, and the program counters of the tables' actions.
//
// Lengths and widths are in bits. SRAM and TCAM images come back as they
// were written; a read of an entry never written reports length 0. HBM
// entries live in card memory at the table's HBM base (from its property
// record) plus the index times the table's HBM entry width in bytes.
#pragma once

#include <cstdint>
#include <ctime>

#include "sdk/asic/asic.hpp"
#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/platform.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::platform::utils {
class program_info;
}

namespace sdk::asic {

// The program-counter offset (in 64-bit instructions) of a label of a
// loaded MPU program; negative for an unknown program or label, or a label
// that no one-byte offset reaches.
int get_pc_offset(sdk::platform::utils::program_info *pinfo, const char *prog_name,
                  const char *label, uint8_t *offset);

// The start of a card-memory region of the memory partition instance; all
// ones for a region it does not have.
uint64_t asic_get_mem_addr(const char *region);
// The size in bytes of that region; 0 for a region it does not have.
uint64_t asic_get_mem_size(const char *region);

}    // namespace sdk::asic

namespace sdk::asic::pd {

// The mask image, when given, selects the bits of the entry to change.
sdk_ret_t asicpd_table_entry_write(uint32_t tableid, uint32_t index, uint8_t *hwentry,
                                   uint16_t hwentry_bit_len, uint8_t *hwentry_mask,
                                   bool flag);
sdk_ret_t asicpd_table_entry_read(uint32_t tableid, uint32_t index, uint8_t *hwentry,
                                  uint16_t *hwentry_bit_len, bool flag);

sdk_ret_t asicpd_tcam_table_entry_write(uint32_t tableid, uint32_t index, uint8_t *trit_x,
                                        uint8_t *trit_y, uint16_t hwentry_bit_len, bool flag);
sdk_ret_t asicpd_tcam_table_entry_read(uint32_t tableid, uint32_t index, uint8_t *trit_x,
                                       uint8_t *trit_y, uint16_t *hwentry_bit_len,
                                       uint8_t *tcam_arg, bool flag);

sdk_ret_t asicpd_hbm_table_entry_write(uint32_t tableid, uint32_t index, uint8_t *hwentry,
                                       uint16_t reserved, uint16_t hwentry_bit_len);
// Reports the table's whole HBM entry width: card memory always reads.
sdk_ret_t asicpd_hbm_table_entry_read(uint32_t tableid, uint32_t index, uint8_t *hwentry,
                                      uint16_t *hwentry_bit_len);

// 0xFF: the action has no program counter.
uint8_t asicpd_get_action_pc(uint32_t tableid, uint8_t actionid);
// The action whose program counter pc is.
uint8_t asicpd_get_action_id(uint32_t tableid, uint8_t pc);

// Pipeline bring-up. The HBM tables of the P4 program and of the P4+
// receive and transmit programs are based at the start of the card-memory
// region named like each table (of the memory partition instance), with
// the region's cache bits. A table whose region is missing (ENTRY_NOT_FOUND)
// or holds less than its depth times its entry width (NO_RESOURCE) is
// refused, and then no table is based. The secondary role takes the same
// bases without programming the chip.
sdk_ret_t asicpd_program_hbm_table_base_addr(void);
sdk_ret_t asicpd_set_hbm_table_base_addr(void);

// The chip programming state of a tool process, which reads (and writes)
// what the pipeline's process programmed: the board's memory partition of
// the configuration directory ($CONFIG_PATH, else /nic/conf below the card
// root), the table maps of the pipeline and of the three DMA programs from
// there, and the HBM tables' bases as the secondary role takes them. The
// table code of all four programs must be loaded. Once it succeeded, later
// calls do nothing; ERR when a file is missing or unreadable.
sdk_ret_t asicpd_state_pd_init(void);

// The MPU bases of the tables of the program that cfg names, whose table
// maps must be loaded; the program counters follow them (INVALID_OP before).
sdk_ret_t asicpd_table_mpu_base_init(p4pd_cfg_t *cfg);
sdk_ret_t asicpd_p4plus_table_mpu_base_init(p4pd_cfg_t *cfg);
sdk_ret_t asicpd_program_table_mpu_pc(void);
sdk_ret_t asicpd_program_p4plus_table_mpu_base_pc(void);

// The RSS hash key of a receive-DMA table of the program handle names.
sdk_ret_t asicpd_toeplitz_init(const char *handle, uint32_t tableid, uint32_t key_index);

// What a pipeline's deparser rewrites.
struct p4_deparser_cfg_s {
    uint8_t field_start;
    uint8_t field_count;
    uint8_t csum_update;
    uint8_t crc_update;
    uint8_t length_update;
};
sdk_ret_t asicpd_deparser_init(p4_deparser_cfg_s *ingress, p4_deparser_cfg_s *egress);
sdk_ret_t asicpd_parser_set_max_transition(uint32_t max_transition);

// The stage-0 table of a P4+ program.
sdk_ret_t asicpd_p4plus_table_init(sdk::asic::p4plus_prog_s *prog,
                                   sdk::platform::platform_type_t platform);

// Pipelines 0 to 4: ingress, egress, receive DMA, transmit DMA, sxdma.
constexpr uint32_t ASICPD_NUM_PIPELINES = 5;
constexpr uint32_t ASICPD_MAX_STAGES = 8;

// A pipeline's readings, and the counters a health check keeps beside them.
struct asic_pipeline_status_s {
    timespec time;                             // when the reading was taken
    uint64_t sop_in;                           // start of packets into the first stage
    uint64_t eop_out;                          // end of packets out of the last stage
    uint32_t xoff_in[ASICPD_MAX_STAGES];
    uint32_t xoff_out[ASICPD_MAX_STAGES];
    uint32_t not_processing_count;             // the caller's
    uint32_t xoff_count[ASICPD_MAX_STAGES];    // the caller's
};

// Fills the readings of all five pipelines.
sdk_ret_t asicpd_pipeline_status_get(asic_pipeline_status_s *status);
// Null and 0 for a pipeline beyond the last.
const char *asicpd_pipeline_name(uint32_t pipeline);
uint32_t asicpd_pipeline_stage_count(uint32_t pipeline);

// Queue credits of the traffic manager, by direction (0 ingress, 1 egress).
constexpr uint32_t ASICPD_QUEUE_DIRECTIONS = 2;
constexpr uint32_t ASICPD_MAX_QUEUE_CREDITS = 64;
struct port_queue_credit_entry_s {
    uint32_t oq;
    uint32_t credit;
};
struct port_queue_credit_s {
    uint32_t num_queues;    // read: the room offered, then the entries filled
    port_queue_credit_entry_s queues[ASICPD_MAX_QUEUE_CREDITS];
};
// A read of more credits than the room offered is refused (NO_RESOURCE).
sdk_ret_t asicpd_quiesce_queue_credits_read(uint32_t direction, port_queue_credit_s *credits);
sdk_ret_t asicpd_quiesce_queue_credits_restore(uint32_t direction,
                                               port_queue_credit_s *credits);

// The memory cache's reserved filter indexes; *count: the room offered, then
// the indexes filled.
constexpr uint32_t ASICPD_MAX_FILTER_INDEXES = 8;
sdk_ret_t asicpd_mem_cache_region_filter_index_read(int32_t *indexes, uint32_t *count);
sdk_ret_t asicpd_mem_cache_region_filter_index_restore(int32_t *indexes, uint32_t count);

constexpr uint32_t ASICPD_MAX_LIFS = 2048;

// Tells the traffic manager which LIF an uplink port's packets belong to.
constexpr uint32_t ASICPD_TM_NUM_UPLINK_PORTS = 8;
sdk_ret_t asicpd_tm_uplink_lif_set(uint32_t tm_port, uint32_t lif);

// Transmit scheduler map. Each entry of the scheduler table schedules up
// to 16 queues of one class of service: alloc places a range of
// (set CoS bits) x (queues / 16, rounded up) entries, first fit, and writes
// back its offset and entries (no range, offset ASICPD_TX_SCHED_NO_OFFSET,
// when there is nothing to schedule; NO_RESOURCE when no range is free).
// Reserve takes back a range allocated to the hardware LIF before, also by
// an earlier process, and refuses any other (ENTRY_NOT_FOUND); program
// writes the LIF's own range.
constexpr uint32_t ASICPD_TX_SCHED_TABLE_ENTRIES = 2048;
constexpr uint32_t ASICPD_TX_SCHED_NO_OFFSET = 0xFFFFFFFF;
struct asicpd_scheduler_lif_params_s {
    uint32_t lif_id;
    uint32_t tx_sched_table_offset;
    uint32_t tx_sched_num_table_entries;
    uint32_t total_qcount;
    uint32_t hw_lif_id;
    uint16_t cos_bmp;
};
sdk_ret_t asicpd_tx_scheduler_map_reserve(asicpd_scheduler_lif_params_s *params);
sdk_ret_t asicpd_tx_scheduler_map_alloc(asicpd_scheduler_lif_params_s *params);
sdk_ret_t asicpd_tx_scheduler_map_program(asicpd_scheduler_lif_params_s *params);

// Scheduler-group quiesce, for the admin queue: START stops scheduling one
// of a hardware LIF's groups of transmit queues, STOP schedules it again;
// every operation reports in out1 whether the group is quiesced (1) and in
// out2 the queues still pending, which the simulated scheduler drains at
// once (0). STATUS needs both outputs; START and STOP fill those given.
constexpr uint32_t ASICPD_SCHED_GROUPS = 16;
enum sched_group_quiesce_op_e : uint32_t {
    SCHED_GROUP_QUIESCE_START = 0,
    SCHED_GROUP_QUIESCE_STATUS = 1,
    SCHED_GROUP_QUIESCE_STOP = 2,
};
sdk_ret_t asicpd_sched_group_quiesce(uint32_t hw_lif_id, uint32_t group,
                                     sched_group_quiesce_op_e op, uint32_t *out1,
                                     uint32_t *out2);

// Classes of service of the chip's own traffic; classes 0 to 2 carry the
// host's.
uint32_t asicpd_admin_cos(void);
uint32_t asicpd_sxdma_cos(void);
uint32_t asicpd_nvme_encrypt_cos(void);
uint32_t asicpd_nvme_sq_cos(void);

// Cache invalidation of a range of card memory: the P4+ caches by action
// bits, the P4 caches by pipeline (ingress, egress bits). A range outside
// card memory, or no or an unknown bit, is refused.
enum p4plus_cache_action_t : uint32_t {
    P4PLUS_CACHE_INVALIDATE_RXDMA = 1,
    P4PLUS_CACHE_INVALIDATE_TXDMA = 2,
    P4PLUS_CACHE_INVALIDATE_SXDMA = 4,
    P4PLUS_CACHE_ACTION_ALL = 7,
};
sdk_ret_t asicpd_p4plus_invalidate_cache(uint64_t addr, uint32_t size, uint32_t action);
sdk_ret_t asicpd_p4plus_invalidate_cache_all(uint32_t action);
sdk_ret_t asicpd_p4_invalidate_cache(uint64_t addr, uint32_t size, p4pd_table_cache_t type);

// Doorbells. The update code's bits 0-1 are the scheduler op, bits 2-3 the
// index op; the 64-bit data word holds the index in bits 0-15, the ring in
// bits 16-23 and the queue id in bits 24-47, the 32-bit one the index in
// bits 0-15 and the queue id in bits 16-31 (ring 0). The queue is found
// through the LIF queue-state map in the chip's registers: ring r's
// producer index is the u16 at 8 + 4r of its state, its consumer index the
// u16 at 10 + 4r. A doorbell for a LIF without a map entry, a queue the map
// does not hold or a ring past the state is dropped (and still answers
// OK, as the write to the bus does); an address record that names no
// doorbell is refused. Counted as doorbell/db_regs.hpp says.
constexpr uint32_t ASICPD_NUM_QTYPES = 8;
constexpr uint32_t ASICPD_NUM_DB_UPD = 16;
struct asic_db_addr_s {
    uint16_t lif_id;
    uint8_t upd;       // update code
    uint8_t q_type;
};
static_assert(sizeof(asic_db_addr_s) == 4);
enum asic_db_sched_op_t : uint8_t {
    ASIC_DB_SCHED_NOP = 0,
    ASIC_DB_SCHED_EVAL = 1,     // scheduled while a ring's PI differs from its CI
    ASIC_DB_SCHED_CLEAR = 2,
    ASIC_DB_SCHED_SET = 3,
};
enum asic_db_index_op_t : uint8_t {
    ASIC_DB_INDEX_NOP = 0,
    ASIC_DB_INDEX_SET_CI = 1,
    ASIC_DB_INDEX_SET_PI = 2,
    ASIC_DB_INDEX_INCR_PI = 3,
};
constexpr uint8_t
asic_db_upd (asic_db_index_op_t index_op, asic_db_sched_op_t sched_op)
{
    return uint8_t(index_op << 2 | sched_op);
}
sdk_ret_t asic_ring_db(asic_db_addr_s *db_addr, uint64_t data);
sdk_ret_t asic_ring_db(asic_db_addr_s *db_addr, uint32_t data);
// The same doorbell rung from the host's side.
sdk_ret_t asic_ring_hostdb(asic_db_addr_s *db_addr, uint64_t data);
// Has the receive pipeline run one software-made packet through a queue's
// ring, as a stopped queue's programs need to see their stage disabled.
sdk_ret_t asicpd_rx_start_one_sw_gen_phv(uint16_t lif, uint8_t qtype, uint32_t qid,
                                         uint8_t ring);
// The host's address of a LIF's doorbell of the queue type and update code
// (distinct for LIFs, types and codes below the maximums above).
uint64_t asic_hostdb_addr(uint16_t lif, uint8_t qtype, uint8_t upd);
// The card's own 32-bit address of that doorbell, in the register file
// (distinct for LIFs, types and codes below the maximums above); what a
// mapped store there writes reads back with pal_reg_rd32.
uint64_t asic_localdb32_addr(uint16_t lif, uint8_t qtype, uint8_t upd);

}    // namespace sdk::asic::pd
