// Reads an MPU program from its ELF64 relocatable object. Every offset and
// size in the object is checked against the file before it is followed.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "stageprogobj/mpu_program.hpp"

namespace {

// Owns the file's bytes. Records are copied out rather than pointed to, because an offset taken
// from the file need not be aligned for T.
class elf_image {
public:
    explicit elf_image(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // The record of type T at off, if it lies inside the file.
    template <typename T> std::optional<T> at(uint64_t off) const
    {
        if (!fits(off, sizeof(T))) {
            return std::nullopt;
        }
        T v;
        memcpy(&v, bytes_.data() + off, sizeof(T));
        return v;
    }

    // Compares len with what is left after off instead of adding the two, since a huge len could
    // wrap the sum. In a 100-byte file, off 90 with len 20 fails because 20 > 10.
    bool fits(uint64_t off, uint64_t len) const
    {
        return off <= bytes_.size() && len <= bytes_.size() - off;
    }

    // The NUL-terminated string at off inside [base, base + size).
    std::optional<std::string> str(uint64_t base, uint64_t size, uint64_t off) const
    {
        if (!fits(base, size) || off >= size) {
            return std::nullopt;
        }
        const char *p = reinterpret_cast<const char *>(bytes_.data() + base + off);
        size_t len = strnlen(p, size - off);
        // No NUL was found before the table's end, so the string would run on into other data.
        if (len == size - off) {
            return std::nullopt;
        }
        return std::string(p, len);
    }

    // Makes no check itself; the caller must have tested the range with fits.
    const uint8_t *data(uint64_t off) const { return bytes_.data() + off; }

private:
    std::vector<uint8_t> bytes_;
};

// What the reader found; the program is filled only when all of it is sound.
struct elf_program_s {
    std::vector<uint8_t> text;
    MpuSymbolTable symtab;
    MpuRelocTable reloctab;
};

// Fills the program in a fixed order: section headers, text, symbols, relocations. Each step uses
// what the previous ones left in the members. The image is held by reference and must outlive the
// reader.
class elf_reader {
public:
    elf_reader(const elf_image &img, unsigned short machine) : img_(img), machine_(machine) {}

    // The identity tests come first, so that a file of another kind or machine gets its own error
    // code and not a general format error.
    int read(elf_program_s &out)
    {
        auto eh = img_.at<Elf64_Ehdr>(0);
        if (!eh || memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 ||
            eh->e_ident[EI_CLASS] != ELFCLASS64 || eh->e_ident[EI_DATA] != ELFDATA2LSB ||
            eh->e_type != ET_REL) {
            return MPU_ERR_NOT_ELF;
        }
        if (eh->e_machine != machine_) {
            return MPU_ERR_MACHINE;
        }
        if (mpu_isa_find(machine_) == nullptr) {
            return MPU_ERR_ISA;
        }
        // The entry size must match because the table is walked in steps of Elf64_Shdr, 64 bytes
        // each: 10 sections need 640 bytes at e_shoff. The last test also refuses an object with
        // no sections, as no index is below zero.
        if (eh->e_shentsize != sizeof(Elf64_Shdr) ||
            !img_.fits(eh->e_shoff, uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr)) ||
            eh->e_shstrndx >= eh->e_shnum) {
            return MPU_ERR_FORMAT;
        }
        for (unsigned i = 0; i < eh->e_shnum; i++) {
            // The dereference relies on the table check above, which covers every index of this
            // loop.
            sections_.push_back(*img_.at<Elf64_Shdr>(eh->e_shoff + i * sizeof(Elf64_Shdr)));
            const Elf64_Shdr &s = sections_.back();
            // SHT_NOBITS sections take no room in the file, so their size says nothing about its
            // bounds. For the others, this check is what later lets their contents be read
            // directly.
            if (s.sh_type != SHT_NOBITS && s.sh_type != SHT_NULL &&
                !img_.fits(s.sh_offset, s.sh_size)) {
                return MPU_ERR_FORMAT;
            }
        }
        // Text goes first: labels are checked against its index and size. Symbols go before
        // relocations, which need symbol_ids_.
        int rc = read_text(sections_[eh->e_shstrndx], out);
        if (rc == MPU_ERR_NONE) {
            rc = read_symbols(out);
        }
        if (rc == MPU_ERR_NONE) {
            rc = read_relocs(out);
        }
        return rc;
    }

private:
    // Takes the first SHT_PROGBITS section named .text. A section whose name cannot be read is
    // passed over, not treated as an error.
    int read_text(const Elf64_Shdr &shstr, elf_program_s &out)
    {
        for (size_t i = 0; i < sections_.size(); i++) {
            const Elf64_Shdr &s = sections_[i];
            auto name = img_.str(shstr.sh_offset, shstr.sh_size, s.sh_name);
            if (s.sh_type == SHT_PROGBITS && name && *name == ".text") {
                text_index_ = i;
                out.text.assign(img_.data(s.sh_offset), img_.data(s.sh_offset) + s.sh_size);
                return MPU_ERR_NONE;
            }
        }
        return MPU_ERR_NO_TEXT;
    }

