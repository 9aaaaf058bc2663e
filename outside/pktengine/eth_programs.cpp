#include "pktengine/eth_programs.hpp"

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <exception>
#include <iterator>
#include <string>

#include "pipeline_access.hpp"
#include "sdk/p4/loader.hpp"

namespace pktengine {

namespace {

namespace pt = boost::property_tree;

// MPU instructions are 64-bit words; a program counter counts them.
constexpr uint64_t MPU_INSTRUCTION_BYTES = 8;

// The entries Q_INIT writes into Ethernet queue states.
struct entry_s {
    const char *program;
    const char *label;
    bool rx;
    int slot;
};
// clang-format off
constexpr entry_s ENTRIES[] = {
    {"rxdma_stage0.bin", "__eth_rx_app_header_trampoline", true,  0},
    {"rxdma_stage0.bin", "hwstamp_eth_rx_stage0",          true,  1},
    {"txdma_stage0.bin", "__eth_tx_fetch_desc_trampoline", false, 0},
    {"txdma_stage0.bin", "hwstamp_eth_tx_stage0",          false, 1},
};
// clang-format on
constexpr int ENTRY_COUNT = int(std::size(ENTRIES));

uint8_t *
entry_pc (eth_stage0_pcs_s *out, int i)
{
    return ENTRIES[i].rx ? &out->rx[ENTRIES[i].slot] : &out->tx[ENTRIES[i].slot];
}

// A label's byte offset in its program as the program counter it gives;
// false where no one-byte counter reaches it.
bool
to_pc (uint64_t bytes, uint8_t *pc)
{
    if (bytes % MPU_INSTRUCTION_BYTES || bytes / MPU_INSTRUCTION_BYTES > UINT8_MAX) {
        return false;
    }
    *pc = uint8_t(bytes / MPU_INSTRUCTION_BYTES);
    return true;
}

bool
learn_loaded (eth_stage0_pcs_s *out)
{
    for (int i = 0; i < ENTRY_COUNT; i++) {
        std::string prog = ENTRIES[i].program, label = ENTRIES[i].label;
        uint64_t bytes;
        if (sdk::p4::p4_program_label_to_offset(prog.data(), label.data(), &bytes) !=
                sdk::SDK_RET_OK ||
            !to_pc(bytes, entry_pc(out, i))) {
            return false;
        }
    }
    return true;
}

}    // namespace

// The labels' offsets ("addr", decimal) in the file's programs.
bool
eth_stage0_pcs_from_file (const std::string &file, eth_stage0_pcs_s *out)
{
    pt::ptree root;
    try {
        pt::read_json(file, root);
        bool found[ENTRY_COUNT] = {};
        for (const auto &prog : root.get_child("programs")) {
            const std::string name = prog.second.get<std::string>("name");
            for (const auto &sym : prog.second.get_child("symbols")) {
                const std::string label = sym.second.get<std::string>("name");
                for (int i = 0; i < ENTRY_COUNT; i++) {
                    if (!found[i] && name == ENTRIES[i].program && label == ENTRIES[i].label) {
                        found[i] = to_pc(std::stoull(sym.second.get<std::string>("addr")),
                                         entry_pc(out, i));
                    }
                }
            }
        }
        return std::all_of(std::begin(found), std::end(found), [](bool f) { return f; });
    } catch (const std::exception &) {
        // Missing, or being written while read.
        return false;
    }
}

bool
eth_stage0_pcs_learn (eth_stage0_pcs_s *out)
{
    return learn_loaded(out) ||
           eth_stage0_pcs_from_file(config_path() + "/gen/mpu_prog_info.json", out);
}

}    // namespace pktengine
