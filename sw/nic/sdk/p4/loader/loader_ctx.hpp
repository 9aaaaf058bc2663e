// The loader's process-wide registry of loaded program sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "stageprogobj/mpu_program.hpp"
#include "vskisa/vskisa.hpp"

namespace sdk::p4 {

// Programs start on, and are sized in, units of this many bytes.
constexpr uint64_t PROGRAM_ALIGN = 64;

constexpr uint64_t
align_up (uint64_t addr)
{
    return (addr + PROGRAM_ALIGN - 1) & ~(PROGRAM_ALIGN - 1);
}

// Address of the last byte of the space a program occupies.
constexpr uint64_t
program_end_addr (uint64_t base_addr, uint64_t text_size)
{
    return align_up(base_addr + text_size) - 1;
}

struct p4_program_info_t {
    std::string name;          // file name in the set's directory
    uint64_t base_addr = 0;    // card-memory address of the first byte
    uint64_t text_size = 0;
    VeskMpuProgram loaded_program{VESK_MPU_MACHINE};
    VeskMpuProgram relocated_program{VESK_MPU_MACHINE};
    MpuSymbolTable open_params;     // parameters without a value yet
    MpuSymbolTable bound_params;    // parameters with their values
    MpuSymbolTable local_labels;    // labels with their offsets in the program
};

struct p4_loader_ctx_t {
    uint64_t next_addr = 0;    // one past the last program's aligned end
    std::vector<p4_program_info_t> programs;    // in load order
};

// Handle name -> its set; a handle stays with a null set after cleanup, and
// a lookup of an unknown handle leaves one behind too.
extern std::unordered_map<std::string, std::unique_ptr<p4_loader_ctx_t>> loader_instances;

}    // namespace sdk::p4
