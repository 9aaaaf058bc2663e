/*
 * Lays out an MPU program as an ELF64 relocatable object in memory and puts it on disk in one
 * step. mpu_elf_image first gathers the symbols, their names and the relocations, then appends
 * header, sections and section table to one buffer, noting each offset as it goes. The header
 * comes first in the file but is filled in last, when the place of the section table is known.
 * mpu_elf_write stores the result under a temporary name and renames it.
 */
#include "stageprogobj/mpu_elf_writer.hpp"

#include <elf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// An ELF string table: names are referred to by byte offset and end in a NUL. It starts with one
// NUL, so offset 0 is the empty name. With the section names, ".text" gets 1 and ".symtab" gets 7
// (1 + 5 letters + NUL). Equal names are stored again, not shared.
class string_table {
public:
    string_table() : bytes_(1, '\0') {}

    uint32_t add(const std::string &s)
    {
        uint32_t off = static_cast<uint32_t>(bytes_.size());
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.push_back('\0');
        return off;
    }

    const std::vector<char> &bytes(void) const { return bytes_; }

private:
    std::vector<char> bytes_;
};

class image_builder {
public:
    // Pads with zeros up to align, then returns the offset where the data starts; count is in
    // elements, not bytes.
    template <typename T> uint64_t append(const T *data, size_t count, size_t align = 1)
    {
        while (bytes_.size() % align) {
            bytes_.push_back(0);
        }
        uint64_t off = bytes_.size();
        const uint8_t *p = reinterpret_cast<const uint8_t *>(data);
        bytes_.insert(bytes_.end(), p, p + count * sizeof(T));
        return off;
    }

    std::vector<uint8_t> take(void) { return std::move(bytes_); }
    // The pointer holds until the next append, which may move the buffer.
    uint8_t *data(void) { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
};

Elf64_Sym
global_symbol (uint32_t name, uint16_t shndx, uint64_t value)
{
    Elf64_Sym s = {};
    s.st_name = name;
    s.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_NOTYPE);
    s.st_shndx = shndx;
    s.st_value = value;
    return s;
}

enum section_index_e : uint16_t {
    SEC_TEXT = 1, SEC_SYMTAB, SEC_STRTAB, SEC_RELA, SEC_SHSTRTAB, SEC_COUNT
};

}    // namespace

std::vector<uint8_t>
mpu_elf_image (const mpu_elf_program_s &prog)
{
    string_table strtab;
    // Symbol 0 is the null entry that ELF reserves.
    std::vector<Elf64_Sym> syms(1);
    for (const auto &l : prog.labels) {
        syms.push_back(global_symbol(strtab.add(l.name), SEC_TEXT, l.offset));
    }
    for (const auto &c : prog.constants) {
        syms.push_back(global_symbol(strtab.add(c.name), SHN_ABS, c.value));
    }
    std::map<std::string, uint64_t> param_ids;
    std::vector<Elf64_Rela> relas;
    for (const auto &r : prog.relocs) {
        // The id is the index that the push below will give the symbol, so a repeated parameter
        // shares one symbol. After two labels and no constants, parameters a, b, a get 3, 4, 3.
        auto [it, added] = param_ids.emplace(r.param, syms.size());
        if (added) {
            syms.push_back(global_symbol(strtab.add(r.param), SHN_UNDEF, 0));
        }
        relas.push_back({r.offset, ELF64_R_INFO(it->second, r.type), r.addend});
    }

    string_table shstr;
    // Entry 0 stays zero as the reserved null section. The names are all added before the layout
    // starts, because .shstrtab is itself written as a section; the assignments below carry each
    // sh_name over.
    Elf64_Shdr sh[SEC_COUNT] = {};
    sh[SEC_TEXT].sh_name = shstr.add(".text");
    sh[SEC_SYMTAB].sh_name = shstr.add(".symtab");
    sh[SEC_STRTAB].sh_name = shstr.add(".strtab");
    sh[SEC_RELA].sh_name = shstr.add(".rela.text");
    sh[SEC_SHSTRTAB].sh_name = shstr.add(".shstrtab");

    image_builder img;
    Elf64_Ehdr eh = {};
    img.append(&eh, 1);
    // The text needs no padding for its alignment of 8, as it follows the 64-byte header.
    sh[SEC_TEXT] = {sh[SEC_TEXT].sh_name, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR,
                    0, img.append(prog.text.data(), prog.text.size()), prog.text.size(),
                    0, 0, 8, 0};
    // The 1 is sh_info, the index of the first symbol that is not local: all but the null entry
    // are global.
    sh[SEC_SYMTAB] = {sh[SEC_SYMTAB].sh_name, SHT_SYMTAB, 0, 0,
                      img.append(syms.data(), syms.size(), 8), syms.size() * sizeof(Elf64_Sym),
                      SEC_STRTAB, 1, 8, sizeof(Elf64_Sym)};
    sh[SEC_STRTAB] = {sh[SEC_STRTAB].sh_name, SHT_STRTAB, 0, 0,
                      img.append(strtab.bytes().data(), strtab.bytes().size()),
                      strtab.bytes().size(), 0, 0, 1, 0};
    // sh_link names the symbol table that the relocations use, sh_info the section they apply to.
    sh[SEC_RELA] = {sh[SEC_RELA].sh_name, SHT_RELA, SHF_INFO_LINK, 0,
                    img.append(relas.data(), relas.size(), 8), relas.size() * sizeof(Elf64_Rela),
                    SEC_SYMTAB, SEC_TEXT, 8, sizeof(Elf64_Rela)};
    sh[SEC_SHSTRTAB] = {sh[SEC_SHSTRTAB].sh_name, SHT_STRTAB, 0, 0,
                        img.append(shstr.bytes().data(), shstr.bytes().size()),
                        shstr.bytes().size(), 0, 0, 1, 0};

    memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_REL;
    eh.e_machine = prog.machine;
    eh.e_version = EV_CURRENT;
    eh.e_shoff = img.append(sh, SEC_COUNT, 8);
    eh.e_ehsize = sizeof(Elf64_Ehdr);
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = SEC_COUNT;
    eh.e_shstrndx = SEC_SHSTRTAB;
    // Overwrites the zeroed header that reserved the space at the start.
    memcpy(img.data(), &eh, sizeof(eh));
    return img.take();
}

bool
mpu_elf_write (const mpu_elf_program_s &prog, const std::string &path)
{
    std::vector<uint8_t> bytes = mpu_elf_image(prog);
    // A hidden name beside the target: a loader reading the directory skips it.
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    // For "out/prog" and process 42 this gives "out/.prog.tmp.42". Staying in the target's
    // directory keeps the rename within one file system.
    std::string tmp = path.substr(0, base) + "." + path.substr(base) + ".tmp." +
                      std::to_string(getpid());
    FILE *fp = fopen(tmp.c_str(), "wb");
    if (fp == nullptr) {
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write; it can
    // also report a late write error.
    ok = (fclose(fp) == 0) && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) == 0) {
        return true;
    }
    // unlink may change errno, which the caller reads for the reason.
    int saved = errno;
    unlink(tmp.c_str());
    errno = saved;
    return false;
}
