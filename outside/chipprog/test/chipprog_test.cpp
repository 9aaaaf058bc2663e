/*
 * Tests the programming of SRAM, TCAM and HBM table entries, action program counters, write
 * counters and raw card memory on the simulated chip. Entries are written through the asicpd calls
 * and checked by reading them back, by looking at card memory directly, or through the records in
 * chipsim::calls(). What is written outlives the writing process, which some tests show with a
 * child process. Failures are armed per kind of call with chipsim::fail_next and are used up by
 * the next calls of that kind. HBM tables can be written only once their table properties carry a
 * base address, which the fixture supplies for flow_info.
 */
#include <gtest/gtest.h>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "chipsim/chipsim.hpp"
#include "chipprog/fresh_chip.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/asic/pd/table_write_count.hpp"
#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/test/support.hpp"
#include "vamir/p4pd.hpp"

using sdk::test::in_child;

using namespace sdk::asic::pd;
using bytes = std::vector<uint8_t>;

namespace {

// 1 MiB into card memory, clear of the address 0x2000 above the base that the raw memory test
// writes.
constexpr uint64_t FLOW_INFO_BASE = cardsim::HBM_BASE_ADDR + 0x100000;

// A cleared card, a fresh log and the bundled table map with an HBM base
// for flow_info.
class ChipProgTest : public ::testing::Test {
protected:
    // The properties pointer leads into the table map itself, so assigning the base through it
    // changes what later HBM calls use. This has to follow fresh_chip, and without it writes to
    // flow_info would be refused like those to the flow_rewrite table below.
    void SetUp() override
    {
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        chipsim::log_start();
        p4pd_table_properties_t *p = nullptr;
        ASSERT_EQ(p4pd_table_properties_get(P4TBL_ID_FLOW_INFO, &p), P4PD_SUCCESS);
        p->hbm_table_address = FLOW_INFO_BASE;
    }
    void TearDown() override
    {
        chipsim::reset();
        p4pd_cleanup();
    }

    // Reads into a buffer of 1024 bytes and cuts it to the reported width, rounded up to whole
    // bytes: 32 bits give 4 bytes, 16 give 2. The return code is dropped, so an entry that was
    // never written shows as an empty vector with *bits at 0.
    static bytes sram_read(uint32_t table, uint32_t index, uint16_t *bits)
    {
        bytes buf(1024, 0);
        asicpd_table_entry_read(table, index, buf.data(), bits, false);
        buf.resize((*bits + 7) / 8);
        return buf;
    }
};

TEST_F(ChipProgTest, SramEntriesReadBackByTableAndIndex)
{
    // Both entries use index 5 but different tables and widths, so a store keyed by index alone
    // would return the wrong one.
    bytes a = {0x11, 0x22, 0x33, 0x44}, b = {0xAA, 0xBB};
    EXPECT_EQ(asicpd_table_entry_write(16, 5, a.data(), 32, nullptr, true), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_table_entry_write(17, 5, b.data(), 16, nullptr, false), sdk::SDK_RET_OK);

    // Starting from 0xFFFF shows that the read sets the width itself.
    uint16_t bits = 0xFFFF;
    EXPECT_EQ(sram_read(16, 5, &bits), a);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(sram_read(17, 5, &bits), b);
    EXPECT_EQ(bits, 16);
    // Nothing was written at another index.
    EXPECT_TRUE(sram_read(16, 6, &bits).empty());
    EXPECT_EQ(bits, 0);

    auto log = chipsim::calls();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].call, chipsim::call_e::TABLE_WRITE);
    EXPECT_EQ(log[0].table_id, 16u);
    EXPECT_EQ(log[0].index, 5u);
    // The logged length of a table write is in bits, not bytes, and flag carries the call's last
    // argument.
    EXPECT_EQ(log[0].length, 32u);
    EXPECT_EQ(log[0].data, a);
    EXPECT_FALSE(log[0].has_mask);
    EXPECT_TRUE(log[0].flag);
}

