// The commands that decode chip tables straight from their registers.
#include <gtest/gtest.h>

#include <string>

#include "card_regs.hpp"
#include "catalog_dir.hpp"
#include "doorbell/db_block.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_qstate_map.hpp"

namespace {

using namespace hostbusctl_test;

// Log entries are 8 bytes apart: the tests write entry n at DBERR_LOG + 8 * n, low word first.
constexpr uint64_t DBERR_LOG = 0x11808100;
// Both header tables keep 16 bytes per entry. The 512 write entries fill 0x2000 bytes and so end
// exactly where the read table begins.
constexpr uint64_t RDHDR = 0x200B2000;
constexpr uint64_t WRHDR = 0x200B0000;

class Decoders : public ::testing::Test {
protected:
    // The tests write registers, and one of them expects an empty log at its start, so each begins
    // from card_clear().
    void SetUp() override { card_clear(); }
};

// Builds the text expected for one entry. The address line comes in ready formatted because with
// -q one entry can print several of them, or add a queue's name. The six flags share the one value
// `bit`, so a test with mixed flags has to spell out its text.
std::string
dberr_lines (uint64_t vld, const char *addr_line, uint64_t pid, uint64_t cnt, int bit)
{
    char text[2048];
    // The casts match %lu and %lx, since uint64_t need not be unsigned long on every platform.
    snprintf(text, sizeof(text),
             "%-40s: %lu\n%s%-40s: 0x%lx\n%-40s: %lu\n%-40s: %d\n%-40s: %d\n%-40s: %d\n"
             "%-40s: %d\n%-40s: %d\n%-40s: %d\n",
             "vld", static_cast<unsigned long>(vld), addr_line, "pid_or_lif_type",
             static_cast<unsigned long>(pid), "cnt", static_cast<unsigned long>(cnt),
             "doorbell_merged", bit, "addr_conflict_or_wqe_upd_or_size_err", bit,
             "tot_ring_err", bit, "host_ring_err", bit, "pid_or_wqe_addr_chk_fail", bit,
             "qid_ovflow", bit);
    return text;
}

// The address line as it looks when no queue is named: the raw field, not multiplied up to a byte
// address.
std::string
addr_line (uint64_t field)
{
    char text[128];
    snprintf(text, sizeof(text), "%-40s: 0x%lx\n", "qstateaddr_or_qid",
             static_cast<unsigned long>(field));
    return text;
}

TEST_F(Decoders, DoorbellErrorEntriesDecodeFieldByField)
{
    // An entry given with -e is decoded even when its vld bit is 0, unlike the entries of the log.
    EXPECT_EQ(run("hostbusctl dberr -e 0").out, dberr_lines(0, addr_line(0).c_str(), 0, 0, 0));
    // All ones show each field's width: 32 address bits, 16 pid bits and 9 count bits (511). With
    // vld below and six flags above, that makes 1 + 32 + 16 + 9 + 6 = 64.
    EXPECT_EQ(run("hostbusctl dberr -e 0xffffffffffffffff").out,
              dberr_lines(1, addr_line(0xffffffff).c_str(), 0xffff, 511, 1));
    // vld, address 0x1234, pid 0xab, count 3, merged.
    const uint64_t entry = 1 | 0x1234ull << 1 | 0xabull << 33 | 3ull << 49 | 1ull << 58;
    // Each shift is the sum of the widths below it: 33 = 1 + 32, 49 = 33 + 16, 58 = 49 + 9. The
    // entry is passed in decimal here and in hex above, so -e has to take both.
    EXPECT_EQ(run("hostbusctl dberr -e " + std::to_string(entry)).out,
              "vld                                     : 1\n"
              "qstateaddr_or_qid                       : 0x1234\n"
              "pid_or_lif_type                         : 0xab\n"
              "cnt                                     : 3\n"
              "doorbell_merged                         : 1\n"
              "addr_conflict_or_wqe_upd_or_size_err    : 0\n"
              "tot_ring_err                            : 0\n"
              "host_ring_err                           : 0\n"
              "pid_or_wqe_addr_chk_fail                : 0\n"
              "qid_ovflow                              : 0\n");
}

TEST_F(Decoders, TheLogShowsOnlyValidEntries)
{
    EXPECT_EQ(run("hostbusctl dberr").out, "");
    // 0x1234 << 1 is 0x2468, and the vld bit makes it 0x2469.
    write_words(DBERR_LOG + 8 * 2, {0x2469, 0});            // valid, address 0x1234
    // This entry is not zero, and even has the top address bit (bit 32) set, so only its clear vld
    // bit can keep it out of the list.
    write_words(DBERR_LOG + 8 * 5, {0x2468, 0x00000001});   // not valid
    const captured_s r = run("hostbusctl dberr");
    EXPECT_EQ(r.out, "\nentry 2 (0x2469)\n" + dberr_lines(1, addr_line(0x1234).c_str(), 0, 0, 0));
    EXPECT_EQ(run("hostbusctl dberr -x").out, "") << "an unknown option ends it";
}

// LIF `lif`'s queue states from `base`: type 0 four of 64 bytes, type 1
// eight of 64, type 2 one of 64; type 3 unused ends the list, so that type
// 4's codes describe nothing.
void
map_lif (int lif, uint64_t base)
{
    // The entry codes are powers of two: 2 gives four queues, 3 eight, 0 one. Size code 1 is 64
    // bytes and size code 0 marks a type as unused.
    const uint8_t entries[8] = {2, 3, 0, 0, 5}, size[8] = {1, 1, 1, 0, 1};
    uint32_t w[8];
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(sdk::asic::lif_qstate_map_encode(base, entries, size, w));
    // Each type takes 8 bits from bit 26 on, with the entry code in the low five and the size code
    // above. The codes are set straight into the words so that they are there whatever the encoder
    // does past the unused type.
    sdk::asic::detail::map_set(w, 26 + 8 * 4, 8, 5 | 1 << 5);    // type 4, after the end
    write_words(sdk::asic::lif_qstate_map_addr(lif), std::vector<uint32_t>(w, w + 8));
}

TEST_F(Decoders, QueueStateAddressesNameEveryQueueThatHoldsThem)
{
    map_lif(5, 0x100000);
    map_lif(9, 0x100000);    // a second LIF over the same states
    map_lif(12, 0x200000);
    // Type 0 takes the first 4 * 64 bytes, so this is 0x100000 + 0x100 + 0x80 = 0x100180.
    const uint64_t qstate = 0x100000 + 4 * 64 + 2 * 64;    // type 1, queue 2
    // The field counts units of 32 bytes: 0x100180 / 32 = 0x800c.
    const uint64_t entry = 1 | (qstate / 32) << 1;
    // Both LIFs map the same address, so the address line appears twice, the lower LIF first.
    const std::string both =
        "qstateaddr_or_qid                       : 0x800c (qstateaddr 0x100180 lif 5 qtype 1 qid 2)\n"
        "qstateaddr_or_qid                       : 0x800c (qstateaddr 0x100180 lif 9 qtype 1 qid 2)\n";
    EXPECT_EQ(run("hostbusctl dberr -q -e " + std::to_string(entry)).out,
              dberr_lines(1, both.c_str(), 0, 0, 0));

    // Past the last region of LIF 12 (0x200000 + 256 + 512 + 64), where the
    // codes after the end of its list would have put type 4.
    const uint64_t unmapped = 1 | ((0x200000ull + 0x340) / 32) << 1;
    // No queue holds 0x200340, so -q falls back to the plain line with the raw field 0x1001a.
    EXPECT_EQ(run("hostbusctl dberr -q -e " + std::to_string(unmapped)).out,
              dberr_lines(1, addr_line((0x200000 + 0x340) / 32).c_str(), 0, 0, 0));
    // 0x300 = 256 + 512 is where type 2 begins. It is the last mapped queue, so this checks the
    // near side of the limit tested above.
    const uint64_t last = 1 | ((0x200000ull + 0x300) / 32) << 1;    // type 2's one queue
    EXPECT_NE(run("hostbusctl dberr -q -e " + std::to_string(last)).out.find("lif 12 qtype 2 qid 0"),
              std::string::npos);
}

TEST_F(Decoders, AHostDoorbellPastTheTransmitQueuesShowsAsQidOverflow)
{
    // LIF 66: four receive and four transmit queues of 64 bytes.
    const uint64_t base = 0xc0100000;
    const uint8_t entries[8] = {2, 2}, size[8] = {1, 1};
    uint32_t w[8];
    ASSERT_TRUE(sdk::asic::lif_qstate_map_encode(base, entries, size, w));
    write_words(sdk::asic::lif_qstate_map_addr(66), std::vector<uint32_t>(w, w + 8));
    // The queue number sits from bit 24 up. Type 1 has queues 0 to 3, so queue 9 is refused and
    // the call returns false.
    EXPECT_FALSE(doorbell::db_host_write(66, 1, doorbell::DB_HOST_UPD_SET_PINDEX, 9ull << 24 | 5));
    // Filled with 0xFF first, so that a read which delivers nothing cannot pass for zeros. 512
    // bytes are two types of four 64-byte queues.
    std::vector<uint8_t> states(512, 0xFF);
    ASSERT_EQ(sdk::lib::pal_mem_rd(base, states.data(), states.size(), 0), sdk::lib::PAL_RET_OK);
    EXPECT_EQ(states, std::vector<uint8_t>(512, 0)) << "no queue state written";

    const std::string out = run("hostbusctl dberr").out;
    EXPECT_NE(out.find("\nentry 0 ("), std::string::npos) << out;
    // For this error the shared field holds the queue number, not a state address.
    EXPECT_NE(out.find(addr_line(9)), std::string::npos) << out;
    // The LIF stands above three type bits: 66 << 3 | 1 = 0x211.
    EXPECT_NE(out.find("pid_or_lif_type                         : 0x211\n"), std::string::npos)
        << "LIF 66, type 1: " << out;
    EXPECT_NE(out.find("qid_ovflow                              : 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pid_or_wqe_addr_chk_fail                : 0\n"), std::string::npos) << out;
}

TEST_F(Decoders, HeaderTablesReadTableFirstWithMessagesMarked)
{
    std::vector<uint32_t> rd(3, 0);
    set_word_bits(rd.data(), 0, 2, 3);    // not part of the address
    // The address field starts at bit 2 and leaves out the two low address bits, so the printed
    // address is the value times 4: 0x123456789ab becomes 0x48d159e26ac.
    set_word_bits(rd.data(), 2, 50, 0x123456789abull);
    set_word_bits(rd.data(), 52, 11, 0x7ff);
    // The size counts 4-byte units, so 16 prints as 64.
    set_word_bits(rd.data(), 73, 7, 16);
    write_words(RDHDR + 16 * 1, rd);
    std::vector<uint32_t> wr(3, 0);
    set_word_bits(wr.data(), 52, 11, 7);
    set_word_bits(wr.data(), 64, 1, 1);
    // Entry 511 is the last of the write table, which checks that the listing reaches the end.
    write_words(WRHDR + 16 * 511, wr);

    const std::vector<std::string> lines = lines_of(run("hostbusctl itr_rwhdr -w -r").out);
    // Two headings, 128 read entries and 512 write entries.
    ASSERT_EQ(lines.size(), 2u + 128 + 512);
    // The read table comes first although -w was given before -r.
    EXPECT_EQ(lines[0], "==== itr_rdhdr ====");
    EXPECT_EQ(lines[2], "1: lif=2047 addr=0x0048d159e26ac size=64");
    EXPECT_EQ(lines[129], "==== itr_wrhdr ====");
    EXPECT_EQ(lines[130], "0: lif=0    addr=0x0000000000000 size=0 ");
    EXPECT_EQ(lines.back(), "511: lif=7    addr=0x0000000000000 size=0 pcie_msg");

    const std::vector<std::string> raw = lines_of(run("hostbusctl itr_rwhdr -r -R").out);
    ASSERT_EQ(raw.size(), 1u + 128);
    char expect[64];
    // Raw rows print the highest word first, so the three words read as one 96-bit number.
    snprintf(expect, sizeof(expect), "1: 0x%08x%08x%08x", rd[2], rd[1], rd[0]);
    EXPECT_EQ(raw[2], expect);
}

}    // namespace
