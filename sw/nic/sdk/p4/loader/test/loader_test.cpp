/*
 * Checks p4_load_mpu_programs and the lookups on what it loaded: placement, load order, parameter
 * binding, labels by name and offset, and refused input. The tests write program sets to a scratch
 * directory, load them under a handle, and compare the loader's answers with the program_info
 * table and, where text is written, with simulated card memory and its write log. A load that
 * cannot finish ends the process, so those cases run as death tests in a child, which leaves the
 * parent's registry unchanged. Within one test the handles pile up until p4_cleanup.
 */
#include <algorithm>
#include <cstring>

#include "cardsim/card.hpp"
#include "loader_fixture.hpp"
#include "sdk/platform/utils/program_info.hpp"

using namespace loader_test;
using sdk::p4::p4_param_info_t;
using sdk::platform::utils::program_info;

namespace {

program_info *
pinfo (void)
{
    // A null path gives the table that the loader fills. It is fetched anew on each call because
    // the fixture destroys it after every test.
    return program_info::factory(nullptr);
}

TEST_F(LoaderTest, PlacesProgramsOneAfterAnotherOn64ByteUnits)
{
    // The sizes cover three cases: 96 bytes spill into a second unit, so b.bin starts at 0x1080
    // rather than 0x1060; 64 bytes fill one unit exactly and leave no gap before 0x10C0; 8 bytes
    // still take a whole unit.
    std::string set = make_set("s", {{"a.bin", program(96)}, {"b.bin", program(64)},
                                     {"c.bin", program(8)}});
    struct {
        const char *prog;
        uint64_t base, end;
    } want[] = {{"a.bin", 0x1000, 0x107F}, {"b.bin", 0x1080, 0x10BF}, {"c.bin", 0x10C0, 0x10FF}};
    load("placed", set, 0x1000);
    for (const auto &w : want) {
        EXPECT_EQ(base_of("placed", w.prog), w.base) << w.prog;
        EXPECT_EQ(pinfo()->program_base_address(w.prog), w.base) << w.prog;
        EXPECT_EQ(pinfo()->program_end_address(w.prog), w.end) << w.prog;
    }
    // The next free address is one past c.bin's aligned end of 0x10FF, not the end of its 8 bytes
    // at 0x10C8.
    EXPECT_EQ(sdk::p4::loader_instances["placed"]->next_addr, 0x1100u);
    EXPECT_TRUE(logged("Num programs 3"));
    EXPECT_TRUE(mem_writes().empty());

    // An unaligned base is raised to the next unit.
    load("unaligned", set, 0x1001);
    // 0x1001 + 63 is 0x1040, whose low six bits are already clear. The set goes under a new handle
    // because loading "placed" twice would stop the process.
    EXPECT_EQ(base_of("unaligned", "a.bin"), 0x1040u);
}

void
reverse_order (std::vector<std::string> &names)
{
    // Sorting through reverse iterators leaves the names in descending byte order. The loader
    // takes its order from the list as changed in place.
    std::sort(names.rbegin(), names.rend());
}

TEST_F(LoaderTest, LoadsInByteOrderUnlessTheCallerSorts)
{
    // In byte order capitals come before small letters, so B.bin leads. The dot sorts lower still:
    // were .hidden loaded, it would take address 0 and push B.bin to 64.
    std::string set = make_set("s", {{"b.bin", program(8)}, {"a.bin", program(8)},
                                     {"B.bin", program(8)}, {".hidden", program(8)}});
    load("bytes", set, 0);
    EXPECT_EQ(base_of("bytes", "B.bin"), 0u);
    EXPECT_EQ(base_of("bytes", "a.bin"), 64u);
    EXPECT_EQ(base_of("bytes", "b.bin"), 128u);
    uint64_t base = 0;
    std::string hidden = ".hidden";
    EXPECT_EQ(sdk::p4::p4_program_to_base_addr("bytes", hidden.data(), &base), sdk::SDK_RET_ERR);

    load("sorted", set, 0x10000, {}, reverse_order);
    // The callback gives b.bin, a.bin, B.bin, so B.bin becomes the third program, two units after
    // the base.
    EXPECT_EQ(base_of("sorted", "b.bin"), 0x10000u);
    EXPECT_EQ(base_of("sorted", "B.bin"), 0x10080u);
}

// The caller's value wins over a label of the same name; a parameter that
// the caller leaves open takes the absolute address of the set's label, in
// a program before or after its own.
TEST_F(LoaderTest, BindsParametersFromCallerThenFromLabels)
{
    // The name given is both a caller's parameter and a label in a.bin, which shows which source
    // wins. b.bin refers to a label in a.bin before it and one in c.bin after it, so the loader
    // must know every program's labels before it can bind b.bin.
    std::string set = make_set(
        "s", {{"a.bin", program(16, {{"a_entry", 0}, {"given", 8}})},
              {"b.bin", program(24, {{"b_entry", 0}}, {{"given", 0}, {"a_entry", 8}, {"c_mid", 16}})},
              {"c.bin", program(32, {{"c_entry", 0}, {"c_mid", 16}})}});
    // This load writes text, so the base has to lie in the simulated card's memory; tests that do
    // not write can use any address.
    const uint64_t base = cardsim::HBM_BASE_ADDR + 0x100000;
    // The entry unused matches no parameter in the set and must not disturb the load.
    std::vector<p4_param_info_t> params = {{"unused", 1}, {"given", 0x1122334455667788}};
    std::string path = set;
    ASSERT_EQ(sdk::p4::p4_load_mpu_programs("bind", path.data(), base, 4096, params.data(),
                                            static_cast<int>(params.size()), nullptr, true),
              sdk::SDK_RET_OK);

    // a.bin with 16 bytes and b.bin with 24 each take one 64-byte unit.
    const uint64_t b_base = base + 64, c_base = base + 128;
    std::vector<uint8_t> text = card_bytes(b_base, 24);
    auto field = [&](size_t off) {
        uint64_t v = 0;
        memcpy(&v, &text[off], 8);
        return v;
    };
    EXPECT_EQ(field(0), 0x1122334455667788u);
    EXPECT_EQ(field(8), base);
    // c_mid lies 16 bytes into c.bin, so the bound value is base + 128 + 16.
    EXPECT_EQ(field(16), c_base + 16);
    // c.bin has no parameter fields, so its text must still be the plain fill: patching b.bin may
    // not spill over.
    EXPECT_EQ(card_bytes(c_base, 32), std::vector<uint8_t>(32, 0xA5));

    std::vector<chipsim::call_s> writes = mem_writes();
    // One write is made per program, in load order, which makes writes[1] the one for b.bin.
    ASSERT_EQ(writes.size(), 3u);
    for (const auto &w : writes) {
        EXPECT_EQ(w.mode, 2u);
    }
    EXPECT_EQ(writes[1].addr, b_base);
    // The length is the text size, not the 64 bytes the program occupies.
    EXPECT_EQ(writes[1].length, 24u);

    // Labels are recorded with their offsets in their program.
    EXPECT_EQ(pinfo()->symbol_address("c.bin", "c_mid"), 16u);
    // In b.bin c_mid is a parameter, not a label, and parameters do not show up as symbols.
    EXPECT_EQ(pinfo()->symbol_address("b.bin", "c_mid"), UINT64_MAX);
}

TEST_F(LoaderTest, LooksUpLabelsByNameAndByOffset)
{
    // Two labels share offset 8, so the lookup by offset has to choose; it returns the one listed
    // first.
    std::string set = make_set(
        "s", {{"x.bin", program(32, {{"x_entry", 0}, {"twelve_chars", 8}, {"same_place", 8}})}});
    load("h1", set, 0x2000);
    char prog[] = "x.bin", label[] = "twelve_chars", missing[] = "nowhere";
    uint64_t off = 0;

    EXPECT_EQ(sdk::p4::p4_program_label_to_offset("h1", prog, label, &off), sdk::SDK_RET_OK);
    EXPECT_EQ(off, 8u);
    // Reset so that the second lookup cannot pass on the value left by the first.
    off = 0;
    EXPECT_EQ(sdk::p4::p4_program_label_to_offset(prog, label, &off), sdk::SDK_RET_OK);
    EXPECT_EQ(off, 8u);
    EXPECT_EQ(sdk::p4::p4_program_label_to_offset("h1", prog, missing, &off), sdk::SDK_RET_ERR);
    EXPECT_EQ(sdk::p4::p4_program_label_to_offset(prog, missing, &off), sdk::SDK_RET_ERR);
    EXPECT_TRUE(logged("Could not resolve program name x.bin label name nowhere"));

    // The first label at the offset, cut to the buffer.
    char buf[16];
    EXPECT_EQ(sdk::p4::p4_program_offset_to_label("h1", prog, 8, buf, sizeof(buf)),
              sdk::SDK_RET_OK);
    EXPECT_STREQ(buf, "twelve_chars");
    char small[8];
    // The fill leaves no zero byte in the buffer, so the string can end only where the lookup puts
    // its terminator: seven characters, then the zero.
    memset(small, 'Z', sizeof(small));
    EXPECT_EQ(sdk::p4::p4_program_offset_to_label("h1", prog, 8, small, sizeof(small)),
              sdk::SDK_RET_OK);
    EXPECT_STREQ(small, "twelve_");
    EXPECT_TRUE(logged("Resolved program name x.bin offset 8 to label name twelve_chars"));
    // Offset 4 is inside the program but carries no label, and the lookup does not fall back to
    // x_entry at 0.
    EXPECT_EQ(sdk::p4::p4_program_offset_to_label("h1", prog, 4, buf, sizeof(buf)),
              sdk::SDK_RET_ERR);
    EXPECT_TRUE(logged("Could not resolve program name x.bin offset 4"));
}

TEST_F(LoaderTest, LookupsRefuseBadInputAndUnloadedHandles)
{
    std::string set = make_set("s", {{"x.bin", program(8, {{"x_entry", 0}})}});
    load("h1", set, 0);
    char prog[] = "x.bin", label[] = "x_entry", buf[8];
    uint64_t out = 0;
    EXPECT_EQ(sdk::p4::p4_program_to_base_addr(nullptr, prog, &out), sdk::SDK_RET_ERR);
    EXPECT_EQ(sdk::p4::p4_program_to_base_addr("h1", prog, nullptr), sdk::SDK_RET_ERR);
    EXPECT_EQ(sdk::p4::p4_program_label_to_offset("h1", prog, nullptr, &out), sdk::SDK_RET_ERR);
    EXPECT_EQ(sdk::p4::p4_program_offset_to_label("h1", prog, 0, nullptr, 8), sdk::SDK_RET_ERR);
    EXPECT_TRUE(logged("Input error"));

    // An unknown handle and a null argument both return SDK_RET_ERR, but the label lookups trace
    // them with different messages.
    EXPECT_EQ(sdk::p4::p4_program_to_base_addr("never", prog, &out), sdk::SDK_RET_ERR);
    EXPECT_EQ(sdk::p4::p4_program_label_to_offset("never", prog, label, &out),
              sdk::SDK_RET_ERR);
    EXPECT_TRUE(logged("Invalid handle"));

    // Cleanup forgets the set but not the handle, nor the information table.
    sdk::p4::p4_cleanup();
    EXPECT_EQ(sdk::p4::p4_program_to_base_addr("h1", prog, &out), sdk::SDK_RET_ERR);
    EXPECT_EQ(sdk::p4::p4_program_offset_to_label("h1", prog, 0, buf, sizeof(buf)),
              sdk::SDK_RET_ERR);
    // The search without a handle now meets h1 and never, both with null sets, and has to step
    // over them.
    EXPECT_EQ(sdk::p4::p4_program_label_to_offset(prog, label, &out), sdk::SDK_RET_ERR);
    EXPECT_EQ(sdk::p4::loader_instances.count("h1"), 1u);
    // The expected 0 is the address x.bin was loaded at: the entry is still there after cleanup.
    EXPECT_EQ(pinfo()->program_base_address("x.bin"), 0u);
}

TEST_F(LoaderTest, EmptySetLoadsNothing)
{
    // The directory exists but offers no visible file. That is a successful load of zero programs,
    // whereas a missing directory stops the process.
    std::string set = make_set("empty", {{".only_hidden", program(8)}});
    load("empty", set, 0x1000);
    EXPECT_TRUE(logged("Num programs 0"));
    char prog[] = ".only_hidden";
    uint64_t out = 0;
    EXPECT_EQ(sdk::p4::p4_program_to_base_addr("empty", prog, &out), sdk::SDK_RET_ERR);
}

TEST_F(LoaderTest, SecondLoadOfAHandleNeedsCleanupFirst)
{
    std::string set = make_set("s", {{"x.bin", program(8)}});
    load("again", set, 0x1000);
    std::string path = set;
    // The refused load runs in a child process, so here the first load is still in place and has
    // to be cleaned up before the handle can be used again.
    EXPECT_DEATH(sdk::p4::p4_load_mpu_programs("again", path.data(), 0x1000, 0, nullptr, 0,
                                               nullptr, false),
                 "Programs already loaded!");
    sdk::p4::p4_cleanup();
    load("again", set, 0x3000);
    EXPECT_EQ(base_of("again", "x.bin"), 0x3000u);
}

// Every load that cannot finish stops the process with its reason and the
// loader's assertion.
TEST_F(LoaderTest, FailedLoadsStopTheProcess)
{
    mpu_elf_program_s with_const = program(8);
    // Constants are not among the arguments of program(), so the absolute symbol is added to the
    // finished object.
    with_const.constants = {{"absolute", 5}};
    struct {
        const char *what;
        std::vector<std::pair<std::string, mpu_elf_program_s>> progs;
        const char *plain_file;    // a file of text beside the programs, or null
        uint32_t region_size;
        bool fail_write;
        const char *reason;
    } cases[] = {
        {"missing directory", {}, nullptr, 4096, false, "Cannot open dir .*No such file"},
        {"not a program", {{"p.bin", program(8)}}, "readme", 4096, false,
         "Error not an ELF64 little-endian relocatable object, file .*/readme"},
        {"unresolvable parameter", {{"p.bin", program(16, {}, {{"nobody", 0}})}}, nullptr, 4096,
         false, "Cannot resolve param nobody(.|\n)*Failed to resolve program: name p.bin"},
        {"absolute symbol", {{"p.bin", with_const}}, nullptr, 4096, false,
         "Unknown symbol type 2"},
        {"region too small", {{"p.bin", program(64)}, {"q.bin", program(8)}}, nullptr, 71, false,
         "program q.bin exceeded hbm region"},
        {"write failure", {{"p.bin", program(8)}}, nullptr, 4096, true,
         "HBM program write failed"},
    };
    // In the region case p.bin fills bytes 0 to 63 and q.bin needs 64 to 71, which makes 72 bytes,
    // one more than the region's 71. In the readme case the stray file is taken for a program
    // because it is not hidden.
    for (const auto &c : cases) {
        // A row without programs keeps this path, which is never created, and so tests the missing
        // directory.
        std::string set = (dir_ / "missing").string();
        if (!c.progs.empty()) {
            set = make_set(c.what, c.progs);
        }
        if (c.plain_file) {
            FILE *fp = fopen((set + "/" + c.plain_file).c_str(), "w");
            ASSERT_NE(fp, nullptr);
            fputs("plain text\n", fp);
            fclose(fp);
        }
        if (c.fail_write) {
            // Set before the death test starts so that the child doing the load inherits the
            // failure. The row is the last one, so no other case follows it.
            chipsim::fail_next(chipsim::call_e::MEM_WRITE);
        }
        // The pattern joins both messages across line breaks, so the specific reason has to be
        // printed before the assertion.
        EXPECT_DEATH(sdk::p4::p4_load_mpu_programs("fails", set.data(),
                                                   cardsim::HBM_BASE_ADDR, c.region_size,
                                                   nullptr, 0, nullptr, true),
                     std::string(c.reason) + "(.|\n)*ASSERT FAILURE\\(0\\)")
            << c.what;
    }
    EXPECT_DEATH(sdk::p4::p4_load_mpu_programs(nullptr, dir_.string().data(), 0, 0, nullptr, 0,
                                               nullptr, false),
                 "Input error(.|\n)*Assertion `0' failed");
}

// Every name must reach "mpu_prog_info.json" so that other processes can
// read it back: UTF-8, and a label once in its program. An object that
// breaks that stops the load; one without text loads and writes nothing.
TEST_F(LoaderTest, RefusesObjectsTheProgramInformationCannotCarry)
{
    // The symbol numbers in the reasons count from 0 through the labels and then the parameters:
    // with p_entry as symbol 0, the parameter that follows it is symbol 1.
    struct {
        const char *what;
        const char *file;
        mpu_elf_program_s prog;
        const char *reason;    // null: the set loads
    } cases[] = {
        {"empty text", "p.bin", program(0, {{"p_entry", 0}}), nullptr},
        {"label twice", "p.bin", program(16, {{"p_entry", 0}, {"twice", 4}, {"twice", 8}}),
         "Program p.bin defines label twice more than once"},
        {"label not UTF-8", "p.bin", program(8, {{"p_entry", 0}, {"bad\xff", 4}}),
         "Program p.bin: the name of symbol 1 is not UTF-8"},
        {"label in an overlong form", "p.bin", program(8, {{"\xc0\xaf", 0}}),
         "Program p.bin: the name of symbol 0 is not UTF-8"},
        {"parameter not UTF-8", "p.bin", program(16, {{"p_entry", 0}}, {{"\xed\xa0\x80", 8}}),
         "Program p.bin: the name of symbol 1 is not UTF-8"},
        {"file name not UTF-8", "p\xfe.bin", program(8), "A program file name is not UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // good.bin sorts before the file under test, so it takes the first unit and the other
        // starts at base + 64. Its own label is valid UTF-8 beyond ASCII, so a check that allowed
        // just ASCII would fail the row that must load.
        std::string set = make_set(c.what, {{"good.bin", program(8, {{"\xc3\xa9t\xc3\xa9", 0}})},
                                            {c.file, c.prog}});
        const uint64_t base = cardsim::HBM_BASE_ADDR + 0x2000;
        if (c.reason) {
            EXPECT_DEATH(sdk::p4::p4_load_mpu_programs("refused", set.data(), base, 4096,
                                                       nullptr, 0, nullptr, true),
                         std::string(c.reason) + "(.|\n)*ASSERT FAILURE\\(0\\)");
            continue;
        }
        // The second unit is saved beforehand so that the comparison after the load does not
        // depend on what the memory held.
        const std::vector<uint8_t> after_good = card_bytes(base + 64, 64);
        // The log is started again so that the two writes counted below are those of this load.
        chipsim::log_start();
        ASSERT_EQ(sdk::p4::p4_load_mpu_programs("loads", set.data(), base, 4096, nullptr, 0,
                                                nullptr, true),
                  sdk::SDK_RET_OK);
        EXPECT_EQ(base_of("loads", c.file), base + 64);
        std::vector<chipsim::call_s> writes = mem_writes();
        ASSERT_EQ(writes.size(), 2u);
        // The empty program still gets its write call, with length 0, and the card bytes at its
        // address stay as they were.
        EXPECT_EQ(writes[1].length, 0u);
        EXPECT_EQ(card_bytes(base + 64, 64), after_good);
    }
}

TEST_F(LoaderTest, AssertionNamesTheLoader)
{
    // The pattern spells out the function's whole signature as the assertion prints it, so a
    // change to any parameter type of p4_load_mpu_programs has to be made here too.
    EXPECT_DEATH(sdk::p4::p4_load_mpu_programs("h", nullptr, 0, 0, nullptr, 0, nullptr, false),
                 "sdk::sdk_ret_t sdk::p4::p4_load_mpu_programs\\(const char\\*, char\\*, "
                 "uint64_t, uint32_t, sdk::p4::p4_param_info_t\\*, int, "
                 "sdk::p4::mpu_pgm_sort_t, bool\\): Assertion `0' failed");
}

// The bundled program sets load with the region symbols as parameters, and
// the labels other parts of the system ask for are there.
TEST_F(LoaderTest, BundledProgramSetsLoad)
{
    struct {
        const char *handle, *dir;
        std::vector<p4_param_info_t> params;
    } sets[] = {
        {"vamir_p4", "p4_asm",
         {{"atomic_global_stats_base", 0x1000}, {"lif_tx_stats_base", 0x2000},
          {"lport_rx_stats_base", 0x3000}, {"lport_tx_stats_base", 0x4000}}},
        {"vamir_rxdma", "rxdma_asm", {{"lif_stats_base", 0x5000}}},
        {"vamir_txdma", "txdma_asm", {{"lif_stats_base", 0x5000}}},
        {"vamir_sxdma", "sxdma_asm", {{"lif_stats_base", 0x5000}}},
    };
    // Each set gets its own 0x10000 bytes, and the same number is passed as its region size, so a
    // set that outgrew its share would stop the process instead of running into the next.
    uint64_t base = cardsim::HBM_BASE_ADDR;
    for (auto &s : sets) {
        std::string dir = std::string(BUNDLED_CONF_DIR) + "/vamir/" + s.dir;
        ASSERT_EQ(sdk::p4::p4_load_mpu_programs(s.handle, dir.data(), base, 0x10000,
                                                s.params.data(),
                                                static_cast<int>(s.params.size()), nullptr, true),
                  sdk::SDK_RET_OK)
            << s.dir;
        base += 0x10000;
    }
    EXPECT_FALSE(logged("Cannot resolve param"));
    struct {
        const char *prog, *label;
    } labels[] = {
        {"rxdma_stage0.bin", "__eth_rx_app_header_trampoline"},
        {"rxdma_stage0.bin", "hwstamp_eth_rx_stage0"},
        {"rxdma_stage0.bin", "rdma_cq_rx_stage0"},
        {"txdma_stage0.bin", "__eth_tx_fetch_desc_trampoline"},
        {"txdma_stage0.bin", "hwstamp_eth_tx_stage0"},
        {"txdma_stage0.bin", "rdma_aq_tx_stage0"},
        {"sxdma_stage0.bin", "sxdma_stage0"},
    };
    for (const auto &l : labels) {
        std::string prog = l.prog, label = l.label;
        // Starting from the largest value means a lookup that reported success without writing the
        // offset would fail the range check below.
        uint64_t off = UINT64_MAX;
        // No handle is passed, so the program name alone must lead to the right set; the prefixes
        // rxdma, txdma and sxdma keep these names apart.
        EXPECT_EQ(sdk::p4::p4_program_label_to_offset(prog.data(), label.data(), &off),
                  sdk::SDK_RET_OK)
            << l.prog << " " << l.label;
        // Each of these labels has to lie in the first 64 bytes of its program.
        EXPECT_LT(off, 64u);
    }
    // The rxdma set is the second one loaded, at HBM_BASE_ADDR + 0x10000, so a base of 0 would
    // mean the program was not found.
    EXPECT_NE(base_of("vamir_rxdma", "kyv_pkt_rx_rss_indir.bin"), 0u);
}

}    // namespace
