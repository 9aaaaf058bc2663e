// Writes MPU programs as the MPU compilers emit them, one ELF64 relocatable
// object each: the bundled programs are built with it, and tests make their
// programs with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct mpu_elf_label_s {
    std::string name;
    uint64_t offset;
};

// A field of the text that receives a parameter's value.
struct mpu_elf_reloc_s {
    std::string param;
    uint64_t offset;
    uint32_t type;
    int64_t addend;
};

struct mpu_elf_const_s {
    std::string name;
    uint64_t value;
};

struct mpu_elf_program_s {
    unsigned short machine;
    std::vector<uint8_t> text;
    std::vector<mpu_elf_label_s> labels;      // defined symbols of the text
    std::vector<mpu_elf_reloc_s> relocs;      // one undefined symbol per parameter name
    std::vector<mpu_elf_const_s> constants;   // absolute symbols
};

// The object's bytes: header, .text, .symtab, .strtab, .rela.text,
// .shstrtab, then the section headers.
std::vector<uint8_t> mpu_elf_image(const mpu_elf_program_s &prog);

// Writes the object through a temporary file and a rename, so that a reader
// never sees half of it; false (errno set) when it cannot.
bool mpu_elf_write(const mpu_elf_program_s &prog, const std::string &path);
