/*
 * Checks how a program object in ELF form is loaded and how its parameters are patched into the
 * text. The tests describe a program in a mpu_elf_program_s, turn it into file bytes with
 * mpu_elf_image, write these to a scratch directory and read them back with load_from_elf. A
 * loaded program may still have open parameters; a copy made with a table of parameter values
 * fills them in and reports through valid and complete how that went. The instruction set has to
 * be registered before a load, which the fixture sees to ahead of each test.
 */
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sdk/test/support.hpp"
#include "stageprogobj/mpu_elf_writer.hpp"
#include "stageprogobj/mpu_program.hpp"
#include "vskisa/vskisa.hpp"

namespace {

namespace fs = std::filesystem;

// A program of 24 bytes: a label at 0 and 16, the parameter "stats" in an
// 8-byte field at 8 (addend 4) and in a 4-byte field at 16, a constant.
mpu_elf_program_s
sample_program (void)
{
    // The filler 0xEE differs from the bytes that patching writes, so a byte changed outside the
    // two fields (8 to 15 and 16 to 19) shows up in a comparison.
    mpu_elf_program_s p{VESK_MPU_MACHINE, std::vector<uint8_t>(24, 0xEE), {}, {}, {}};
    p.labels = {{"entry", 0}, {"tail", 16}};
    p.relocs = {{"stats", 8, R_VESK_64, 4}, {"stats", 16, R_VESK_32, 0}};
    p.constants = {{"width", 42}};
    return p;
}

class MpuProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(libvskisa_init(), 0);
    }

    std::string write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        std::string path = (dir_ / name).string();
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before a loader gets the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return path;
    }

    // Returns the program even when the load was refused; an unexpected result fails the test
    // without ending it.
    VeskMpuProgram load(const mpu_elf_program_s &p, int expect = MPU_ERR_NONE)
    {
        VeskMpuProgram prog(VESK_MPU_MACHINE);
        EXPECT_EQ(prog.load_from_elf(write("p.bin", mpu_elf_image(p))), expect);
        return prog;
    }

    sdk::test::temp_dir scratch_{"mpuprog_test"};
    // Initialised from scratch_, so it has to stay declared after it.
    fs::path dir_ = scratch_.path();
};

TEST_F(MpuProgramTest, ReadsTextLabelsParamsAndRelocations)
{
    VeskMpuProgram prog = load(sample_program());
    EXPECT_EQ(prog.text, std::vector<uint8_t>(24, 0xEE));
    ASSERT_EQ(prog.symtab.size(), 4);
    // Ids run through the labels, then the constants, then the parameters. "stats" gets one id
    // although two relocations use it, and its value is 0 while it is unbound.
    struct {
        const char *name;
        MpuSymbolType type;
        uint64_t val;
    } want[] = {{"entry", MPUSYM_LABEL, 0}, {"tail", MPUSYM_LABEL, 16},
                {"width", MPUSYM_CONST, 42}, {"stats", MPUSYM_PARAM, 0}};
    for (int i = 0; i < 4; i++) {
        const MpuSymbol *s = prog.symtab.get_byid(i);
        EXPECT_EQ(s->name, want[i].name);
        EXPECT_EQ(s->type, want[i].type);
        EXPECT_EQ(s->val, want[i].val);
    }
    EXPECT_EQ(prog.symtab.get_byid(4), nullptr);
    EXPECT_EQ(prog.symtab.get_byid(-1), nullptr);
    ASSERT_EQ(prog.reloctab.size(), 2);
    EXPECT_EQ(prog.reloctab.get_byid(0)->offset, 8u);
    EXPECT_EQ(prog.reloctab.get_byid(0)->symbol, 3);
    EXPECT_EQ(prog.reloctab.get_byid(0)->addend, 4);
    EXPECT_EQ(prog.reloctab.get_byid(1)->type, uint32_t{R_VESK_32});
    EXPECT_TRUE(prog.valid);
    // "stats" has no value yet, so the program is valid but not complete.
    EXPECT_FALSE(prog.complete);
}

TEST_F(MpuProgramTest, ResolvingCopyPatchesBoundParameters)
{
    VeskMpuProgram prog = load(sample_program());
    MpuSymbolTable params;
    params.add({"stats", MPUSYM_PARAM, 0x11223344});
    VeskMpuProgram resolved(prog, params);
    EXPECT_TRUE(resolved.valid);
    EXPECT_TRUE(resolved.complete);
    std::vector<uint8_t> want(24, 0xEE);
    // 0x11223344 plus the addend 4 is 0x11223348, stored lowest byte first.
    const uint8_t field64[] = {0x48, 0x33, 0x22, 0x11, 0, 0, 0, 0};
    // The addend is 0 here, and four bytes are written, so bytes 20 to 23 keep the filler.
    const uint8_t field32[] = {0x44, 0x33, 0x22, 0x11};
    std::copy(std::begin(field64), std::end(field64), want.begin() + 8);
    std::copy(std::begin(field32), std::end(field32), want.begin() + 16);
    EXPECT_EQ(resolved.text, want);
    EXPECT_EQ(resolved.symtab.get_byname("stats")->val, 0x11223344u);
    // The source program is untouched.
    EXPECT_EQ(prog.text, std::vector<uint8_t>(24, 0xEE));
}

