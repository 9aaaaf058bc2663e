// mpuasm SOURCE OUTPUT: assembles an MPU program source into its ELF object.
//
// A source holds one item per line; "#" starts a comment:
//   name:              a label at the current offset
//   .word VALUE        one 64-bit instruction word (little-endian)
//   .param NAME        a 64-bit word that receives the parameter's value
//   .space COUNT       COUNT zero bytes
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "stageprogobj/mpu_elf_writer.hpp"
#include "vskisa/vskisa.hpp"

namespace {

bool
parse_number (const std::string &word, uint64_t &value)
{
    if (word.empty()) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    value = strtoull(word.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && word[0] != '-';
}

void
append_word (mpu_elf_program_s &prog, uint64_t word)
{
    for (int i = 0; i < 8; i++) {
        prog.text.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
}

// Empty on success, else what is wrong with the line.
std::string
assemble_line (const std::string &line, mpu_elf_program_s &prog)
{
    std::istringstream in(line.substr(0, line.find('#')));
    std::string op, arg, extra;
    if (!(in >> op)) {
        return "";
    }
    if (op.back() == ':' && !(in >> extra)) {
        prog.labels.push_back({op.substr(0, op.size() - 1), prog.text.size()});
        return op.size() > 1 ? "" : "empty label";
    }
    if (!(in >> arg) || (in >> extra)) {
        return "expected one operand";
    }
    uint64_t value = 0;
    if (op == ".word" && parse_number(arg, value)) {
        append_word(prog, value);
    } else if (op == ".param") {
        prog.relocs.push_back({arg, prog.text.size(), R_VESK_64, 0});
        append_word(prog, 0);
    } else if (op == ".space" && parse_number(arg, value) && value <= (1u << 20)) {
        prog.text.resize(prog.text.size() + value);
    } else {
        return "bad line";
    }
    return "";
}

}    // namespace

int
main (int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: mpuasm SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream src(argv[1]);
    if (!src) {
        fprintf(stderr, "mpuasm: cannot read %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    mpu_elf_program_s prog{VESK_MPU_MACHINE, {}, {}, {}, {}};
    std::string line;
    for (int lineno = 1; std::getline(src, line); lineno++) {
        std::string err = assemble_line(line, prog);
        if (!err.empty()) {
            fprintf(stderr, "%s:%d: %s: %s\n", argv[1], lineno, err.c_str(), line.c_str());
            return 1;
        }
    }
    if (!mpu_elf_write(prog, argv[2])) {
        fprintf(stderr, "mpuasm: cannot write %s: %s\n", argv[2], strerror(errno));
        return 1;
    }
    return 0;
}
