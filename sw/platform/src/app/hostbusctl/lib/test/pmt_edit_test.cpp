// The match-table editor over piped input: assignments checked all before
// any applies, the field tables by kind of entry, and copies by index.
#include "pmt_edit.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "hostbus/pciehw.hpp"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Two separate slots, so that a test can edit one kind of entry without disturbing the other.
constexpr int CFG_INDEX = 3;
constexpr int BAR_INDEX = 7;
constexpr uint64_t ALL = ~0ull;

// A configuration entry (type 0) and a BAR entry (type 1), every key bit
// significant.
constexpr pmt_kv_t CFG_KEY = {0x1 | 0x0100ull << 10, ALL};
// Bit 0 is valid, the type starts at bit 3 and the address at bit 10 in units of 4 bytes, so
// 0x40000000 is stored as 0x10000000. The configuration key leaves the type at 0 and has 0x0100
// from bit 10 on.
constexpr pmt_kv_t BAR_KEY = {0x1 | 1ull << 3 | (0x40000000ull >> 2) << 10, ALL};

struct edit_run {
    std::string out;
    std::string err;
};

// Opens the device layer and writes one entry of each kind before each test. The helpers go to the
// table directly, so what the editor wrote is checked without relying on its own output.
class PmtEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        const pciemgr_params_t params{};
        ASSERT_EQ(pciehdev_open(&params), 0);
        put(CFG_INDEX, CFG_KEY);
        put(BAR_INDEX, BAR_KEY);
    }
    void TearDown() override { pciehdev_close(); }

    static void put(int index, const pmt_kv_t &kv)
    {
        // Zeroed first, so that bits the encoder does not set have a known value.
        pmt_t e{};
        pmt_entry_enc(&e, &kv);
        // ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(pmt_set(index, &e), 0);
    }
    static pmt_t get(int index)
    {
        pmt_t e{};
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. On failure the caller gets what is in e.
        EXPECT_EQ(pmt_get(index, &e), 0);
        return e;
    }
    static pmt_kv_t key(int index)
    {
        const pmt_t e = get(index);
        pmt_kv_t kv;
        pmt_entry_dec(&e, &kv);
        return kv;
    }

    // Runs the editor over a script and returns what it printed. A null index starts it without an
    // active entry. The end of the string is the end of input, so a script needs no quit.
    static edit_run edit(const char *index, std::string input)
    {
        // The stream reads from this function's own copy of the input, which must stay in place
        // until fclose.
        FILE *in = fmemopen(input.data(), input.size(), "r");
        CaptureStdout();
        CaptureStderr();
        hostbusctl::pmt_editor(index, in);
        edit_run run{GetCapturedStdout(), GetCapturedStderr()};
        fclose(in);
        return run;
    }
};

// Follows the message of every refused assignment in the table below.
constexpr const char SET_USAGE[] = "usage: set <pmt|pmr>.field=[val][/maskval]...\n";