TEST_F(MpuProgramTest, ResolvingCopyFlagsWhatItCannotPatch)
{
    // A missing value leaves the copy valid but incomplete; a value that is there but cannot be
    // written makes it invalid yet complete. 1 << 32 needs 33 bits, and an 8-byte field at 4 ends
    // at 12 in a text of 8 bytes.
    struct {
        const char *what;
        mpu_elf_reloc_s reloc;
        uint64_t value;    // of "p"; no value when 0
        bool valid, complete;
    } cases[] = {
        {"unbound parameter", {"p", 0, R_VESK_64, 0}, 0, true, false},
        {"value too wide for 4 bytes", {"p", 0, R_VESK_32, 0}, 1ull << 32, false, true},
        {"field past the text", {"p", 4, R_VESK_64, 0}, 1, false, true},
        {"unknown relocation type", {"p", 0, 99, 0}, 1, false, true},
    };
    for (const auto &c : cases) {
        mpu_elf_program_s p{VESK_MPU_MACHINE, std::vector<uint8_t>(8), {}, {c.reloc}, {}};
        // Loading accepts all four programs: the field's end and the relocation type count only
        // when the copy is resolved.
        VeskMpuProgram prog = load(p);
        MpuSymbolTable params;
        if (c.value) {
            params.add({"p", MPUSYM_PARAM, c.value});
        }
        VeskMpuProgram resolved(prog, params);
        EXPECT_EQ(resolved.valid, c.valid) << c.what;
        EXPECT_EQ(resolved.complete, c.complete) << c.what;
    }
}

TEST_F(MpuProgramTest, RefusesWhatIsNotAProgramOfThisMachine)
{
    mpu_elf_program_s other = sample_program();
    other.machine = EM_X86_64;
    load(other, MPU_ERR_MACHINE);

    mpu_elf_program_s bad_reloc = sample_program();
    // The text has 24 bytes, so 24 is the first offset outside it, which loading itself refuses.
    bad_reloc.relocs.push_back({"stats", 24, R_VESK_64, 0});
    load(bad_reloc, MPU_ERR_RELOC);

    mpu_elf_program_s bad_label = sample_program();
    bad_label.labels.push_back({"beyond", 25});
    load(bad_label, MPU_ERR_SYMBOL);

    VeskMpuProgram prog(VESK_MPU_MACHINE);
    EXPECT_EQ(prog.load_from_elf((dir_ / "missing.bin").string()), MPU_ERR_OPEN);
    EXPECT_EQ(prog.load_from_elf(write("junk.bin", {'n', 'o', 't', ' ', 'e', 'l', 'f'})),
              MPU_ERR_NOT_ELF);
    EXPECT_EQ(prog.errcode, MPU_ERR_NOT_ELF);
    EXPECT_FALSE(prog.valid);
    EXPECT_FALSE(MpuProgram::errmap[MPU_ERR_NOT_ELF].empty());

    // A machine whose instruction set nobody registered.
    mpu_elf_program_s unknown = sample_program();
    unknown.machine = 0x1234;
    // The program expects the same machine as the file names, so the load gets past that
    // comparison and fails for want of an instruction set.
    VeskMpuProgram unknown_prog(0x1234);
    EXPECT_EQ(unknown_prog.load_from_elf(write("u.bin", mpu_elf_image(unknown))), MPU_ERR_ISA);
}

// Every cut of a sound object is refused without reading past the file.
TEST_F(MpuProgramTest, TruncatedObjectsAreRefused)
{
    std::vector<uint8_t> image = mpu_elf_image(sample_program());
    for (size_t len = 0; len < image.size(); len++) {
        VeskMpuProgram prog(VESK_MPU_MACHINE);
        std::vector<uint8_t> cut(image.begin(), image.begin() + len);
        // A cut may fail in different ways depending on where it falls, so any negative code will
        // do; length 0 is an empty file.
        EXPECT_LT(prog.load_from_elf(write("cut.bin", cut)), 0) << "length " << len;
    }
}

TEST_F(MpuProgramTest, InstructionSetRegistersOnce)
{
    EXPECT_EQ(libvskisa_init(), 0);
    EXPECT_NE(mpu_isa_find(VESK_MPU_MACHINE), nullptr);
    // Another handler for a machine already registered is turned down, while repeating the
    // library's own init still returns 0.
    auto other = [](uint32_t, uint8_t *, size_t, uint64_t) { return false; };
    EXPECT_FALSE(mpu_isa_register(MpuIsa{VESK_MPU_MACHINE, other}));
}

}    // namespace