TEST_F(ChipProgTest, MaskImageChangesOnlyTheSelectedBits)
{
    // A set mask bit takes the new value and a clear one keeps the old. Byte 0 keeps its low half,
    // 0xFF to 0x0F; byte 1 takes only the low half of 0xFF, giving 0x0F; byte 2 stays 0x0F; byte 3
    // is replaced by 0x00.
    bytes old_entry = {0xFF, 0x00, 0x0F, 0xF0}, update = {0x00, 0xFF, 0x00, 0x00},
          mask = {0xF0, 0x0F, 0x00, 0xFF};
    asicpd_table_entry_write(20, 1, old_entry.data(), 32, nullptr, false);
    asicpd_table_entry_write(20, 1, update.data(), 32, mask.data(), false);
    uint16_t bits = 0;
    EXPECT_EQ(sram_read(20, 1, &bits), (bytes{0x0F, 0x0F, 0x0F, 0x00}));
    EXPECT_EQ(chipsim::calls()[1].mask, mask);

    // An entry without data: written and logged with its empty mask, and
    // read back as nothing.
    EXPECT_EQ(asicpd_table_entry_write(41, 0, nullptr, 0, nullptr, false), sdk::SDK_RET_OK);
    EXPECT_TRUE(sram_read(41, 0, &bits).empty());
    EXPECT_EQ(bits, 0);
}

