// The MPU program loader: places a directory of MPU programs one after
// another in a region of card memory, binds their parameters, relocates and
// writes their text, and answers where each program and label lies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/sdk_ret.hpp"

namespace sdk::p4 {

// A parameter value that the caller supplies to a program set.
struct p4_param_info_t {
    std::string name;
    uint64_t value;
};

// Puts the program file names of a set in load order; it may reorder them
// but must keep their number.
using mpu_pgm_sort_t = void (*)(std::vector<std::string> &programs);

// Loads the programs of dir_path under handle, from region_base on (a region
// of region_size bytes). A parameter takes its value from param_list, else
// the absolute address of the set's label of that name. The text is written
// into card memory only when write_text is set. Returns SDK_RET_OK; a set
// that cannot be loaded whole stops the process, and so does a program file
// or symbol name that is not UTF-8 or a label defined twice in a program,
// which the program information file could not carry.
sdk::sdk_ret_t p4_load_mpu_programs(const char *handle, char *dir_path, uint64_t region_base,
                                    uint32_t region_size, p4_param_info_t *param_list,
                                    int param_count, mpu_pgm_sort_t sort_fn, bool write_text);

// Card-memory address of the first byte of a program of the set.
sdk::sdk_ret_t p4_program_to_base_addr(const char *handle, char *prog_name,
                                       uint64_t *base_addr);

// Offset of a label from the start of its program, in one set or in the
// first set that has the program and label.
sdk::sdk_ret_t p4_program_label_to_offset(const char *handle, char *prog_name,
                                          char *label_name, uint64_t *offset);
sdk::sdk_ret_t p4_program_label_to_offset(char *prog_name, char *label_name, uint64_t *offset);

// The first label of the program at offset, NUL-terminated and cut to fit
// label_size bytes.
sdk::sdk_ret_t p4_program_offset_to_label(const char *handle, char *prog_name, uint64_t offset,
                                          char *label, uint64_t label_size);

// Forgets every loaded set (the handles stay known, and may be loaded
// again); card memory and the program information table are left as they
// are.
void p4_cleanup(void);

// Writes every loaded program with its address range, labels and bound
// parameters to "mpu_prog_info.json" in dir + "/gen" (created when missing),
// or in the current directory when dir is null. SDK_RET_ERR when nothing is
// loaded or the directory cannot be used.
sdk::sdk_ret_t p4_dump_program_info(const char *dir);

}    // namespace sdk::p4
