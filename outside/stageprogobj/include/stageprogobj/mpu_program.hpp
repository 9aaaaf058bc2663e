// The MPU program object model: one program as its compiler emits it, an
// ELF64 relocatable object whose text section is the program, whose defined
// symbols are its labels and whose undefined symbols are the parameters it
// needs; and the resolving copy that patches the parameters' values into
// the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum MpuSymbolType : int {
    MPUSYM_LABEL = 0,    // defined in the text; value is its offset there
    MPUSYM_PARAM = 1,    // needed by the program; value is bound later
    MPUSYM_CONST = 2,    // an absolute value fixed by the object itself
};

struct MpuSymbol {
    std::string name;
    MpuSymbolType type;
    uint64_t val;
};

// Symbols in the order they were added; a name may appear more than once
// and the first one is found.
class MpuSymbolTable {
public:
    int size(void) const { return static_cast<int>(symbols_.size()); }
    void add(const MpuSymbol &sym) { symbols_.push_back(sym); }
    // Null when id is out of range.
    MpuSymbol *get_byid(int id);
    const MpuSymbol *get_byid(int id) const;
    MpuSymbol *get_byname(const std::string &name);
    // One line per symbol on standard output, indented by indent spaces.
    void dump(int indent) const;

private:
    std::vector<MpuSymbol> symbols_;
};

struct MpuReloc {
    uint64_t offset;    // byte offset of the patched field in the text
    int symbol;         // index into the program's symbol table
    uint32_t type;      // the instruction set's relocation type
    int64_t addend;
};

class MpuRelocTable {
public:
    int size(void) const { return static_cast<int>(relocs_.size()); }
    void add(const MpuReloc &reloc) { relocs_.push_back(reloc); }
    const MpuReloc *get_byid(int id) const;
    void dump(int indent) const;

private:
    std::vector<MpuReloc> relocs_;
};

// Results of MpuProgram::load_from_elf; the texts are in MpuProgram::errmap.
enum MpuProgramError : int {
    MPU_ERR_NONE = 0,
    MPU_ERR_OPEN = -1,
    MPU_ERR_NOT_ELF = -2,
    MPU_ERR_MACHINE = -3,
    MPU_ERR_ISA = -4,
    MPU_ERR_FORMAT = -5,
    MPU_ERR_NO_TEXT = -6,
    MPU_ERR_SYMBOL = -7,
    MPU_ERR_RELOC = -8,
};

class MpuProgram {
public:
    // machine: the ELF machine number of the objects this program accepts.
    explicit MpuProgram(unsigned short machine) : machine(machine) {}
    // Out of line, so that the class has one virtual table, in this library.
    virtual ~MpuProgram();

    // Reads the object at path: 0, or a negative MpuProgramError that also
    // stays in errcode. The instruction set of the machine must have been
    // initialised.
    int load_from_elf(const std::string &path);

    // Text of each error code.
    static std::map<int, std::string> errmap;

    unsigned short machine;
    MpuSymbolTable symtab;
    MpuRelocTable reloctab;
    std::vector<uint8_t> text;
    bool valid = false;       // read (or resolved) without error
    bool complete = false;    // every relocation has its value
    int errcode = MPU_ERR_NONE;
};

class VeskMpuProgram : public MpuProgram {
public:
    explicit VeskMpuProgram(unsigned short machine) : MpuProgram(machine) {}
    ~VeskMpuProgram() override;

    // The resolving copy: src with every relocation patched. A parameter
    // takes the value of the entry of that name in params; a label stands
    // for its offset in the text (the MPU branches relative to the program).
    // A parameter missing from params leaves its field as it was and the
    // copy incomplete; a value that the field cannot hold, or a relocation
    // type that the instruction set does not know, makes the copy invalid.
    VeskMpuProgram(const VeskMpuProgram &src, MpuSymbolTable &params);
};

// An instruction set's relocation support, registered by the instruction
// set's library (libvskisa_init) before its programs can be read.
struct MpuIsa {
    unsigned short machine;
    // Patches the field of a relocation of this type at `at`, with `room`
    // bytes left in the text; false when the type is unknown or the value
    // does not fit.
    bool (*relocate)(uint32_t type, uint8_t *at, size_t room, uint64_t value);
};

// False when another instruction set holds the machine number already.
bool mpu_isa_register(const MpuIsa &isa);
// Null when no instruction set of that machine was registered.
const MpuIsa *mpu_isa_find(unsigned short machine);
