// The module-information block, read from the module's file before
// anything of it is loaded: the strings of its section hyk_modinfo.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hyksim/kernel.hpp"

namespace hyksim {

namespace {

// Reads an ELF file as plain bytes, so nothing in the module runs, and turns one section of it
// into a list of strings. read_module_info checks the header, finds the section that holds the
// section names, then walks the section headers until one has the wanted name and splits its
// content at the NUL bytes. Each header is copied out through read_at, which refuses a read that
// runs past the end.
constexpr char kSection[] = "hyk_modinfo";

template <typename T>
bool
read_at (const std::string &image, uint64_t offset, T *out)
{
    // Subtracting from the size after the first test avoids computing offset + sizeof(T), which
    // could wrap for a huge offset.
    if (offset > image.size() || image.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(out, image.data() + offset, sizeof(T));
    return true;
}

}    // namespace

HYK_ReturnStatus
read_module_info (const std::string &path, std::vector<std::string> *entries, std::string *error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read " + path;
        return HYK_NOT_FOUND;
    }
    const std::string image((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    if (!read_at(image, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
        *error = path + " is not a 64-bit ELF module";
        return HYK_BAD_PARAM;
    }
    Elf64_Shdr names;
    if (!read_at(image, header.e_shoff + uint64_t{header.e_shstrndx} * sizeof(Elf64_Shdr),
                 &names)) {
        *error = path + ": bad section headers";
        return HYK_BAD_PARAM;
    }
    entries->clear();
    for (uint32_t i = 0; i < header.e_shnum; i++) {
        Elf64_Shdr section;
        if (!read_at(image, header.e_shoff + uint64_t{i} * sizeof(Elf64_Shdr), &section)) {
            *error = path + ": bad section headers";
            return HYK_BAD_PARAM;
        }
        const uint64_t name_at = names.sh_offset + section.sh_name;
        // The compared length counts the terminating NUL, 12 bytes in all, so a longer name that
        // merely begins with hyk_modinfo does not match. The range test comes first because
        // compare throws when its start is beyond the string.
        if (name_at >= image.size() ||
            image.compare(name_at, sizeof kSection, kSection, sizeof kSection) != 0) {
            continue;
        }
        if (section.sh_offset > image.size() || image.size() - section.sh_offset < section.sh_size) {
            *error = path + ": the module information runs past the file";
            return HYK_BAD_PARAM;
        }
        // Strings one after the other; alignment may put NULs between them.
        const std::string block = image.substr(section.sh_offset, section.sh_size);
        size_t at = 0;
        while (at < block.size()) {
            // An empty run adds nothing: the bytes a, NUL, NUL, b give the two entries a and b. A
            // last string without a NUL ends with the block.
            const size_t end = block.find('\0', at);
            const size_t stop = end == std::string::npos ? block.size() : end;
            if (stop > at) {
                entries->push_back(block.substr(at, stop - at));
            }
            at = stop + 1;
        }
        return HYK_OK;
    }
    *error = path + " has no module information";
    return HYK_NOT_FOUND;
}

}    // namespace hyksim