    int read_symbols(elf_program_s &out)
    {
        for (const Elf64_Shdr &s : sections_) {
            if (s.sh_type != SHT_SYMTAB) {
                continue;
            }
            // sh_link names the string table that holds the symbols' names, so it must be a valid
            // section index.
            if (s.sh_entsize != sizeof(Elf64_Sym) || s.sh_link >= sections_.size()) {
                return MPU_ERR_FORMAT;
            }
            const Elf64_Shdr &strtab = sections_[s.sh_link];
            uint64_t count = s.sh_size / sizeof(Elf64_Sym);
            // -1 marks a symbol that was not taken into the program; read_relocs refuses
            // relocations against it.
            symbol_ids_.assign(count, -1);
            // Entry 0 of an ELF symbol table is the reserved null symbol. It keeps -1.
            for (uint64_t i = 1; i < count; i++) {
                Elf64_Sym sym = *img_.at<Elf64_Sym>(s.sh_offset + i * sizeof(Elf64_Sym));
                int rc = add_symbol(i, sym, strtab, out);
                if (rc != MPU_ERR_NONE) {
                    return rc;
                }
            }
        }
        return MPU_ERR_NONE;
    }

    // Section and file symbols, and unnamed ones, are the assembler's, not
    // the program's: they are skipped.
    int add_symbol(uint64_t index, const Elf64_Sym &sym, const Elf64_Shdr &strtab,
                   elf_program_s &out)
    {
        unsigned type = ELF64_ST_TYPE(sym.st_info);
        if (sym.st_name == 0 || type == STT_SECTION || type == STT_FILE) {
            return MPU_ERR_NONE;
        }
        auto name = img_.str(strtab.sh_offset, strtab.sh_size, sym.st_name);
        if (!name) {
            return MPU_ERR_FORMAT;
        }
        if (sym.st_shndx == SHN_UNDEF) {
            // The value 0 is a placeholder until the resolving copy binds the parameter by name.
            out.symtab.add({*name, MPUSYM_PARAM, 0});
        } else if (sym.st_shndx == SHN_ABS) {
            out.symtab.add({*name, MPUSYM_CONST, sym.st_value});
        } else if (sym.st_shndx == text_index_ && sym.st_value <= out.text.size()) {
            // A label may equal the text's size, marking its end: in a 64-byte text, 64 is
            // accepted and 65 is not.
            out.symtab.add({*name, MPUSYM_LABEL, sym.st_value});
        } else {
            // Reached by symbols of any other section, such as data, which the program has no
            // place for.
            return MPU_ERR_SYMBOL;
        }
        // The table only appends, so the new symbol's id is the last index. Ids differ from ELF
        // indexes as soon as one symbol is skipped.
        symbol_ids_[index] = out.symtab.size() - 1;
        return MPU_ERR_NONE;
    }

    // Only relocations of the text, with addends, against program symbols.
    int read_relocs(elf_program_s &out)
    {
        for (const Elf64_Shdr &s : sections_) {
            // sh_info is the index of the section that the relocations patch.
            if ((s.sh_type != SHT_RELA && s.sh_type != SHT_REL) || s.sh_info != text_index_) {
                continue;
            }
            // SHT_REL entries carry no addend of their own, so a text that uses them is refused.
            if (s.sh_type == SHT_REL || s.sh_entsize != sizeof(Elf64_Rela)) {
                return MPU_ERR_RELOC;
            }
            // Stops before an incomplete last record: with 24-byte records, a section of 50 bytes
            // yields those at 0 and 24.
            for (uint64_t off = 0; off + sizeof(Elf64_Rela) <= s.sh_size; off += sizeof(Elf64_Rela)) {
                Elf64_Rela r = *img_.at<Elf64_Rela>(s.sh_offset + off);
                uint64_t sym = ELF64_R_SYM(r.r_info);
                // The offset must be strictly inside the text, because the resolving copy takes
                // the address of that byte. The symbol index is tested against the map before it
                // is used on it.
                if (r.r_offset >= out.text.size() || sym >= symbol_ids_.size() ||
                    symbol_ids_[sym] < 0) {
                    return MPU_ERR_RELOC;
                }
                out.reloctab.add({r.r_offset, symbol_ids_[sym],
                                  static_cast<uint32_t>(ELF64_R_TYPE(r.r_info)), r.r_addend});
            }
        }
        return MPU_ERR_NONE;
    }

    const elf_image &img_;
    unsigned short machine_;
    std::vector<Elf64_Shdr> sections_;
    size_t text_index_ = 0;
    std::vector<int> symbol_ids_;    // ELF symbol index -> program symbol id
};

}    // namespace

int
MpuProgram::load_from_elf (const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errcode = MPU_ERR_OPEN;
        return errcode;
    }
    elf_image img(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    elf_program_s prog;
    // Read into a local program, so an error leaves the text and tables of this object as they
    // were.
    errcode = elf_reader(img, machine).read(prog);
    if (errcode != MPU_ERR_NONE) {
        return errcode;
    }
    text = std::move(prog.text);
    symtab = std::move(prog.symtab);
    reloctab = std::move(prog.reloctab);
    valid = true;
    complete = true;
    for (int i = 0; i < reloctab.size(); i++) {
        // The lookup cannot give null here, as read_relocs stores only ids of symbols it has
        // added. A parameter that no relocation uses does not make the program incomplete.
        if (symtab.get_byid(reloctab.get_byid(i)->symbol)->type == MPUSYM_PARAM) {
            complete = false;
        }
    }
    return errcode;
}
