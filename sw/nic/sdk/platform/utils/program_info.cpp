/*
 * Loads a JSON layout of programs and their symbols into two tables and answers address queries by
 * name. One instance per process is kept in pinfo_: the first factory call that succeeds sets it,
 * and later calls return it whatever arguments they bring. An instance made without a file starts
 * empty and is filled through add_program and add_symbol, the same calls that init uses. A name
 * that is not in the tables yields INVALID_MEM_ADDRESS.
 */
#include "sdk/platform/utils/program_info.hpp"

#include <unistd.h>

#include "layout_file.hpp"
#include "sdk/platform/utils/placement.hpp"
#include "sdk/trace.hpp"

namespace sdk::platform::utils {

program_info *program_info::pinfo_ = nullptr;

program_info *
program_info::create (sdk::lib::shmmgr *mmgr)
{
    program_info *pinfo = place_object<program_info>(mmgr);
    if (pinfo) {
        // Recorded before anything can fail, because release needs it to give the object back to
        // where it came from.
        pinfo->mmgr_ = mmgr;
    }
    return pinfo;
}

void
program_info::release (program_info *pinfo)
{
    pinfo->programs_.clear();
    pinfo->symbols_.clear();
    // Comes last, since it gives up the storage that holds the tables and mmgr_ itself.
    release_object(pinfo, pinfo->mmgr_);
}

program_info *
program_info::factory (sdk::lib::shmmgr *mmgr)
{
    if (pinfo_) {
        return pinfo_;
    }
    pinfo_ = create(mmgr);
    if (pinfo_ == nullptr) {
        SDK_TRACE_ERR("Failed to create program info instance");
    }
    return pinfo_;
}

program_info *
program_info::factory (const char *file, sdk::lib::shmmgr *mmgr)
{
    // Tested ahead of the file: while an instance exists, even an empty one from the other
    // factory, the file is neither checked nor read.
    if (pinfo_) {
        return pinfo_;
    }
    if (file == nullptr) {
        return nullptr;
    }
    if (access(file, R_OK) != 0) {
        SDK_TRACE_ERR("File %s doesn't exist or not accessible", file);
        return nullptr;
    }
    program_info *pinfo = create(mmgr);
    if (pinfo == nullptr) {
        SDK_TRACE_ERR("Failed to create program info instance for %s", file);
        return nullptr;
    }
    bool ok;
    // init throws on a missing key or on an address that is no number. The half-filled object is
    // released before the exception goes on, and pinfo_ stays null.
    try {
        ok = pinfo->init(file, mmgr);
    } catch (...) {
        release(pinfo);
        throw;
    }
    if (!ok) {
        SDK_TRACE_ERR("Failed to initialize program info for %s", file);
        release(pinfo);
        return nullptr;
    }
    // Set only after a complete load, so a failed one leaves pinfo_ null and the next call can try
    // again.
    pinfo_ = pinfo;
    return pinfo_;
}

void
program_info::destroy (program_info *pinfo)
{
    if (pinfo == nullptr) {
        return;
    }
    // Cleared before the release, so that the next factory call builds a new instance instead of
    // returning freed memory.
    if (pinfo == pinfo_) {
        pinfo_ = nullptr;
    }
    release(pinfo);
}

// An empty array may stand as the empty string: both have no children.
// The loader prints addresses as unsigned 64-bit decimals, so they are read
// as such (a negative number wraps as it always has).
bool
program_info::init (const char *file, sdk::lib::shmmgr *mmgr)
{
    mmgr_ = mmgr;
    ptree tree = read_json_file(file);
    auto address = [](const ptree &elem, const char *key) {
        return std::stoull(elem.get<std::string>(key));
    };
    for (const auto &prog : tree.get_child("programs")) {
        const std::string name = prog.second.get<std::string>("name");
        if (!add_program(name, address(prog.second, "base_addr"),
                         address(prog.second, "end_addr"))) {
            return false;
        }
        // get_child throws when the key is absent, so a program without symbols still needs an
        // empty "symbols" entry.
        for (const auto &sym : prog.second.get_child("symbols")) {
            if (!add_symbol(name, sym.second.get<std::string>("name"),
                            address(sym.second, "addr"))) {
                return false;
            }
        }
    }
    return true;
}

bool
program_info::add_program (const std::string &name, uint64_t base_addr, uint64_t end_addr)
{
    // try_emplace leaves an existing entry untouched and reports false, so the first addresses
    // given for a name stay in force.
    if (!programs_.try_emplace(name, program_s{base_addr, end_addr}).second) {
        SDK_TRACE_ERR("Program %s info exists already !! duplicate ??", name.c_str());
        return false;
    }
    return true;
}

bool
program_info::add_symbol (const std::string &prog_name, const std::string &sym_name,
                          uint64_t addr)
{
    // The program name is part of the key, so two programs may each have a symbol "start", kept as
    // "a:start" and "b:start". symbol_address has to build the same key.
    if (!symbols_.try_emplace(prog_name + ":" + sym_name, addr).second) {
        SDK_TRACE_ERR("Symbol %s:%s info exists already !! duplicate ??", prog_name.c_str(),
                      sym_name.c_str());
        return false;
    }
    return true;
}

const program_info::program_s *
program_info::program (const char *name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    auto it = programs_.find(name);
    return it == programs_.end() ? nullptr : &it->second;
}

uint64_t
program_info::program_base_address (const char *name) const
{
    const program_s *p = program(name);
    return p ? p->base_addr : INVALID_MEM_ADDRESS;
}

uint64_t
program_info::program_end_address (const char *name) const
{
    const program_s *p = program(name);
    return p ? p->end_addr : INVALID_MEM_ADDRESS;
}

uint64_t
program_info::symbol_address (const char *prog_name, const char *sym_name) const
{
    // Must precede the lookup: a std::string cannot be built from a null pointer.
    if (prog_name == nullptr || sym_name == nullptr) {
        return INVALID_MEM_ADDRESS;
    }
    auto it = symbols_.find(std::string(prog_name) + ":" + sym_name);
    return it == symbols_.end() ? INVALID_MEM_ADDRESS : it->second;
}

}    // namespace sdk::platform::utils