TEST_F(ChipProgTest, TcamRowsKeepBothImagesAndTheirWidth)
{
    bytes x = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, y = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_EQ(asicpd_tcam_table_entry_write(10, 3, x.data(), y.data(), 48, false),
              sdk::SDK_RET_OK);
    bytes rx(1024, 0), ry(1024, 0);
    uint16_t bits = 0;
    EXPECT_EQ(asicpd_tcam_table_entry_read(10, 3, rx.data(), ry.data(), &bits, nullptr, false),
              sdk::SDK_RET_OK);
    EXPECT_EQ(bits, 48);
    EXPECT_EQ(bytes(rx.begin(), rx.begin() + 6), x);
    EXPECT_EQ(bytes(ry.begin(), ry.begin() + 6), y);
    // 48 bits fill 6 bytes; the byte after them is still zero, so the read does not write beyond
    // the entry's width.
    EXPECT_EQ(rx[6], 0);
    // The TCAM and the SRAM are separate memories.
    EXPECT_TRUE(sram_read(10, 3, &bits).empty());
    EXPECT_EQ(asicpd_tcam_table_entry_read(10, 4, rx.data(), ry.data(), &bits, nullptr, false),
              sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(bits, 0);
}

TEST_F(ChipProgTest, HbmEntriesLiveInCardMemoryAtTheTablesBase)
{
    // 42 bytes are the 336 bits passed to the write. Counting up from 1 makes each byte different,
    // so a shifted or swapped byte is noticed.
    bytes entry(42, 0);
    for (size_t i = 0; i < entry.size(); i++) {
        entry[i] = static_cast<uint8_t>(i + 1);
    }
    ASSERT_EQ(asicpd_hbm_table_entry_write(P4TBL_ID_FLOW_INFO, 3, entry.data(), 0, 336),
              sdk::SDK_RET_OK);
    // flow_info entries are 64 bytes apart.
    bytes mem(42, 0);
    // Reads card memory without going through the table calls, which proves the location: index 3
    // lies 3 x 64 = 192 bytes above the base.
    ASSERT_EQ(sdk::lib::pal_mem_rd(FLOW_INFO_BASE + 3 * 64, mem.data(), mem.size(), 0),
              sdk::lib::PAL_RET_OK);
    EXPECT_EQ(mem, entry);
    EXPECT_EQ(chipsim::calls()[0].addr, FLOW_INFO_BASE + 3 * 64);

    bytes buf(1024, 0);
    uint16_t bits = 0;
    EXPECT_EQ(asicpd_hbm_table_entry_read(P4TBL_ID_FLOW_INFO, 3, buf.data(), &bits),
              sdk::SDK_RET_OK);
    // The read reports the whole 64-byte slot, 512 bits, and not the 336 bits written, so only the
    // first 42 bytes are compared.
    EXPECT_EQ(bits, 512);
    EXPECT_EQ(bytes(buf.begin(), buf.begin() + 42), entry);
}

TEST_F(ChipProgTest, HbmWritesWithoutAPlaceAreRefused)
{
    // 128 bytes cover the widest case, 528 bits or 66 bytes, so the refusals do not come from a
    // short source buffer.
    bytes entry(128, 0xAB);
    const struct {
        const char *what;
        uint32_t table, index;
        uint16_t bits;
    } cases[] = {
        {"table without an HBM base yet", P4TBL_ID_FLOW_REWRITE, 0, 224},
        {"SRAM table", P4TBL_ID_L2SEG, 0, 32},
        {"index past the table", P4TBL_ID_FLOW_INFO, 2097152, 336},
        {"entry wider than the table's", P4TBL_ID_FLOW_INFO, 0, 528},
        {"id without a table", 49, 0, 336},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(asicpd_hbm_table_entry_write(c.table, c.index, entry.data(), 0, c.bits),
                  sdk::SDK_RET_INVALID_ARG)
            << c.what;
    }
    // The buffer starts at 0xFF and must come back zero, which shows both that the read took place
    // and that none of the refused writes reached the start of flow_info.
    bytes mem(64, 0xFF);
    sdk::lib::pal_mem_rd(FLOW_INFO_BASE, mem.data(), mem.size(), 0);
    EXPECT_EQ(mem, bytes(64, 0));
    uint16_t bits = 0xFFFF;
    EXPECT_EQ(asicpd_hbm_table_entry_read(P4TBL_ID_FLOW_REWRITE, 0, entry.data(), &bits),
              sdk::SDK_RET_INVALID_ARG);
    // A refused read still clears the width, so a caller that ignores the return code sees an
    // empty entry.
    EXPECT_EQ(bits, 0);
}

TEST_F(ChipProgTest, AnotherProcessReadsBackWhatWasProgrammed)
{
    // The child's result is that of its last write; the two writes before it are checked only by
    // what this process reads back. Since the child has its own memory, the entries can appear
    // here only through storage that both processes share.
    ASSERT_EQ(in_child([] {
                  bytes e = {0xDE, 0xAD}, x = {0x0F, 0xF0}, y = {0xF0, 0x00}, h(26, 0x5C);
                  asicpd_table_entry_write(37, 9, e.data(), 16, nullptr, false);
                  asicpd_tcam_table_entry_write(12, 2, x.data(), y.data(), 16, false);
                  return asicpd_hbm_table_entry_write(P4TBL_ID_FLOW_INFO, 1, h.data(), 0, 208);
              }),
              0);
    uint16_t bits = 0;
    EXPECT_EQ(sram_read(37, 9, &bits), (bytes{0xDE, 0xAD}));
    bytes rx(1024, 0), ry(1024, 0);
    asicpd_tcam_table_entry_read(12, 2, rx.data(), ry.data(), &bits, nullptr, false);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(rx[0], 0x0F);
    EXPECT_EQ(ry[0], 0xF0);
    bytes h(1024, 0);
    asicpd_hbm_table_entry_read(P4TBL_ID_FLOW_INFO, 1, h.data(), &bits);
    EXPECT_EQ(bytes(h.begin(), h.begin() + 26), bytes(26, 0x5C));
}

TEST_F(ChipProgTest, ActionProgramCountersAreDistinctInvertibleAndNever0xFF)
{
    for (uint32_t table = 1; table < P4TBL_ID_TBLMAX; table++) {
        // A fresh set per table: program counters have to differ among the actions of one table,
        // but may repeat in another.
        std::set<uint8_t> seen;
        for (uint32_t a = 0; a < p4pd_get_max_action_id(table); a++) {
            uint8_t pc = asicpd_get_action_pc(table, static_cast<uint8_t>(a));
            EXPECT_NE(pc, 0xFF) << table;
            // insert reports false for a value already present, which here means two actions with
            // the same program counter.
            EXPECT_TRUE(seen.insert(pc).second) << table;
            EXPECT_EQ(asicpd_get_action_id(table, pc), a) << table;
            EXPECT_EQ(asicpd_get_action_pc(table, static_cast<uint8_t>(a)), pc);
        }
    }
    // Forces the value that the loop above showed is not assigned by default. The reverse lookup
    // must follow the override, action 0 of the same table must not change, and reset must remove
    // it.
    chipsim::action_pc_set(37, 1, 0xFF);
    EXPECT_EQ(asicpd_get_action_pc(37, 1), 0xFF);
    EXPECT_EQ(asicpd_get_action_id(37, 0xFF), 1);
    EXPECT_NE(asicpd_get_action_pc(37, 0), 0xFF);
    chipsim::reset();
    EXPECT_NE(asicpd_get_action_pc(37, 1), 0xFF);
}

TEST_F(ChipProgTest, InjectedFailuresStoreNothingAndAreLogged)
{
    bytes e = {0x12, 0x34};
    // Without further arguments one call fails, with the hardware programming error.
    chipsim::fail_next(chipsim::call_e::TABLE_WRITE);
    EXPECT_EQ(asicpd_table_entry_write(24, 0, e.data(), 16, nullptr, false),
              sdk::SDK_RET_HW_PROGRAM_ERR);
    uint16_t bits = 0;
    // The armed failure concerned writes alone, so this read works and finds nothing stored.
    EXPECT_TRUE(sram_read(24, 0, &bits).empty());
    // Only the next call failed.
    EXPECT_EQ(asicpd_table_entry_write(24, 0, e.data(), 16, nullptr, false), sdk::SDK_RET_OK);

    // Two reads are to fail. Each must set the width to 0 and leave the buffer zero, and the third
    // read then returns the entry written before.
    chipsim::fail_next(chipsim::call_e::TABLE_READ, 2);
    for (int i = 0; i < 2; i++) {
        bits = 0xFFFF;
        bytes buf(1024, 0);
        EXPECT_EQ(asicpd_table_entry_read(24, 0, buf.data(), &bits, false),
                  sdk::SDK_RET_HW_READ_ERR);
        EXPECT_EQ(bits, 0);
        EXPECT_EQ(buf[0], 0);
    }
    EXPECT_EQ(sram_read(24, 0, &bits), e);

    chipsim::fail_next(chipsim::call_e::HBM_WRITE);
    bytes h(42, 0x77);
    EXPECT_EQ(asicpd_hbm_table_entry_write(P4TBL_ID_FLOW_INFO, 0, h.data(), 0, 336),
              sdk::SDK_RET_HW_PROGRAM_ERR);
    // 0xFF is not the expected value, so a 0 proves that memory was read and that the failed write
    // stored nothing.
    uint8_t first = 0xFF;
    sdk::lib::pal_mem_rd(FLOW_INFO_BASE, &first, 1, 0);
    EXPECT_EQ(first, 0);

    auto log = chipsim::calls();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().ret, sdk::SDK_RET_HW_PROGRAM_ERR);
    // The HBM write is the last record although card memory was read after it: pal_mem_rd is not a
    // chip call and leaves no record.
    EXPECT_EQ(log.back().call, chipsim::call_e::HBM_WRITE);
    EXPECT_EQ(log.back().ret, sdk::SDK_RET_HW_PROGRAM_ERR);
}