// A `set` that is refused leaves the entry as it was, whatever else it had.
TEST_F(PmtEditor, RefusedAssignmentsChangeNothing)
{
    // Many values are the first one too large. 4096 in units of 4 bytes is 1024, past the ten bits
    // of a configuration address; 0x10000 is past 16 bits; 2048 is past 11. The second case begins
    // with a valid assignment, which must not be applied either. The prtb and pbdfstart cases name
    // a field that belongs to the other kind of entry.
    const struct {
        int index;
        const char *assignments;
        const char *message;
    } cases[] = {
        {CFG_INDEX, "pmt.addr=4096", "4096: val overflow\n"},
        {CFG_INDEX, "pmt.valid=0 pmr.valid=1/1", "1: pmr has no mask\n"},
        {CFG_INDEX, "pmt.valid=", "no val or maskval\n"},
        {CFG_INDEX, "pmr.pbdfstart=8:0:0.0", "8:0:0.0: val overflow\n"},
        {CFG_INDEX, "pmr.pbdfstart=1:3a", "1:3a: bad val\n"},
        {CFG_INDEX, "pmr.prtb=1", "prtb: invalid field\n"},
        {BAR_INDEX, "pmr.pbdfstart=1:0:0.0", "pbdfstart: invalid field\n"},
        {CFG_INDEX, "pmt.bdf=0x10000", "0x10000: val overflow\n"},
        {CFG_INDEX, "pmt.bdf=/0x10000", "0x10000: maskval overflow\n"},
        {CFG_INDEX, "pmt.port=2x", "2x: bad val\n"},
        {CFG_INDEX, "pmt.port=1/z", "z: bad maskval\n"},
        {CFG_INDEX, "pmt.port=1/", ": bad maskval\n"},
        {CFG_INDEX, "pmr.vfbase=2048", "2048: val overflow\n"},
        {BAR_INDEX, "pmr.prtb=700", "700: val overflow\n"},    // past the device table
        {BAR_INDEX, "pmr.prtb=4095", "4095: val overflow\n"},
        {BAR_INDEX, "pmr.prtc=6", "6: val overflow\n"},        // past a function's BARs
        {BAR_INDEX, "pmr.prtc=2048", "2048: val overflow\n"},
        {CFG_INDEX, "pmt.type=disk", "disk: bad val\n"},
        {CFG_INDEX, "pmt.valid", "missing =\n"},
        {CFG_INDEX, "valid=1", "missing .\n"},
        {CFG_INDEX, "pmx.valid=1", "missing <pmt|pmr>\n"},
        {CFG_INDEX, "pmt.abcdefghijabcdefghijabcdefghij12=1",
         "abcdefghijabcdefghijabcdefghij12: field name too long\n"},
    };
    for (const auto &c : cases) {
        const pmt_t before = get(c.index);
        // The write after the refused set would carry a half-changed buffer into the table, where
        // the comparison finds it.
        const edit_run run = edit(std::to_string(c.index).c_str(),
                                  std::string("set ") + c.assignments + "\nwrite\n");
        // Equality also shows that just the first error is reported and that the write itself
        // raises none.
        EXPECT_EQ(run.err, std::string(c.message) + SET_USAGE) << c.assignments;
        const pmt_t after = get(c.index);
        // Compares the raw entry, result part included, not just the decoded key.
        EXPECT_EQ(memcmp(&before, &after, sizeof(before)), 0) << c.assignments;
    }
}

uint64_t
result_bits (const pmt_t &e, unsigned lo, unsigned width)
{
    return pmt_bits_get(e.result, lo, width);
}

TEST_F(PmtEditor, KeyFieldsTakeValuesAndMasksAndByteAddressesDropTheirLowBits)
{
    // 0x43 loses its low two bits and is stored as 0x10, that is 16.
    edit(std::to_string(CFG_INDEX).c_str(), "set pmt.addr=0x43\nwrite\n");
    EXPECT_EQ((key(CFG_INDEX).v >> 26) & 0x3ff, 16u);

    // An empty key and mask make visible exactly which bits the next set touches.
    put(CFG_INDEX, {0, 0});
    // With nothing before the slash only the mask changes, and the value stays as it was.
    edit(std::to_string(CFG_INDEX).c_str(), "set pmt.valid=/1\nwrite\n");
    EXPECT_EQ(key(CFG_INDEX).m, 1u) << "only the mask bit";
    EXPECT_EQ(key(CFG_INDEX).v, 0u);

    edit(std::to_string(BAR_INDEX).c_str(), "set pmt.addr=0x80001004/0xfffff000\nwrite\n");
    const pmt_kv_t bar = key(BAR_INDEX);
    EXPECT_EQ((bar.m >> 10) & ((1ull << 50) - 1), 0xfffff000ull >> 2);
    // Value bits outside the mask come back as zero: 0x80001004 is stored as 0x20000401, and the
    // mask 0x3ffffc00 leaves 0x20000400.
    EXPECT_EQ((bar.v >> 10) & ((1ull << 50) - 1), (0x80001004ull >> 2) & (0xfffff000ull >> 2));
}

