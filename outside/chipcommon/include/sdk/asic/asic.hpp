// Common chip services: the chip's configuration record, raw reads and
// writes of card memory and the load order of MPU programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/platform.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::p4 {
struct p4_param_info_t;
}

namespace sdk::asic {

enum asic_write_mode_e : uint32_t {
    ASIC_WRITE_MODE_BLOCKING = 0,
    ASIC_WRITE_MODE_NON_BLOCKING = 1,
    ASIC_WRITE_MODE_WRITE_THRU = 2,
};

// Writes len bytes at a card-memory address. Refuses an address range
// outside the board's memory and an unknown mode.
sdk_ret_t asic_mem_write(uint64_t addr, uint8_t *data, uint32_t len,
                         asic_write_mode_e mode = ASIC_WRITE_MODE_BLOCKING);

// Reads len bytes at a card-memory address into data; read_thru asks to
// bypass the chip's caches, which here hold nothing. Refuses what the write
// refuses.
sdk_ret_t asic_mem_read(uint64_t addr, uint8_t *data, uint32_t len, bool read_thru = false);

constexpr uint32_t ASIC_MAX_PGMS = 8;
constexpr uint32_t ASIC_MAX_ASMS = 8;
constexpr uint32_t ASIC_MAX_RINGS = 16;

// A program of the pipeline: the directory of its binaries.
struct asic_pgm_cfg_s {
    std::string path;
};

// Puts a set's program file names in load order (the MPU program loader's
// sort function type).
using asic_mpu_pgm_sort_t = void (*)(std::vector<std::string> &programs);
// Allocates the set's symbols, each given its value, and returns their
// number.
using asic_mpu_symbols_init_t = uint32_t (*)(sdk::p4::p4_param_info_t **symbols,
                                             sdk::platform::platform_type_t platform);

// An MPU program set: where its programs come from and which card-memory
// region they are loaded into.
struct asic_asm_cfg_s {
    std::string name;
    std::string path;
    std::string base_addr;    // the memory region's name
    asic_mpu_pgm_sort_t sort_func = nullptr;
    asic_mpu_symbols_init_t symbols_func = nullptr;
};

struct asic_ring_cfg_s {
    std::string ring_name;
    uint32_t num_slots = 0;
    uint32_t slot_size_in_bytes = 0;
};

// Settings of the card that the pipeline's chip set-up reads.
struct asic_card_cfg_s {
    uint32_t num_rx_queues_per_lif = 0;
};

// What the chip is brought up with.
struct asic_cfg_s {
    sdk::platform::platform_type_t platform = sdk::platform::PLATFORM_TYPE_NONE;
    std::string cfg_path;           // the configuration directory
    std::string pgm_info_dir;       // where the program information is written
    bool p4_cache = false;          // the pipelines cache card memory
    uint8_t num_pgms = 0;
    asic_pgm_cfg_s pgm_cfg[ASIC_MAX_PGMS];
    uint8_t num_asm_cfgs = 0;
    asic_asm_cfg_s asm_cfg[ASIC_MAX_ASMS];
    uint8_t num_rings = 0;
    asic_ring_cfg_s ring_cfg[ASIC_MAX_RINGS];
    bool is_secondary = false;      // takes the chip as another process left it
    asic_card_cfg_s *card = nullptr;
};

// A P4+ program's stage-0 table: where the chip starts the program.
struct p4plus_prog_s {
    uint32_t stageid;
    uint32_t stage_tableid;
    uint32_t stage_tableid_off;    // 0xFFFFFFFF: none
    const char *control;
    const char *prog_name;
    uint32_t pipe;                 // p4pd_pipeline_t: rxdma, txdma or sxdma
};

// Load order of a set's programs: by name, which puts every stage's
// programs together and keeps each program's place from load to load.
void asic_sort_mpu_programs(std::vector<std::string> &programs);

}    // namespace sdk::asic