// Each entry write that reaches the chip advances its own table's counter,
// seen by another process; refused and failed writes leave it.
TEST_F(ChipProgTest, EntryWritesAdvanceTheirTablesWriteCounter)
{
    bytes e = {0x12, 0x34}, x = {0x0F, 0xF0}, y = {0xF0, 0x00}, h(42, 0x77);
    // One way of writing an entry. write is a std::function because the lambdas capture the images
    // by reference, and call names the kind of call to make fail for it.
    const struct {
        const char *what;
        uint32_t table;
        std::function<sdk::sdk_ret_t()> write;
        chipsim::call_e call;
    } cases[] = {
        {"SRAM", P4TBL_ID_L2SEG,
         [&] { return asicpd_table_entry_write(P4TBL_ID_L2SEG, 4, e.data(), 16, nullptr, false); },
         chipsim::call_e::TABLE_WRITE},
        {"TCAM", P4TBL_ID_REGISTERED_MAC_OTCAM,
         [&] {
             return asicpd_tcam_table_entry_write(P4TBL_ID_REGISTERED_MAC_OTCAM, 2, x.data(),
                                                  y.data(), 16, false);
         },
         chipsim::call_e::TCAM_WRITE},
        {"HBM", P4TBL_ID_FLOW_INFO,
         [&] { return asicpd_hbm_table_entry_write(P4TBL_ID_FLOW_INFO, 0, h.data(), 0, 336); },
         chipsim::call_e::HBM_WRITE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = asicpd_table_write_count(c.table);
        // None of the cases writes this table, so its counter shows whether a write advances more
        // than its own.
        const uint64_t others = asicpd_table_write_count(P4TBL_ID_LIF_MAPPING);
        // The failure is used up by the first write, so the child's write and the one after it go
        // through. The failed write adds nothing and the other two add one each, hence before + 2.
        chipsim::fail_next(c.call);
        EXPECT_NE(c.write(), sdk::SDK_RET_OK);
        EXPECT_EQ(asicpd_table_write_count(c.table), before);
        ASSERT_EQ(in_child([&] { return c.write() == sdk::SDK_RET_OK ? 0 : 1; }), 0);
        EXPECT_EQ(c.write(), sdk::SDK_RET_OK);
        EXPECT_EQ(asicpd_table_write_count(c.table), before + 2);
        EXPECT_EQ(asicpd_table_write_count(P4TBL_ID_LIF_MAPPING), others);
    }
    EXPECT_EQ(asicpd_table_entry_write(P4TBL_ID_L2SEG, 4, nullptr, 16, nullptr, false),
              sdk::SDK_RET_INVALID_ARG);
    // The two successful writes of the SRAM case are still the only ones counted: the refused call
    // with a width but no data added nothing.
    EXPECT_EQ(asicpd_table_write_count(P4TBL_ID_L2SEG), 2u);
    // The first number past the counters reads as 0.
    EXPECT_EQ(asicpd_table_write_count(ASICPD_TABLE_WRITE_COUNTERS), 0u);
}

// Without a log the calls skip their records: an armed failure must still
// be served, and the calls after it must still write and read.
TEST_F(ChipProgTest, FailuresAreServedWithNoLogKept)
{
    // reset ends the log that SetUp started; nothing starts another, so the list of calls must
    // still be empty at the end.
    chipsim::reset();
    chipsim::fail_next(chipsim::call_e::HBM_WRITE);
    bytes h(42, 0x77);
    EXPECT_EQ(asicpd_hbm_table_entry_write(P4TBL_ID_FLOW_INFO, 1, h.data(), 0, 336),
              sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(asicpd_hbm_table_entry_write(P4TBL_ID_FLOW_INFO, 1, h.data(), 0, 336),
              sdk::SDK_RET_OK);
    bytes back(64, 0);
    uint16_t bits = 0;
    EXPECT_EQ(asicpd_hbm_table_entry_read(P4TBL_ID_FLOW_INFO, 1, back.data(), &bits),
              sdk::SDK_RET_OK);
    EXPECT_EQ(bits, 8 * 64);
    EXPECT_EQ(bytes(back.begin(), back.begin() + 42), h);
    EXPECT_TRUE(chipsim::calls().empty());
}

TEST_F(ChipProgTest, OversizedImagesAreRefused)
{
    // 66 bytes are exactly 528 bits, so the source covers the width given and it is the width
    // itself that is refused.
    bytes big(66, 1);
    EXPECT_EQ(asicpd_table_entry_write(25, 0, big.data(), 528, nullptr, false),
              sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(asicpd_tcam_table_entry_write(8, 0, big.data(), big.data(), 528, false),
              sdk::SDK_RET_INVALID_ARG);
    // Missing data is refused when the width is 16 bits, whereas the masked-write test has a null
    // pointer accepted with a width of 0.
    EXPECT_EQ(asicpd_table_entry_write(25, 0, nullptr, 16, nullptr, false),
              sdk::SDK_RET_INVALID_ARG);
}

TEST_F(ChipProgTest, MemoryWritesReachCardMemoryInsideTheBoardOnly)
{
    bytes data = {1, 2, 3, 4, 5};
    uint64_t addr = cardsim::HBM_BASE_ADDR + 0x2000;
    EXPECT_EQ(sdk::asic::asic_mem_write(addr, data.data(), 5, sdk::asic::ASIC_WRITE_MODE_WRITE_THRU),
              sdk::SDK_RET_OK);
    bytes got(5, 0);
    sdk::lib::pal_mem_rd(addr, got.data(), got.size(), 0);
    EXPECT_EQ(got, data);
    auto log = chipsim::calls();
    // Only the write is recorded; reading the bytes back through pal_mem_rd adds nothing. The
    // logged mode 2 is the write-through mode passed above.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].call, chipsim::call_e::MEM_WRITE);
    EXPECT_EQ(log[0].addr, addr);
    EXPECT_EQ(log[0].data, data);
    EXPECT_EQ(log[0].mode, 2u);

    uint64_t end = cardsim::HBM_BASE_ADDR + sdk::lib::pal_mem_get_phys_totalsize();
    // Five bytes from end - 2 would run 3 bytes past card memory. The whole range has to fit, not
    // just its first address.
    EXPECT_EQ(sdk::asic::asic_mem_write(end - 2, data.data(), 5), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(sdk::asic::asic_mem_write(0x1000, data.data(), 5), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(sdk::asic::asic_mem_write(addr, data.data(), 5,
                                        static_cast<sdk::asic::asic_write_mode_e>(3)),
              sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(sdk::asic::asic_mem_write(addr, nullptr, 5), sdk::SDK_RET_INVALID_ARG);
}

}    // namespace