TEST_F(PmtEditor, ResultFieldsOfEachKind)
{
    // The four parts of pbdfstart are read as hexadecimal and lie next to each other from bit 17
    // on, in 3, 8, 5 and 3 bits. The address drops its low two bits, so 0x1000000007 becomes
    // 0x400000001.
    edit(std::to_string(CFG_INDEX).c_str(),
         "set pmr.pbdfstart=1:3a:1f.7 pmr.addr=0x1000000007 pmr.type=mem64\nwrite\n");
    const pmt_t cfg = get(CFG_INDEX);
    EXPECT_EQ(result_bits(cfg, 17, 3), 1u);
    EXPECT_EQ(result_bits(cfg, 20, 8), 0x3au);
    EXPECT_EQ(result_bits(cfg, 28, 5), 0x1fu);
    EXPECT_EQ(result_bits(cfg, 33, 3), 7u);
    EXPECT_EQ(result_bits(cfg, 60, 35), 0x1000000007ull >> 2);
    EXPECT_EQ(result_bits(cfg, 1, 3), 5u);

    // 699 and 5 are the largest values accepted; the refusal table has 700 and 6.
    edit(std::to_string(BAR_INDEX).c_str(),
         "set pmr.prtb=699 pmr.prtc=5 pmr.hstridesel=7\nwrite\n");
    const pmt_t bar = get(BAR_INDEX);
    // Bit 17 starts pbdfstart in a configuration entry and prtb here, so the kind of entry decides
    // how the result is read.
    EXPECT_EQ(result_bits(bar, 17, 12), 699u);
    EXPECT_EQ(result_bits(bar, 29, 12), 5u);
    EXPECT_EQ(result_bits(bar, 107, 3), 7u);
    // A field that was not assigned stays zero between its changed neighbours.
    EXPECT_EQ(result_bits(bar, 41, 5), 0u);
}

