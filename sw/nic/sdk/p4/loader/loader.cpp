// Loading of an MPU program set: place every program, bind its parameters,
// relocate its text and write it into card memory. A set that cannot be
// loaded whole stops the process, so no caller ever sees half a set.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sdk/asic/asic.hpp"
#include "loader_ctx.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/program_info.hpp"
#include "sdk/trace.hpp"
#include "utf8.hpp"

// The C library's assertion report and abort. <cassert> declares it only
// without NDEBUG, and a failed load stops the process in every build.
extern "C" [[noreturn]] void __assert_fail(const char *assertion, const char *file,
                                           unsigned int line, const char *function) noexcept;

namespace sdk::p4 {

std::unordered_map<std::string, std::unique_ptr<p4_loader_ctx_t>> loader_instances;

namespace {

using sdk::platform::utils::program_info;

// The assertion that stops a load names the loader's entry point, wherever
// in the load it fails.
constexpr const char *load_function =
    "sdk::sdk_ret_t sdk::p4::p4_load_mpu_programs(const char*, char*, uint64_t, uint32_t, "
    "sdk::p4::p4_param_info_t*, int, sdk::p4::mpu_pgm_sort_t, bool)";

// The write mode of program text in card memory.
constexpr auto PROGRAM_WRITE_MODE = sdk::asic::ASIC_WRITE_MODE_WRITE_THRU;

[[noreturn]] void
load_stop (const char *file, int line)
{
    sdk::lib::logger::trace_fn()(SDK_MOD_ID_SDK, sdk::types::TRACE_LEVEL_ERR,
                                 "[%s:%d] ASSERT FAILURE(0)", file, line);
    fflush(stdout);
    __assert_fail("0", file, static_cast<unsigned>(line), load_function);
}

#define LOAD_STOP() load_stop(__FILE__, __LINE__)

struct load_args_s {
    const char *dir_path;
    uint64_t region_base;
    uint32_t region_size;
    const p4_param_info_t *param_list;
    int param_count;
    bool write_text;
};

// Every entry of the directory whose name does not begin with ".".
std::vector<std::string>
program_names (const char *dir_path)
{
    DIR *dir = opendir(dir_path);
    if (dir == nullptr) {
        SDK_TRACE_ERR("Cannot open dir %s %s", dir_path, strerror(errno));
        SDK_TRACE_ERR("Cannot read programs");
        LOAD_STOP();
    }
    std::vector<std::string> names;
    while (const dirent *ent = readdir(dir)) {
        if (ent->d_name[0] != '.') {
            names.emplace_back(ent->d_name);
        }
    }
    closedir(dir);
    return names;
}

const p4_param_info_t *
caller_param (const load_args_s &args, const std::string &name)
{
    if (args.param_list == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < args.param_count; i++) {
        if (args.param_list[i].name == name) {
            return &args.param_list[i];
        }
    }
    return nullptr;
}

// First pass: reads each program, gives it its place, and sorts its symbols
// into labels and parameters. set_labels receives every label of the set at
// its absolute address. Every name goes to the program information file,
// which other processes read back: each must be UTF-8, and a label's name
// unique in its program, or the load stops.
void
place_programs (p4_loader_ctx_t &ctx, const load_args_s &args, program_info *pinfo,
                MpuSymbolTable &set_labels)
{
    for (p4_program_info_t &prog : ctx.programs) {
        std::string path = std::string(args.dir_path) + "/" + prog.name;
        if (prog.loaded_program.load_from_elf(path) < 0) {
            SDK_TRACE_ERR("Error %s, file %s",
                          MpuProgram::errmap[prog.loaded_program.errcode].c_str(), path.c_str());
            LOAD_STOP();
        }
        if (!is_utf8(prog.name)) {
            SDK_TRACE_ERR("A program file name is not UTF-8, in %s", args.dir_path);
            LOAD_STOP();
        }
        prog.base_addr = ctx.next_addr;
        prog.text_size = prog.loaded_program.text.size();
        pinfo->add_program(prog.name, prog.base_addr,
                           program_end_addr(prog.base_addr, prog.text_size));
        for (int i = 0; i < prog.loaded_program.symtab.size(); i++) {
            const MpuSymbol *sym = prog.loaded_program.symtab.get_byid(i);
            if (sym == nullptr) {
                SDK_TRACE_ERR("Id %d, Cannot get symbol", i);
                LOAD_STOP();
            }
            if (!is_utf8(sym->name)) {
                SDK_TRACE_ERR("Program %s: the name of symbol %d is not UTF-8", prog.name.c_str(),
                              i);
                LOAD_STOP();
            }
            if (sym->type == MPUSYM_PARAM) {
                const p4_param_info_t *given = caller_param(args, sym->name);
                if (given) {
                    prog.bound_params.add({sym->name, MPUSYM_PARAM, given->value});
                } else {
                    prog.open_params.add({sym->name, MPUSYM_PARAM, 0});
                }
            } else if (sym->type == MPUSYM_LABEL) {
                if (prog.local_labels.get_byname(sym->name)) {
                    SDK_TRACE_ERR("Program %s defines label %s more than once",
                                  prog.name.c_str(), sym->name.c_str());
                    LOAD_STOP();
                }
                set_labels.add({sym->name, MPUSYM_LABEL, prog.base_addr + sym->val});
                prog.local_labels.add(*sym);
                pinfo->add_symbol(prog.name, sym->name, sym->val);
            } else {
                SDK_TRACE_ERR("Unknown symbol type %d", sym->type);
                LOAD_STOP();
            }
        }
        ctx.next_addr = align_up(ctx.next_addr + prog.text_size);
    }
}

// Second pass: a parameter that the caller left open takes the address of
// the set's label of that name, in any program of the set.
void
bind_open_params (p4_loader_ctx_t &ctx, MpuSymbolTable &set_labels)
{
    for (p4_program_info_t &prog : ctx.programs) {
        for (int i = 0; i < prog.open_params.size(); i++) {
            const MpuSymbol *param = prog.open_params.get_byid(i);
            if (param == nullptr) {
                SDK_TRACE_ERR("Id %d, Cannot get unresolved param", i);
                LOAD_STOP();
            }
            const MpuSymbol *label = set_labels.get_byname(param->name);
            if (label) {
                prog.bound_params.add({param->name, MPUSYM_PARAM, label->val});
            } else {
                SDK_TRACE_WARN("Cannot resolve param %s", param->name.c_str());
            }
        }
    }
}

// Third pass: relocates each program with its bound parameters and writes
// the text into its place.
void
relocate_and_write (p4_loader_ctx_t &ctx, const load_args_s &args)
{
    for (p4_program_info_t &prog : ctx.programs) {
        prog.relocated_program = VeskMpuProgram(prog.loaded_program, prog.bound_params);
        const VeskMpuProgram &rel = prog.relocated_program;
        if (!rel.valid || !rel.complete || rel.text.size() != prog.text_size) {
            SDK_TRACE_DEBUG("Failed to resolve program: name %s, base address {:%lx}, size %lu, "
                            "valid %d, complete %d",
                            prog.name.c_str(), prog.base_addr, prog.text_size, rel.valid,
                            rel.complete);
            SDK_TRACE_DEBUG("MPU symbol table ");
            rel.symtab.dump(0);
            SDK_TRACE_DEBUG("MPU reloctab ");
            rel.reloctab.dump(0);
            LOAD_STOP();
        }
        if (!args.write_text) {
            continue;
        }
        if (prog.base_addr + prog.text_size > args.region_base + args.region_size) {
            SDK_TRACE_DEBUG("HBM base address 0x%lx size %u", args.region_base, args.region_size);
            SDK_TRACE_DEBUG("program base addr 0x%lx program size %lu", prog.base_addr,
                            prog.text_size);
            SDK_TRACE_ERR("program %s exceeded hbm region", prog.name.c_str());
            LOAD_STOP();
        }
        if (sdk::asic::asic_mem_write(prog.base_addr, prog.relocated_program.text.data(),
                                      static_cast<uint32_t>(prog.text_size),
                                      PROGRAM_WRITE_MODE) != SDK_RET_OK) {
            SDK_TRACE_ERR("HBM program write failed");
            LOAD_STOP();
        }
    }
}

}    // namespace

sdk_ret_t
p4_load_mpu_programs (const char *handle, char *dir_path, uint64_t region_base,
                      uint32_t region_size, p4_param_info_t *param_list, int param_count,
                      mpu_pgm_sort_t sort_fn, bool write_text)
{
    if (libvskisa_init() < 0) {
        SDK_TRACE_ERR("Libvskisa initialization failed!");
        LOAD_STOP();
    }
    if (handle == nullptr || dir_path == nullptr) {
        SDK_TRACE_ERR("Input error");
        LOAD_STOP();
    }
    std::unique_ptr<p4_loader_ctx_t> &slot = loader_instances[handle];
    if (slot) {
        SDK_TRACE_ERR("Programs already loaded!");
        LOAD_STOP();
    }
    program_info *pinfo = program_info::factory(nullptr);
    slot = std::make_unique<p4_loader_ctx_t>();
    p4_loader_ctx_t &ctx = *slot;

    std::vector<std::string> names = program_names(dir_path);
    if (sort_fn) {
        sort_fn(names);
    } else {
        std::sort(names.begin(), names.end());
    }
    // Sized after the sort, so that a sort function that changes the count
    // cannot make the names overrun the programs.
    ctx.programs.resize(names.size());
    for (size_t i = 0; i < names.size(); i++) {
        ctx.programs[i].name = names[i];
    }
    SDK_TRACE_DEBUG("Num programs %u", static_cast<unsigned>(ctx.programs.size()));

    const load_args_s args{dir_path, region_base, region_size, param_list, param_count,
                           write_text};
    ctx.next_addr = align_up(region_base);
    MpuSymbolTable set_labels;
    place_programs(ctx, args, pinfo, set_labels);
    bind_open_params(ctx, set_labels);
    relocate_and_write(ctx, args);
    return SDK_RET_OK;
}

void
p4_cleanup (void)
{
    for (auto &[handle, ctx] : loader_instances) {
        ctx.reset();
    }
}

}    // namespace sdk::p4
