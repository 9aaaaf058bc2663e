/*
 * Implements the program's tables, the resolving copy and the registry of instruction sets. The
 * copy looks up the instruction set by machine number, binds parameters by name and lets the
 * registered function patch each field, so registration has to come before resolving.
 */
#include "stageprogobj/mpu_program.hpp"

#include <cinttypes>
#include <cstdio>

MpuProgram::~MpuProgram() = default;

VeskMpuProgram::~VeskMpuProgram() = default;

std::map<int, std::string> MpuProgram::errmap = {
    {MPU_ERR_NONE, "no error"},
    {MPU_ERR_OPEN, "cannot read the file"},
    {MPU_ERR_NOT_ELF, "not an ELF64 little-endian relocatable object"},
    {MPU_ERR_MACHINE, "object is for another machine"},
    {MPU_ERR_ISA, "instruction set not initialised"},
    {MPU_ERR_FORMAT, "malformed ELF object"},
    {MPU_ERR_NO_TEXT, "no .text section"},
    {MPU_ERR_SYMBOL, "symbol outside the text section"},
    {MPU_ERR_RELOC, "bad relocation"},
};

MpuSymbol *
MpuSymbolTable::get_byid (int id)
{
    return (id >= 0 && id < size()) ? &symbols_[id] : nullptr;
}

const MpuSymbol *
MpuSymbolTable::get_byid (int id) const
{
    return (id >= 0 && id < size()) ? &symbols_[id] : nullptr;
}

MpuSymbol *
MpuSymbolTable::get_byname (const std::string &name)
{
    for (auto &sym : symbols_) {
        if (sym.name == name) {
            return &sym;
        }
    }
    return nullptr;
}

void
MpuSymbolTable::dump (int indent) const
{
    for (size_t i = 0; i < symbols_.size(); i++) {
        const MpuSymbol &s = symbols_[i];
        // The width argument with an empty string prints indent spaces.
        printf("%*s%zu: %s type %d value 0x%" PRIx64 "\n", indent, "", i, s.name.c_str(),
               s.type, s.val);
    }
}

const MpuReloc *
MpuRelocTable::get_byid (int id) const
{
    return (id >= 0 && id < size()) ? &relocs_[id] : nullptr;
}

void
MpuRelocTable::dump (int indent) const
{
    for (size_t i = 0; i < relocs_.size(); i++) {
        const MpuReloc &r = relocs_[i];
        printf("%*s%zu: offset 0x%" PRIx64 " symbol %d type %u addend %" PRId64 "\n", indent,
               "", i, r.offset, r.symbol, r.type, r.addend);
    }
}

// Delegates to the plain copy first, so only the new object's text and symbols change and src can
// be resolved again with other values.
VeskMpuProgram::VeskMpuProgram (const VeskMpuProgram &src, MpuSymbolTable &params)
    : VeskMpuProgram(src)
{
    // Assumed complete until a parameter is missing; valid, in contrast, is inherited from src.
    complete = true;
    const MpuIsa *isa = mpu_isa_find(machine);
    if (isa == nullptr) {
        valid = false;
        return;
    }
    for (int i = 0; i < reloctab.size(); i++) {
        const MpuReloc *r = reloctab.get_byid(i);
        MpuSymbol *sym = symtab.get_byid(r->symbol);
        if (sym->type == MPUSYM_PARAM) {
            const MpuSymbol *bound = params.get_byname(sym->name);
            if (bound == nullptr) {
                complete = false;
                continue;
            }
            sym->val = bound->val;
        }
        // A negative addend works through unsigned wrap-around: 0x100 with addend -4 gives 0xfc.
        uint64_t value = sym->val + static_cast<uint64_t>(r->addend);
        if (!isa->relocate(r->type, &text[r->offset], text.size() - r->offset, value)) {
            // The loop goes on after a failure, so later fields are still patched, but nothing
            // sets valid back to true.
            valid = false;
        }
    }
}

namespace {

std::map<unsigned short, MpuIsa> &
isa_registry (void)
{
    // Built on first use, so that registering during static initialisation does not depend on the
    // order of source files.
    static std::map<unsigned short, MpuIsa> registry;
    return registry;
}

}    // namespace

bool
mpu_isa_register (const MpuIsa &isa)
{
    auto [it, added] = isa_registry().emplace(isa.machine, isa);
    // emplace keeps an existing entry. Registering the same function again therefore succeeds,
    // while a different one for that machine fails.
    return added || it->second.relocate == isa.relocate;
}

const MpuIsa *
mpu_isa_find (unsigned short machine)
{
    auto it = isa_registry().find(machine);
    // Map entries do not move when others are added, so the pointer stays usable after later
    // registrations.
    return it == isa_registry().end() ? nullptr : &it->second;
}