// A type change in one `set` moves the later assignments to the other
// kind's fields; they are checked against the entry as it will be.
TEST_F(PmtEditor, AssignmentsAreCheckedAgainstTheEntryTheEarlierOnesMake)
{
    // prtb does not exist for a configuration entry. It is accepted because the type has already
    // become mem when it is checked.
    const edit_run run = edit(std::to_string(CFG_INDEX).c_str(),
                              "set pmt.type=mem pmr.prtb=5\nwrite\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ((key(CFG_INDEX).v >> 3) & 7, 1u);
    EXPECT_EQ(result_bits(get(CFG_INDEX), 17, 12), 5u);

    // The first half turned this slot into a BAR entry, so the configuration key is put back.
    put(CFG_INDEX, CFG_KEY);
    // In the opposite order prtb meets an entry that is still a configuration entry, and the type
    // change after it is dropped as well.
    const edit_run refused = edit(std::to_string(CFG_INDEX).c_str(),
                                  "set pmr.prtb=5 pmt.type=mem\nwrite\n");
    EXPECT_EQ(refused.err, std::string("prtb: invalid field\n") + SET_USAGE);
    EXPECT_EQ((key(CFG_INDEX).v >> 3) & 7, 0u);
}

TEST_F(PmtEditor, WriteCopiesTheBufferToAnotherIndexAndMakesItActive)
{
    // The first show has no entry and gives the one error. Then read 3 fills the buffer, write 5
    // copies it and makes 5 active, and the last write has no index and so goes to 5.
    const edit_run run = edit(nullptr, "show\nread 3\nwrite 5\nset pmt.valid=0\nwrite\n");
    EXPECT_EQ(run.err, "no active pmt entry\n");
    pmt_kv_t copied = key(5);
    EXPECT_EQ(copied.v, CFG_KEY.v & ~1ull) << "the later write went to 5 too";
    // Entry 3 keeps its valid bit, since the change was made after the copy.
    EXPECT_EQ(key(CFG_INDEX).v, CFG_KEY.v);
    // The only show ran before an entry was active, so this line was printed without one.
    EXPECT_NE(run.out.find("pmt 3: cfg"), std::string::npos) << run.out;
}

TEST_F(PmtEditor, IndexesAndCommands)
{
    // 1024 is one past the last index. A bad starting index ends the editor, so the show after it
    // prints nothing. A failed read leaves no active entry, so the write after it is refused.
    // Blank lines are passed over in silence, and nothing runs after quit.
    const struct {
        const char *index;
        const char *input;
        const char *out;
        const char *err;
    } cases[] = {
        {"1024", "show\n", "", "1024: pmt index out of range\n"},
        {"5x", "show\n", "", "5x: invalid pmt index\n"},
        {nullptr, "read\nread 3x\nread 1024\nshow\n", "",
         "usage: read <pmti>\n3x: invalid pmt index\n1024: pmt index out of range\n"
         "no active pmt entry\n"},
        {"3", "read 1024\nwrite 3\n", "", "1024: pmt index out of range\nno active pmt entry\n"},
        {"3", "write 4x\nwrite 2000\nset\n", "",
         "4x: invalid pmt index\n2000: pmt index out of range\n"
         "usage: set <pmt|pmr>.field=[val][/maskval]...\n"},
        {nullptr, "bogus\n\n   \nhelp read\nhelp bogus\nquit\nshow\n",
         "command not found\nusage: read <pmti>\ncommand not found\n", ""},
    };
    // What a line holds past 999 characters is dropped, not run.
    const std::string long_line = "show " + std::string(994, ' ') + "bogus\n";
    for (const auto &c : cases) {
        const edit_run run = edit(c.index, c.input);
        std::string out = run.out;
        // The entry shown at the start comes from the device layer.
        if (out.rfind("pmt 3:", 0) == 0) {
            out.erase(0, out.find('\n') + 1);
        }
        EXPECT_EQ(out, c.out) << c.input;
        EXPECT_EQ(run.err, c.err) << c.input;
    }
    // The word show with its space and 994 more spaces make 999 characters, so bogus is exactly
    // the part dropped. The plain show after it runs as a line of its own.
    const edit_run run = edit("3", long_line + "show\n");
    EXPECT_EQ(run.out.find("command not found"), std::string::npos) << run.out;
    // The search starts at 1 to pass over the entry printed when the editor starts.
    EXPECT_NE(run.out.find("pmt 3:", 1), std::string::npos) << "the line ran as far as it was kept";
}

TEST_F(PmtEditor, ATerminalGetsAPromptForEachLine)
{
    // A pseudo-terminal gives the editor an input that counts as a terminal, which a memory stream
    // does not.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Both lines wait in the terminal before the editor starts, so one process can play both ends.
    const char input[] = "show\nquit\n";
    ASSERT_EQ(write(master, input, strlen(input)), ssize_t(strlen(input)));
    FILE *in = fdopen(slave, "r");
    CaptureStdout();
    hostbusctl::pmt_editor("3", in);
    const std::string out = GetCapturedStdout();
    // The stream owns the slave descriptor and closes it; the master is closed separately.
    fclose(in);
    close(master);
    // The entry shown at the start takes the first line. The prompt comes right after it, followed
    // on the same line by the output of show, because the typed text is not echoed to standard
    // output.
    EXPECT_EQ(out.find("pmt> pmt 3: "), out.find("\n") + 1) << out;
    // The last prompt is the one that quit answers, and quit prints nothing.
    EXPECT_EQ(out.substr(out.size() - 5), "pmt> ");
}

TEST_F(PmtEditor, HelpListsTheCommandsAndPipedInputHasNoPrompt)
{
    const edit_run run = edit(nullptr, "help\n");
    EXPECT_EQ(run.out.find("pmt> "), std::string::npos);
    EXPECT_NE(run.out.find("exit                 exit\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("write                write pmt entry from edit buffer\n"),
              std::string::npos);
}

}    // namespace
