// Test controls of the simulated chip programming layer: a log of the calls
// with the exact images they carried, injected failures and chosen action
// program counters. All of it is the calling process's own; the images
// themselves live on the simulated card, where every process sees them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/sdk_ret.hpp"

namespace chipsim {

enum class call_e : uint8_t {
    TABLE_WRITE,    // SRAM entry
    TCAM_WRITE,
    HBM_WRITE,
    TABLE_READ,
    TCAM_READ,
    HBM_READ,
    MEM_WRITE,      // raw card memory
    MEM_READ,       // raw card memory
    // Pipeline bring-up, in the order the pipeline calls them.
    HBM_BASE_PROGRAM,            // per HBM table: table id, base, length = region bytes
    HBM_BASE_SET,                // the same, without programming the chip
    P4PLUS_TABLE_MPU_BASE_INIT,  // name: the P4 program
    P4PLUS_TABLE_MPU_BASE_PC,
    TOEPLITZ_INIT,               // name, table id, index: the key's stage table offset
    P4PLUS_TABLE_INIT,           // name: control; table id, index: stage, stage table id;
                                 // addr: stage table id offset; mode: pipe; length: platform
    TABLE_MPU_BASE_INIT,         // name: the P4 program
    TABLE_MPU_PC,
    DEPARSER_INIT,               // data: the two records' fields, one byte each
    PARSER_MAX_TRANSITION,       // length: the limit
    SORT_MPU_PROGRAMS,           // length: the number of programs
    // After bring-up.
    PIPELINE_STATUS_GET,
    QUEUE_CREDITS_READ,          // index: direction; length: entries
    QUEUE_CREDITS_RESTORE,       // index: direction; length: entries; data: the entries
    FILTER_INDEX_READ,           // length: indexes
    FILTER_INDEX_RESTORE,        // length: indexes; data: the indexes
    TM_UPLINK_LIF_SET,           // index: TM port; table_id: LIF
    P4PLUS_INVALIDATE_CACHE,     // addr, length: the range (0 for all); mode: action
    P4_INVALIDATE_CACHE,         // addr, length: the range; mode: cache type
    TX_SCHED_RESERVE,            // table_id: hardware LIF; index, length: the range
    TX_SCHED_ALLOC,              // table_id: hardware LIF; index, length: the range given;
                                 // addr: queue count; mode: CoS bitmap
    TX_SCHED_PROGRAM,            // table_id: hardware LIF; index, length: the range
    SCHED_GROUP_QUIESCE,         // table_id: hardware LIF; index: group; mode: operation;
                                 // addr: quiesced (0 or 1) after it
    DOORBELL,                    // table_id: LIF; index: queue type; mode: update code;
                                 // addr: the data word; length: its bits (64 or 32);
                                 // flag: rung from the host's side
    RSS_TABLE_CONFIG,            // table_id, index: stage, stage table id; addr: base;
                                 // value: program counter
    RX_SW_GEN_PHV,               // table_id: LIF; index: queue id; mode: queue type;
                                 // length: ring
};

struct call_s {
    call_e call;
    uint32_t table_id = 0;
    uint32_t index = 0;
    uint64_t addr = 0;              // card-memory address (HBM and memory calls)
    uint32_t length = 0;            // bits for table calls, bytes for memory calls
    std::vector<uint8_t> data = {}; // entry image, TCAM x image, or bytes written or read
    bool has_mask = false;
    std::vector<uint8_t> mask = {}; // SRAM mask image or TCAM y image
    bool flag = false;
    uint32_t mode = 0;              // memory write mode, memory read's read-through flag;
                                    // HBM writes: their 4th argument
    std::string name = {};          // the program or control a bring-up call names
    uint64_t value = 0;             // a second 64-bit argument
    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
};

// Starts a new log; calls are recorded until reset().
void log_start(void);
std::vector<call_s> calls(void);

// The next count calls of a kind fail, with ret when given: writes store
// nothing and by default return SDK_RET_HW_PROGRAM_ERR, reads report
// length 0 and by default SDK_RET_HW_READ_ERR.
void fail_next(call_e call, uint32_t count = 1,
               std::optional<sdk::sdk_ret_t> ret = std::nullopt);

// The program counter of one action of a table, 0xFF included.
void action_pc_set(uint32_t table_id, uint8_t action_id, uint8_t pc);

// Stops the log and forgets failures, chosen program counters and the
// bring-up steps done.
void reset(void);

// For the layer itself.
namespace detail {

// Consumes an injected failure of the call kind; its chosen result, if any.
bool take_failure(call_e call, std::optional<sdk::sdk_ret_t> *ret);
void record(call_s &&c);
bool chosen_pc(uint32_t table_id, uint8_t action_id, uint8_t *pc);
bool chosen_action(uint32_t table_id, uint8_t pc, uint8_t *action_id);

// Bring-up steps that later steps need: marked when they succeed, cleared
// by reset().
void step_done(call_e call);
bool step_was_done(call_e call);

// Whether calls are being logged.
bool logging(void);
// Whether calls are being logged or a failure is armed: a call nobody
// watches needs no record.
bool watched(void);

// The bytes of an image of the given bits for the log; none for a null
// image, and none while nothing is logged, which spares every call a copy.
inline std::vector<uint8_t>
image_bytes (const uint8_t *image, uint32_t bits)
{
    return image && logging() ? std::vector<uint8_t>(image, image + (bits + 7) / 8)
                              : std::vector<uint8_t>();
}

// Serves one call: an injected failure, or op, which may add what it read
// to the record; the call is logged with its result.
template <typename Op>
sdk::sdk_ret_t
serve (call_s c, Op &&op)
{
    bool read = c.call == call_e::TABLE_READ || c.call == call_e::TCAM_READ ||
                c.call == call_e::HBM_READ || c.call == call_e::MEM_READ;
    std::optional<sdk::sdk_ret_t> chosen;
    if (take_failure(c.call, &chosen)) {
        c.ret = chosen.value_or(read ? sdk::SDK_RET_HW_READ_ERR : sdk::SDK_RET_HW_PROGRAM_ERR);
    } else {
        c.ret = op(c);
    }
    sdk::sdk_ret_t ret = c.ret;
    record(std::move(c));
    return ret;
}

// The same for the calls that carry table entries and card memory, made
// millions of times a run: the record is made, by make(), only when the call
// is watched, and op gets it to fill in, or null.
template <typename Make, typename Op>
sdk::sdk_ret_t
serve_lazily (Make &&make, Op &&op)
{
    if (!watched()) {
        return op(static_cast<call_s *>(nullptr));
    }
    return serve(make(), [&](call_s &rec) { return op(&rec); });
}

}    // namespace detail

}    // namespace chipsim
