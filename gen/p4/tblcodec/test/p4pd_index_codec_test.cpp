/*
 * Tests the writers and readers of the index tables against a simulated chip that logs what it is
 * handed. A table of function pointers gives every index codec one untyped signature, so that
 * tests can loop over table ids and use zeroed byte vectors as records. The fixture sets known
 * program counters first, which lets tests compare whole images byte by byte. Other tests write
 * random records and read them back, and cover empty entries, data masks and chip failures. Most
 * checks on writes follow one pattern: restart the log, write, then inspect the one logged call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "chipsim/chipsim.hpp"
#include "codec_test_chip.hpp"
#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/test/support.hpp"
#include "vamir/p4pd_codec.hpp"
#include "vamir/p4pd_debug.hpp"
#include "vamir/p4tbl_layout.hpp"

using sdk::test::unpacked;

namespace {

using bytes = std::vector<uint8_t>;
using chipsim::call_e;

// Every index table's writer and reader, by table id, on untyped records.
struct codec_s {
    // The id must match the two functions, because they cast the untyped record to this table's
    // own record type and cannot notice a mismatch.
    uint32_t id;
    p4pd_error_t (*write)(uint32_t, uint32_t, void *, void *, bool);
    p4pd_error_t (*read)(uint32_t, uint32_t, void *, bool);
};

// Builds one row of the array below. The lambdas capture nothing and so convert to plain function
// pointers; they restore the record type that the void pointers hide. For lif_mapping the row
// calls lif_mapping_entry_write and lif_mapping_entry_read.
#define P4TBL_TEST_CODEC(id, name)                                                        \
    {id,                                                                                  \
     [](uint32_t t, uint32_t i, void *d, void *m, bool f) {                               \
         return name##_entry_write(t, i, static_cast<name##_actiondata_t *>(d),           \
                                   static_cast<name##_actiondata_t *>(m), f);             \
     },                                                                                   \
     [](uint32_t t, uint32_t i, void *d, bool f) {                                        \
         return name##_entry_read(t, i, static_cast<name##_actiondata_t *>(d), f);        \
     }},
// Filled from the table descriptions, so an index table added there is covered here without an
// edit. P4TBL_BY_KIND expands to a row for index tables and to P4TBL_NO_CODEC for the other kinds.
const codec_s codecs[] = {
#define P4TBL_KIND(table, kind, ...)                                                      \
    P4TBL_BY_KIND(kind, P4TBL_TEST_CODEC, P4TBL_NO_CODEC, P4TBL_NO_CODEC,                 \
                  P4TBL_NO_CODEC)(::p4tbl::table_id::table, table)
#include "vamir/p4tbl_desc.def"
};

// Throws for an id that is not an index table, which ends the calling test with a failure instead
// of calling through a wrong pointer.
const codec_s &
codec (uint32_t id)
{
    for (const codec_s &c : codecs) {
        if (c.id == id) {
            return c;
        }
    }
    throw std::out_of_range("no index codec for table " + std::to_string(id));
}

// A zeroed record of the table's software size. Byte 0 is the action id, so a fresh record selects
// action 0 until a test changes it.
bytes
record_of (uint32_t id)
{
    return bytes(p4tbl::tables[id].swdata_size, 0);
}

// Decides which chip call a write must use, and whether its image is reversed.
bool
is_hbm (uint32_t id)
{
    return p4tbl::tables[id].memory == p4tbl::memory_e::HBM;
}

// Program counters the tests choose, so that images are known in advance.
constexpr uint8_t OUTPUT_MAPPING_PC = 0x21, OUTPUT_MAPPING_DROP_PC = 0x5A;
// None of these is 0xFF, the value that another test sets to mark an action as having no program
// counter.
constexpr uint8_t P4PLUS_APP_NOP_PC = 0x3C, CONNTRACK_SLOPPY_PC = 0x77;

// The codec tests' chip, with chosen program counters.
class IndexCodecTest : public codec_test::chip_test {
protected:
    void SetUp() override
    {
        // The base class goes first, so that the counters chosen here are the last ones set before
        // the test body runs.
        codec_test::chip_test::SetUp();
        chipsim::action_pc_set(P4TBL_ID_OUTPUT_MAPPING, OUTPUT_MAPPING_OUTPUT_MAPPING_A_ID,
                               OUTPUT_MAPPING_PC);
        chipsim::action_pc_set(P4TBL_ID_OUTPUT_MAPPING, OUTPUT_MAPPING_OUTPUT_MAPPING_DROP_A_ID,
                               OUTPUT_MAPPING_DROP_PC);
        chipsim::action_pc_set(P4TBL_ID_P4PLUS_APP, P4PLUS_APP_NOP_A_ID, P4PLUS_APP_NOP_PC);
        chipsim::action_pc_set(P4TBL_ID_CONNTRACK_INGRESS,
                               CONNTRACK_INGRESS_CONNTRACK_INGRESS_SLOPPY_ID, CONNTRACK_SLOPPY_PC);
    }
};

// The image handed to the chip for one record: SRAM images reversed over
// their length, HBM images as laid out.
struct golden_s {
    // Printed as trace when a case fails. The fill function starts from a zeroed record, so it
    // names only what the case is about; bits and image are the expected length and content.
    const char *what;
    uint32_t id;
    std::function<void(uint8_t *)> fill;
    uint32_t bits;
    bytes image;
};

// Views a byte record as the table's struct. The caller picks the type, and it must be the one
// that belongs to the table id of the case.
template <typename Record>
Record *
as (uint8_t *record)
{
    return reinterpret_cast<Record *>(record);
}

// Gives n zero bytes except at the listed positions, so an expected image states only its non-zero
// bytes and still checks all the others.
bytes
with (size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set)
{
    bytes b(n, 0);
    for (auto [at, v] : set) {
        b[at] = v;
    }
    return b;
}

TEST_F(IndexCodecTest, WritersHandTheChipTheExactImages)
{
    // Example for the reversal: src_lport has 11 bits at the start of the 64-bit entry, so 0x7FF
    // is laid out as FF E0 and lands in bytes 7 and 6. 0xFFFF is cut to the same 11 bits and gives
    // the same image. Entry bit 48 is the top bit of byte 6, which becomes byte 1 with 0x80.
    std::vector<golden_s> cases = {
        {"lif_mapping src_lport 0x7FF: FF E0 00.. reversed", P4TBL_ID_LIF_MAPPING,
         [](uint8_t *r) { as<lif_mapping_actiondata_t>(r)->action_params.lif_mapping.src_lport = 0x7FF; },
         64, with(8, {{6, 0xE0}, {7, 0xFF}})},
        {"lif_mapping src_lport above its 11 bits", P4TBL_ID_LIF_MAPPING,
         [](uint8_t *r) { as<lif_mapping_actiondata_t>(r)->action_params.lif_mapping.src_lport = 0xFFFF; },
         64, with(8, {{6, 0xE0}, {7, 0xFF}})},
        {"lif_mapping skip_ukuc_repl: entry bit 48", P4TBL_ID_LIF_MAPPING,
         [](uint8_t *r) { as<lif_mapping_actiondata_t>(r)->action_params.lif_mapping.skip_ukuc_repl = 1; },
         64, with(8, {{1, 0x80}})},
        {"lif_mapping unknown action: 64 zero bits", P4TBL_ID_LIF_MAPPING,
         [](uint8_t *r) {
             // An action id the table does not have. The port set next must not reach the image,
             // yet an entry of full length is still written.
             r[0] = 5;
             as<lif_mapping_actiondata_t>(r)->action_params.lif_mapping.src_lport = 0x7FF;
         },
         64, bytes(8, 0)},
        {"flow_info mirror_egress: byte 40, not reversed", P4TBL_ID_FLOW_INFO,
         [](uint8_t *r) { as<flow_info_actiondata_t>(r)->action_params.flow_info_a.mirror_egress = 0xFF; },
         336, with(42, {{40, 0xFF}})},
        {"lif_tx_stats ucast_bytes 1", P4TBL_ID_LIF_TX_STATS,
         [](uint8_t *r) { as<lif_tx_stats_actiondata_t>(r)->action_params.lif_tx_stats.ucast_bytes[0] = 1; },
         512, with(64, {{7, 0x01}})},
        {"p4i_stats counter 2^64-1 fills its 8 bytes", P4TBL_ID_P4I_STATS,
         [](uint8_t *r) {
             // The counter comes first in the 48-byte layout, so after the reversal it occupies
             // the last eight bytes, 40 to 47.
             memset(as<p4i_stats_actiondata_t>(r)->action_params.p4i_stats.rx_from_host, 0xFF, 8);
         },
         384, with(48, {{40, 0xFF}, {41, 0xFF}, {42, 0xFF}, {43, 0xFF}, {44, 0xFF}, {45, 0xFF},
                        {46, 0xFF}, {47, 0xFF}})},
        {"output_mapping drop: its pc and 88 zero bits", P4TBL_ID_OUTPUT_MAPPING,
         [](uint8_t *r) { r[0] = OUTPUT_MAPPING_OUTPUT_MAPPING_DROP_A_ID; }, 96,
         with(12, {{11, OUTPUT_MAPPING_DROP_PC}})},
        {"output_mapping dst_tag after the pc", P4TBL_ID_OUTPUT_MAPPING,
         [](uint8_t *r) { as<output_mapping_actiondata_t>(r)->action_params.output_mapping_a.dst_tag = 0x1234; },
         96, with(12, {{11, OUTPUT_MAPPING_PC}, {9, 0x12}, {8, 0x34}})},
        {"p4plus_app: only its pc", P4TBL_ID_P4PLUS_APP,
         [](uint8_t *r) {
             r[0] = P4PLUS_APP_NOP_A_ID;
             // Lies behind the action id of an action without fields; it must not show up in the
             // image.
             r[1] = 0xEE;
         },
         16, with(2, {{1, P4PLUS_APP_NOP_PC}})},
        {"conntrack sloppy: pc, eleven fields, no ct_log", P4TBL_ID_CONNTRACK_INGRESS,
         [](uint8_t *r) {
             auto *d = as<conntrack_ingress_actiondata_t>(r);
             d->action_id = CONNTRACK_INGRESS_CONNTRACK_INGRESS_SLOPPY_ID;
             // A number in the host's byte order that must appear most significant byte first,
             // directly after the program counter in image bytes 1 to 4. This image is not
             // reversed.
             d->action_params.conntrack_ingress_sloppy.src_seqlo = 0x01020304;
             d->action_params.conntrack_ingress_sloppy.sw_state = 0xAB;
             r[26] = 0xCD;    // where the full action keeps ct_log
         },
         208, with(26, {{0, CONNTRACK_SLOPPY_PC}, {1, 0x01}, {2, 0x02}, {3, 0x03}, {4, 0x04},
                        {23, 0xAB}})},
    };
    // Relies on these tables having consecutive ids. Byte 1 of the record is set to show that
    // record content is ignored when the entry has no bits.
    for (uint32_t id = P4TBL_ID_VALIDATE_PACKET; id <= P4TBL_ID_P4PLUS_APP_RSS_2; id++) {
        cases.push_back({"no action data: an empty entry", id, [](uint8_t *r) { r[1] = 0x55; }, 0, {}});
    }

    for (const golden_s &g : cases) {
        SCOPED_TRACE(g.what);
        // Restarted for each case, so that the count of one below refers to this write alone.
        chipsim::log_start();
        bytes record = record_of(g.id);
        g.fill(record.data());
        // The last argument is true so that the check on the logged flag below can tell it from a
        // default.
        ASSERT_EQ(codec(g.id).write(g.id, 3, record.data(), nullptr, true), P4PD_SUCCESS);
        auto log = writes();
        // Must stop the test on failure, since the following checks read log[0].
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].call, is_hbm(g.id) ? call_e::HBM_WRITE : call_e::TABLE_WRITE);
        EXPECT_EQ(log[0].table_id, g.id);
        EXPECT_EQ(log[0].index, 3u);
        EXPECT_EQ(log[0].length, g.bits);
        EXPECT_EQ(log[0].data, g.image);
        EXPECT_FALSE(log[0].has_mask);
        // The flag is compared for table writes only; for HBM writes this test makes no statement
        // about it.
        if (!is_hbm(g.id)) {
            EXPECT_TRUE(log[0].flag);
        }
    }
}

// Random records with garbage everywhere: what comes back is the action's
// fields cut to their chip widths, and nothing else.
TEST_F(IndexCodecTest, EveryIndexTableReadsBackWhatWasWritten)
{
    // A fixed seed makes the same records and indices come up in every run, so a failure can be
    // repeated.
    std::mt19937 rng(20240611);
    for (const codec_s &c : codecs) {
        const p4tbl::table_s &t = p4tbl::tables[c.id];
        const p4tbl::layout_s &l = p4tbl::layouts[c.id];
        for (uint8_t action = 0; action < t.num_actions; action++) {
            for (int round = 0; round < 4; round++) {
                SCOPED_TRACE(std::string(t.name) + " action " + std::to_string(action) +
                             " round " + std::to_string(round));
                bytes written = record_of(c.id);
                for (uint8_t &b : written) {
                    b = static_cast<uint8_t>(rng());
                }
                // The random bytes would mostly name an action the table does not have, so the id
                // is set after the fill.
                written[0] = action;
                bytes expected = record_of(c.id);
                // Without a program counter in the entry the action cannot be recovered from it,
                // and the reader reports action 0.
                expected[0] = t.action_pc ? action : 0;
                // Builds the expected record from the layout, bit by bit from the least
                // significant end. An 11-bit field holding 0xABAB keeps its low byte and three
                // bits of the next, so 0x3AB is expected. Bytes that belong to no field of the
                // action stay zero.
                for (const p4tbl::field_s &f : l.actions[action]) {
                    for (uint32_t bit = 0; bit < f.bits; bit++) {
                        uint8_t &e = expected[f.offset + bit / 8];
                        e = static_cast<uint8_t>(e | (written[f.offset + bit / 8] & (1u << bit % 8)));
                    }
                }
                uint32_t index = rng() % 64;
                ASSERT_EQ(c.write(c.id, index, written.data(), nullptr, false), P4PD_SUCCESS);
                // Pre-filled with a non-zero pattern, so bytes that the reader forgets to set or
                // clear differ from the expected record.
                bytes read(t.swdata_size, 0xA5);
                ASSERT_EQ(c.read(c.id, index, read.data(), false), P4PD_SUCCESS);
                EXPECT_EQ(read, expected);
            }
        }
    }
}

// Tables whose entries hold no bits take nothing from the records, which
// may be null, on every way an entry is written.
TEST_F(IndexCodecTest, EntriesWithoutBitsAreWrittenFromNullRecords)
{
    // Static, so that the lambda below can use it without a capture. Only the writer with a data
    // mask receives it; that path gets a real mask although the entry has no bits to select.
    static uint8_t mask[2] = {};
    struct {
        const char *path;
        std::function<p4pd_error_t(uint32_t)> write;
    } paths[] = {
        {"table writer",
         [](uint32_t id) { return codec(id).write(id, 5, nullptr, nullptr, false); }},
        {"writer by id",
         [](uint32_t id) { return p4pd_entry_write(id, 5, nullptr, nullptr, nullptr, false); }},
        {"writer with a data mask",
         [](uint32_t id) {
             return p4pd_entry_write_with_datamask(id, 5, nullptr, nullptr, nullptr, mask, false);
         }},
        {"install",
         [](uint32_t id) { return p4pd_entry_install(id, 5, nullptr, nullptr, nullptr); }},
        {"debug writer",
         [](uint32_t id) { return p4pd_entry_write(id, 5, nullptr, nullptr, nullptr); }},
    };
    for (uint32_t id = P4TBL_ID_VALIDATE_PACKET; id <= P4TBL_ID_P4PLUS_APP_RSS_2; id++) {
        // The precondition of this test: if a table in the range gained entry bits, the null
        // records below would no longer be valid input.
        ASSERT_EQ(p4tbl::layouts[id].entry.bits, 0u) << p4tbl::tables[id].name;
        for (const auto &p : paths) {
            SCOPED_TRACE(std::string(p4tbl::tables[id].name) + " through the " + p.path);
            chipsim::log_start();
            ASSERT_EQ(p.write(id), P4PD_SUCCESS);
            auto log = writes();
            ASSERT_EQ(log.size(), 1u);
            // An empty entry is not skipped: exactly one table write with length 0 must reach the
            // chip, at the requested index.
            EXPECT_EQ(log[0].call, call_e::TABLE_WRITE);
            EXPECT_EQ(log[0].index, 5u);
            EXPECT_EQ(log[0].length, 0u);
        }
    }
}

// The writer has to look up the program counter before it touches the chip. If none is set it
// fails and the log stays empty, so no entry is left with a counter that leads nowhere.
TEST_F(IndexCodecTest, ActionWithoutProgramCounterIsNotWritten)
{
    for (uint32_t id : {P4TBL_ID_CONNTRACK_INGRESS, P4TBL_ID_CONNTRACK_EGRESS,
                        P4TBL_ID_OUTPUT_MAPPING, P4TBL_ID_P4PLUS_APP}) {
        SCOPED_TRACE(p4tbl::tables[id].name);
        // The value 0xFF stands for an action without a program counter. It is set for action 1
        // only, the action that the record then names.
        chipsim::action_pc_set(id, 1, 0xFF);
        chipsim::log_start();
        bytes record = record_of(id);
        record[0] = 1;
        EXPECT_EQ(codec(id).write(id, 0, record.data(), nullptr, false), P4PD_FAIL);
        EXPECT_TRUE(writes().empty());
    }
}

TEST_F(IndexCodecTest, SramDataMaskTravelsAsAnImageOfTheEntrysLayout)
{
    const codec_s &c = codec(P4TBL_ID_OUTPUT_MAPPING);
    output_mapping_actiondata_t data = {}, mask = {};
    data.action_params.output_mapping_a.dst_tag = 0x1234;
    data.action_params.output_mapping_a.dst_lif = 0x155;
    // Writes the complete entry first, so that the masked write has old field values to preserve.
    ASSERT_EQ(c.write(P4TBL_ID_OUTPUT_MAPPING, 7, &data, nullptr, false), P4PD_SUCCESS);

    // Only dst_tag changes; the rest of the entry keeps what it held.
    data.action_params.output_mapping_a.dst_tag = 0xBEEF;
    // A different value with no mask bits set: if the mask were ignored, the read below would give
    // 0 instead of 0x155.
    data.action_params.output_mapping_a.dst_lif = 0;
    mask.action_params.output_mapping_a.dst_tag = 0xFFFF;
    chipsim::log_start();
    ASSERT_EQ(c.write(P4TBL_ID_OUTPUT_MAPPING, 7, &data, &mask, false), P4PD_SUCCESS);
    auto log = writes();
    ASSERT_EQ(log.size(), 1u);
    ASSERT_TRUE(log[0].has_mask);
    // The mask record is packed by the same layout as the data, so its counter byte holds the
    // program counter 0x21 and not 0xFF. The selected dst_tag is in bytes 9 and 8, where the data
    // has it.
    EXPECT_EQ(log[0].mask, with(12, {{11, OUTPUT_MAPPING_PC}, {9, 0xFF}, {8, 0xFF}}));

    output_mapping_actiondata_t read = {};
    ASSERT_EQ(c.read(P4TBL_ID_OUTPUT_MAPPING, 7, &read, false), P4PD_SUCCESS);
    EXPECT_EQ(unpacked(read.action_params.output_mapping_a.dst_tag), 0xBEEF);
    EXPECT_EQ(unpacked(read.action_params.output_mapping_a.dst_lif), 0x155);

    // A mask of an action without fields selects no data bits.
    mask.action_id = OUTPUT_MAPPING_OUTPUT_MAPPING_DROP_A_ID;
    chipsim::log_start();
    ASSERT_EQ(c.write(P4TBL_ID_OUTPUT_MAPPING, 7, &data, &mask, false), P4PD_SUCCESS);
    log = writes();
    ASSERT_EQ(log.size(), 1u);
    // The counter in the mask image is that of the data's action, although the mask record now
    // names the drop action with its counter 0x5A. All field bits are zero, so the stored fields
    // stay as they are.
    EXPECT_EQ(log[0].mask, with(12, {{11, OUTPUT_MAPPING_PC}}));
}

// An HBM write replaces the whole entry. Here the data is all zero and the mask selects one
// counter, so a write that ignored the mask would clear the others too; the call must fail with
// nothing logged.
TEST_F(IndexCodecTest, HbmWriterRefusesADataMaskRatherThanWipeTheEntry)
{
    lif_tx_stats_actiondata_t data = {}, mask = {};
    memset(mask.action_params.lif_tx_stats.ucast_pkts, 0xFF, 8);
    EXPECT_EQ(lif_tx_stats_entry_write(P4TBL_ID_LIF_TX_STATS, 1, &data, &mask, false), P4PD_FAIL);
    EXPECT_TRUE(writes().empty());
}

TEST_F(IndexCodecTest, ChipFailuresAndEmptyReadsAreReported)
{
    lif_mapping_actiondata_t lif = {};
    // Makes the next call of this kind fail. The writer must pass that on as P4PD_FAIL, and the
    // entry at index 2 stays unwritten, which the read below depends on.
    chipsim::fail_next(call_e::TABLE_WRITE);
    EXPECT_EQ(lif_mapping_entry_write(P4TBL_ID_LIF_MAPPING, 2, &lif, nullptr, false), P4PD_FAIL);

    flow_info_actiondata_t flow = {};
    chipsim::fail_next(call_e::HBM_WRITE);
    EXPECT_EQ(flow_info_entry_write(P4TBL_ID_FLOW_INFO, 2, &flow, nullptr, false), P4PD_FAIL);

    // Nothing was written at index 2: the read gives nothing, the record
    // stays as it was.
    memset(&lif, 0xAB, sizeof(lif));
    EXPECT_EQ(lif_mapping_entry_read(P4TBL_ID_LIF_MAPPING, 2, &lif, false), P4PD_FAIL);
    // Both bytes still hold the fill pattern. Had the reader decoded something, the value would
    // have been cut to 11 bits and could not be 0xABAB.
    EXPECT_EQ(unpacked(lif.action_params.lif_mapping.src_lport), 0xABAB);

    // This write has to succeed, so that the failure of the next read can only come from the
    // injected HBM error and not from an empty entry.
    ASSERT_EQ(flow_info_entry_write(P4TBL_ID_FLOW_INFO, 2, &flow, nullptr, false), P4PD_SUCCESS);
    memset(&flow, 0xAB, sizeof(flow));
    chipsim::fail_next(call_e::HBM_READ);
    EXPECT_EQ(flow_info_entry_read(P4TBL_ID_FLOW_INFO, 2, &flow, false), P4PD_FAIL);
    // The record must be left alone on a failed HBM read as well, including the action id in its
    // first byte.
    EXPECT_EQ(unpacked(flow.action_id), 0xAB);
}

TEST_F(IndexCodecTest, HelpersPackAndDecodeOneAction)
{
    conntrack_egress_actiondata_t rec = {};
    rec.action_params.conntrack_egress_full.ct_log = 0x9C;
    uint8_t packed[512] = {};
    // The helper returns the length in bits and leaves out the program counter, which the entry
    // writer adds. ct_log ends the layout, so it occupies bits 184 to 191, which is byte 23.
    EXPECT_EQ(conntrack_egress_actiondata_pack(&rec, packed), 192u);
    EXPECT_EQ(packed[191 / 8], 0x9C);    // the last eight of the 192 bits

    // Filled with ones so that the decoder has to clear the record itself.
    memset(&rec, 0xFF, sizeof(rec));
    conntrack_egress_actiondata_decode(CONNTRACK_EGRESS_CONNTRACK_EGRESS_SLOPPY_ID, packed, &rec);
    EXPECT_EQ(unpacked(rec.action_id), CONNTRACK_EGRESS_CONNTRACK_EGRESS_SLOPPY_ID);
    // Compares everything after the action id byte. The packed data is zero except for the ct_log
    // byte, which the sloppy action does not have, so 0x9C must not appear anywhere and the rest
    // must be zero.
    EXPECT_EQ(bytes(reinterpret_cast<uint8_t *>(&rec) + 1, reinterpret_cast<uint8_t *>(&rec + 1)),
              bytes(sizeof(rec) - 1, 0));

    l2seg_actiondata_t seg = {};
    // In bits, 0xBF is 101 11111: three flags, then the first five bits of the index. 0xFF adds
    // eight and 0xE0 the last three, which makes 3 + 16 = 19 bits in total.
    uint8_t l2_packed[4] = {0xBF, 0xFF, 0xE0, 0x00};    // ukuc 1, ukmc 0, bcast 1, idx 0xFFFF
    memset(&seg, 0x11, sizeof(seg));
    EXPECT_EQ(l2seg_actiondata_unpack(l2_packed, &seg), 19u);
    // The record held 0x11 before the call, so a zero shows that the unpacker sets the action id
    // itself.
    EXPECT_EQ(unpacked(seg.action_id), 0);
    EXPECT_EQ(unpacked(seg.action_params.l2seg.host_rcvr_ukuc), 1);
    EXPECT_EQ(unpacked(seg.action_params.l2seg.host_rcvr_ukmc), 0);
    EXPECT_EQ(unpacked(seg.action_params.l2seg.host_rcvr_bcast), 1);
    EXPECT_EQ(unpacked(seg.action_params.l2seg.replicate_idx), 0xFFFF);
}

}    // namespace
