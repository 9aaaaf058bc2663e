// Program-counter offsets of labels in loaded MPU programs, and card-memory
// regions by name.
#include <string>

#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace sdk::asic {

namespace {

// MPU instructions are 64-bit words; a program counter counts them.
constexpr uint64_t MPU_INSTRUCTION_BYTES = 8;

}    // namespace

int
get_pc_offset (sdk::platform::utils::program_info *pinfo, const char *prog_name,
               const char *label, uint8_t *offset)
{
    if (pinfo == nullptr || prog_name == nullptr || label == nullptr || offset == nullptr) {
        return -1;
    }
    std::string prog = prog_name, name = label;
    uint64_t bytes = 0;
    if (sdk::p4::p4_program_label_to_offset(prog.data(), name.data(), &bytes) !=
        sdk::SDK_RET_OK) {
        return -1;
    }
    // A label between instructions, or beyond what one byte counts, has no
    // program counter offset.
    if (bytes % MPU_INSTRUCTION_BYTES || bytes / MPU_INSTRUCTION_BYTES > UINT8_MAX) {
        return -1;
    }
    *offset = static_cast<uint8_t>(bytes / MPU_INSTRUCTION_BYTES);
    return 0;
}

uint64_t
asic_get_mem_addr (const char *region)
{
    auto *mpart = sdk::platform::utils::mpartition::get_instance();
    if (mpart == nullptr || region == nullptr) {
        return sdk::platform::utils::INVALID_MEM_ADDRESS;
    }
    return mpart->start_addr(region);
}

uint64_t
asic_get_mem_size (const char *region)
{
    auto *mpart = sdk::platform::utils::mpartition::get_instance();
    return mpart && region ? mpart->size(region) : 0;
}

}    // namespace sdk::asic
