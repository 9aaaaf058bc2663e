// The program information file: every loaded program with its address
// range, labels and bound parameters, for processes that do not load the
// programs themselves.
#include <sys/stat.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cinttypes>
#include <cstdio>

#include "loader_ctx.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/trace.hpp"

namespace sdk::p4 {

namespace {

namespace pt = boost::property_tree;

constexpr const char *PROGRAM_INFO_FILE = "mpu_prog_info.json";

std::string
hex (uint64_t value)
{
    char buf[24];
    snprintf(buf, sizeof(buf), "0x%" PRIx64, value);
    return buf;
}

// A symbol object; "addr" is a label's offset or a parameter's value.
pt::ptree
symbol_tree (const MpuSymbol &sym)
{
    pt::ptree t;
    t.put("name", sym.name);
    t.put("addr", std::to_string(sym.val));
    t.put("addr_hex", hex(sym.val));
    return t;
}

// The entries of table of the given type, as a JSON array.
pt::ptree
symbols_tree (const MpuSymbolTable &table, MpuSymbolType type)
{
    pt::ptree list;
    for (int i = 0; i < table.size(); i++) {
        const MpuSymbol *sym = table.get_byid(i);
        if (sym->type == type) {
            list.push_back({"", symbol_tree(*sym)});
        }
    }
    return list;
}

pt::ptree
program_tree (const p4_program_info_t &prog)
{
    uint64_t end = program_end_addr(prog.base_addr, prog.text_size);
    pt::ptree t;
    t.put("name", prog.name);
    t.put("base_addr", std::to_string(prog.base_addr));
    t.put("base_addr_hex", hex(prog.base_addr));
    t.put("end_addr", std::to_string(end));
    t.put("end_addr_hex", hex(end));
    t.add_child("symbols", symbols_tree(prog.loaded_program.symtab, MPUSYM_LABEL));
    t.add_child("params", symbols_tree(prog.bound_params, MPUSYM_PARAM));
    return t;
}

// The file's path under dir + "/gen", which is made when missing; empty
// when the directory cannot be used.
std::string
output_path (const char *dir)
{
    if (dir == nullptr) {
        return PROGRAM_INFO_FILE;
    }
    std::string gen = std::string(dir) + "/gen";
    struct stat st;
    if (stat(gen.c_str(), &st) != 0) {
        if (mkdir(gen.c_str(), 0755) != 0) {
            SDK_TRACE_ERR("Gen directory %s/ doesn't exist, failed to create one\n", gen.c_str());
            return "";
        }
    } else if (access(gen.c_str(), W_OK) != 0) {
        SDK_TRACE_ERR("No permissions to create log file in %s\n", gen.c_str());
        return "";
    }
    return gen + "/" + PROGRAM_INFO_FILE;
}

}    // namespace

sdk_ret_t
p4_dump_program_info (const char *dir)
{
    if (loader_instances.empty()) {
        return SDK_RET_ERR;
    }
    std::string path = output_path(dir);
    if (path.empty()) {
        return SDK_RET_ERR;
    }
    pt::ptree programs;
    for (const auto &[handle, ctx] : loader_instances) {
        if (ctx == nullptr) {
            SDK_TRACE_DEBUG("Cannot list programs for handle name %s", handle.c_str());
            continue;
        }
        SDK_TRACE_DEBUG("Listing programs for handle name %s", handle.c_str());
        for (const p4_program_info_t &prog : ctx->programs) {
            programs.push_back({"", program_tree(prog)});
        }
    }
    pt::ptree root;
    root.add_child("programs", programs);
    pt::write_json(path, root);
    return SDK_RET_OK;
}

}    // namespace sdk::p4
