// The instruction set of the pipeline's MPUs, as far as its programs'
// objects need it: the ELF machine number and the relocation types.
#pragma once

#include <cstdint>

// ELF machine number of the MPU programs.
constexpr unsigned short VESK_MPU_MACHINE = 0xDAC4;

// Relocation types: the field receives the symbol's value plus the addend,
// little-endian, in 8 or 4 bytes.
enum vesk_reloc_type_e : uint32_t {
    R_VESK_64 = 1,
    R_VESK_32 = 2,
};

// Registers the instruction set with the program object model, so that its
// programs can be read and relocated. 0, or -1 when the machine number is
// taken by another instruction set. Calling it again is harmless.
int libvskisa_init(void);
