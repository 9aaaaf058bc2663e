// The MPU program table: the input as "mpu_prog_info.json". The file that
// the loader would write from a table that factory reads (every address as
// an unsigned decimal, an empty list as "") reads back to the same table.
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "card_memory_checks.hpp"
#include "fuzz/support.hpp"
#include "sdk/platform/utils/program_info.hpp"

namespace {

using boost::property_tree::ptree;
using sdk::platform::utils::program_info;
using fuzz::expect;

// What a look-up of each program and symbol of the file answers.
struct answers_s {
    std::vector<std::pair<std::string, uint64_t>> programs;    // name, base, then end
    std::vector<std::pair<std::string, uint64_t>> symbols;     // "program:symbol"

    bool operator==(const answers_s &) const = default;
};

answers_s
answers_of (const program_info &pinfo, const ptree &file)
{
    answers_s a;
    for (const auto &prog : file.get_child("programs")) {
        const std::string name = prog.second.get<std::string>("name");
        a.programs.emplace_back(name, pinfo.program_base_address(name.c_str()));
        a.programs.emplace_back(name, pinfo.program_end_address(name.c_str()));
        for (const auto &sym : prog.second.get_child("symbols")) {
            const std::string sym_name = sym.second.get<std::string>("name");
            a.symbols.emplace_back(name + ":" + sym_name,
                                   pinfo.symbol_address(name.c_str(), sym_name.c_str()));
        }
    }
    return a;
}

// The file as the loader writes it, from the table's answers.
ptree
dump_of (const program_info &pinfo, const ptree &file)
{
    ptree programs;
    for (const auto &prog : file.get_child("programs")) {
        const std::string name = prog.second.get<std::string>("name");
        ptree out, symbols;
        out.put("name", name);
        out.put("base_addr", std::to_string(pinfo.program_base_address(name.c_str())));
        out.put("end_addr", std::to_string(pinfo.program_end_address(name.c_str())));
        for (const auto &sym : prog.second.get_child("symbols")) {
            const std::string sym_name = sym.second.get<std::string>("name");
            ptree s;
            s.put("name", sym_name);
            s.put("addr",
                  std::to_string(pinfo.symbol_address(name.c_str(), sym_name.c_str())));
            symbols.push_back({"", s});
        }
        if (symbols.empty()) {
            out.put("symbols", "");
        } else {
            out.add_child("symbols", symbols);
        }
        programs.push_back({"", out});
    }
    ptree root;
    root.add_child("programs", programs);
    return root;
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    sdk::lib::logger::trace_cb_ = fuzz::quiet_trace;
    const std::string path = fuzz::scratch_file(data, size, "mpu_prog_info.json");
    program_info *pinfo;
    try {
        pinfo = program_info::factory(path.c_str(), nullptr);
    } catch (const std::exception &) {
        return 0;
    }
    if (pinfo == nullptr) {
        return 0;
    }
    ptree file;
    boost::property_tree::read_json(path, file);
    const answers_s first = answers_of(*pinfo, file);
    const std::string dump = fuzz::scratch_dir() + "/dumped_prog_info.json";
    boost::property_tree::write_json(dump, dump_of(*pinfo, file));
    program_info::destroy(pinfo);

    pinfo = program_info::factory(dump.c_str(), nullptr);
    expect(pinfo != nullptr);
    expect(answers_of(*pinfo, file) == first);
    program_info::destroy(pinfo);
    return 0;
}
