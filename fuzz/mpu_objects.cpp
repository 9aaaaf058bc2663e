// MPU program objects: the input as the one object of a program set, loaded
// with its text written to card memory. A bad object ends the load by the
// loader's assertion. An object that loads answers every look-up of its
// labels, and the program information file that the dump writes reads back
// with the same program and labels.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "fuzz/support.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/program_info.hpp"
#include "stageprogobj/mpu_program.hpp"
#include "vskisa/vskisa.hpp"

using fuzz::expect;

namespace {

using sdk::platform::utils::program_info;

constexpr const char *HANDLE = "fuzz";
constexpr const char *PROGRAM = "prog.bin";
constexpr uint64_t BASE = cardsim::HBM_BASE_ADDR;
constexpr uint32_t REGION_SIZE = 1u << 20;

// Every parameter of the object gets a small value of its own, so that
// objects with parameters get past binding.
std::vector<sdk::p4::p4_param_info_t>
param_values (const MpuProgram &object)
{
    std::vector<sdk::p4::p4_param_info_t> params;
    for (int i = 0; i < object.symtab.size(); i++) {
        const MpuSymbol *sym = object.symtab.get_byid(i);
        if (sym->type == MPUSYM_PARAM) {
            params.push_back({sym->name, 0x1000 + 8u * params.size()});
        }
    }
    return params;
}

// The first label of the object at offset, as the look-up by offset finds it.
const MpuSymbol *
first_label_at (const MpuProgram &object, uint64_t offset)
{
    for (int i = 0; i < object.symtab.size(); i++) {
        const MpuSymbol *sym = object.symtab.get_byid(i);
        if (sym->type == MPUSYM_LABEL && sym->val == offset) {
            return sym;
        }
    }
    return nullptr;
}

void
check_lookups (const MpuProgram &object)
{
    std::string prog = PROGRAM;
    uint64_t base = 0;
    expect(sdk::p4::p4_program_to_base_addr(HANDLE, prog.data(), &base) == sdk::SDK_RET_OK &&
          base == BASE);
    for (int i = 0; i < object.symtab.size(); i++) {
        const MpuSymbol *sym = object.symtab.get_byid(i);
        if (sym->type != MPUSYM_LABEL) {
            continue;
        }
        std::string label = sym->name;
        uint64_t offset = UINT64_MAX;
        expect(sdk::p4::p4_program_label_to_offset(HANDLE, prog.data(), label.data(), &offset) ==
                  sdk::SDK_RET_OK &&
              offset == sym->val);
        const std::string &first = first_label_at(object, sym->val)->name;
        for (size_t size : {size_t{1}, size_t{5}, first.size() + 1}) {
            std::vector<char> buf(size, 'x');
            expect(sdk::p4::p4_program_offset_to_label(HANDLE, prog.data(), sym->val, buf.data(),
                                                      size) == sdk::SDK_RET_OK);
            expect(std::string(buf.data()) == first.substr(0, size - 1));
        }
    }
}

// What another process reads from the dumped file: the same program and
// labels. A file it cannot parse throws, which ends the child badly.
void
check_dump_reads_back (const MpuProgram &object, const std::string &dir)
{
    expect(sdk::p4::p4_dump_program_info(dir.c_str()) == sdk::SDK_RET_OK);
    program_info::destroy(program_info::get_instance());
    std::string file = dir + "/gen/mpu_prog_info.json";
    program_info *pinfo = program_info::factory(file.c_str(), nullptr);
    expect(pinfo != nullptr);
    uint64_t end = (BASE + object.text.size() + 63) / 64 * 64 - 1;
    expect(pinfo->program_base_address(PROGRAM) == BASE &&
          pinfo->program_end_address(PROGRAM) == end);
    for (int i = 0; i < object.symtab.size(); i++) {
        const MpuSymbol *sym = object.symtab.get_byid(i);
        if (sym->type == MPUSYM_LABEL) {
            expect(pinfo->symbol_address(PROGRAM, sym->name.c_str()) == sym->val);
        }
    }
}

// The loader ends the process on a bad object, so it runs in a child; the
// child's coverage does not reach the fuzzer, so this process reads and
// relocates the object itself first, as the loader will.
struct object_s {
    VeskMpuProgram program{VESK_MPU_MACHINE};
    std::vector<sdk::p4::p4_param_info_t> params;
};

object_s
read_and_relocate (const std::string &path)
{
    object_s object;
    if (object.program.load_from_elf(path) != 0) {
        return object;
    }
    object.params = param_values(object.program);
    MpuSymbolTable values;
    for (const auto &p : object.params) {
        values.add({p.name, MPUSYM_PARAM, p.value});
    }
    VeskMpuProgram relocated(object.program, values);
    expect(!relocated.valid || relocated.text.size() == object.program.text.size());
    return object;
}

void
load_and_check (const std::string &set_dir, object_s &object)
{
    std::string dir = set_dir;
    // Returns only when the whole set loaded.
    sdk::p4::p4_load_mpu_programs(HANDLE, dir.data(), BASE, REGION_SIZE, object.params.data(),
                                  static_cast<int>(object.params.size()), nullptr, true);
    expect(object.program.valid);
    check_lookups(object.program);
    check_dump_reads_back(object.program, fuzz::scratch_dir());
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    // The children share the card image that this process maps once.
    static const bool card_ready = cardsim::card::instance() != nullptr;
    static const std::string set_dir = [] {
        std::string d = fuzz::scratch_dir() + "/set";
        mkdir(d.c_str(), 0755);
        return d;
    }();
    expect(card_ready && libvskisa_init() == 0);
    std::string path = fuzz::scratch_file(data, size, std::string("set/") + PROGRAM);
    object_s object = read_and_relocate(path);
    fuzz::run_isolated([&] { load_and_check(set_dir, object); });
    return 0;
}
