/*
 * Checks that the generic p4pd calls, given just a table id, end up in the right table's code. The
 * first tests pin what the calls return or leave alone for hash, TCAM and index tables and for ids
 * without a table, along with the numbered access to the flow action's fields. The last test
 * writes entries of its own to all pipeline tables, reads them back once all are in place, and
 * then does a round trip through a table of each of the three DMA programs. Out parameters and
 * buffers are filled beforehand, so that a value the call did not write stands out.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "chipsim/chipsim.hpp"
#include "codec_test_chip.hpp"
#include "p4plus/p4pluspd.hpp"
#include "p4plus/p4plussim.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/test/support.hpp"
#include "vamir/p4pd.hpp"
#include "vamir/p4pd_records.hpp"
#include "vamir/p4tbl_desc.hpp"
#include "vamir/p4tbl_layout.hpp"

using sdk::test::unpacked;

namespace {

using bytes = std::vector<uint8_t>;
using chipsim::call_e;

// Preset for width outputs. It differs from 0, so a width written as 0 can be told from one that
// was not written.
constexpr uint32_t UNCHANGED = 0xDEADBEEF;

using EntryDispatchTest = codec_test::chip_test;

TEST_F(EntryDispatchTest, HwentryQueryWritesTheWidthsOfTheTablesKind)
{
    // Widths are in bits. The hash rows write no mask width, the TCAM rows write a mask as wide as
    // the key, the index rows write the data width alone, and ids without a table write nothing.
    // Checksum and p4plus_app do write a data width, and it is 0.
    const struct {
        uint32_t id, key, mask, data;
    } cases[] = {
        {P4TBL_ID_FLOW, 640, UNCHANGED, 291},
        {P4TBL_ID_VLAN_MAPPING, 512, UNCHANGED, 24},
        {P4TBL_ID_VLAN_MAPPING_OTCAM, 32, 32, 24},
        {P4TBL_ID_TUNNEL_TERMINATE_V6, 224, 224, 9},
        {P4TBL_ID_CHECKSUM, 16, 16, 0},
        {P4TBL_ID_LIF_MAPPING, UNCHANGED, UNCHANGED, 49},
        {P4TBL_ID_P4PLUS_APP, UNCHANGED, UNCHANGED, 0},
        {0, UNCHANGED, UNCHANGED, UNCHANGED},
        {P4TBL_ID_TBLMAX, UNCHANGED, UNCHANGED, UNCHANGED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // Set anew for each row, or a width from the previous table would pass for one written
        // now.
        uint32_t key = UNCHANGED, mask = UNCHANGED, data = UNCHANGED;
        p4pd_hwentry_query(c.id, &key, &mask, &data);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(mask, c.mask);
        EXPECT_EQ(data, c.data);
    }
}

TEST_F(EntryDispatchTest, KeyImagesAreBuiltForKeyedTablesOnly)
{
    bytes key(64, 0x11), mask(64, 0x22), x(64, 0x5A), y(64, 0x5A);
    // An index table has no key image to build, so the call succeeds and leaves both buffers as
    // they were. Only an id without a table is a failure.
    EXPECT_EQ(p4pd_hwkey_hwmask_build(P4TBL_ID_VALIDATE_PACKET_QZN, key.data(), mask.data(),
                                      x.data(), y.data()),
              P4PD_SUCCESS);
    EXPECT_EQ(x, bytes(64, 0x5A));
    EXPECT_EQ(y, bytes(64, 0x5A));
    for (uint32_t id : {0u, uint32_t(P4TBL_ID_TBLMAX)}) {
        EXPECT_EQ(p4pd_hwkey_hwmask_build(id, key.data(), mask.data(), x.data(), y.data()),
                  P4PD_FAIL);
        EXPECT_EQ(x, bytes(64, 0x5A));
    }
    // Bits that no key field covers keep what the caller gave.
    EXPECT_EQ(p4pd_hwkey_hwmask_build(P4TBL_ID_FLOW_KEY_NATIVE, key.data(), mask.data(),
                                      x.data(), y.data()),
              P4PD_SUCCESS);
    // For this table the lowest five bits of byte 0 and the whole of byte 1 belong to no key
    // field. A caller that needs those bits at zero has to clear the buffers before the call.
    EXPECT_EQ(x[0] & 0x1F, 0x5A & 0x1F);
    EXPECT_EQ(x[1], 0x5A);
}

TEST_F(EntryDispatchTest, IndexKeysMapToHardwareIndexes)
{
    // Keys are raw record bytes, lowest byte first, cut to the index width: {0x34, 0x12} is 0x1234
    // and becomes 0x234. The mirror tables join two fields. {0x05, 0x01} gives 5 * 2 + 1 = 11, and
    // {0xFF, 0xFE} keeps 7 and 0 for 14. For mirror_rewrite_l3, 0x0D keeps its low three bits, 5,
    // above a port cut to ten bits. Tables without such a mapping and ids without a table give all
    // ones.
    const struct {
        uint32_t id;
        bytes key;
        uint64_t index;
    } cases[] = {
        {P4TBL_ID_LIF_MAPPING, {0xFF, 0xFF}, 0x7FF},
        {P4TBL_ID_OUTPUT_MAPPING, {0x34, 0x12}, 0x234},
        {P4TBL_ID_L2SEG, {0xFF, 0xFF}, 0xFFF},
        {P4TBL_ID_VALIDATE_PACKET_QZN, {0xFF}, 7},
        {P4TBL_ID_FLOW_INFO, {0x44, 0x33, 0x22, 0x11}, 0x223344},
        {P4TBL_ID_NAT_REWRITE, {0xFF, 0xFF, 0xFF, 0xFF}, 0x3FFFFF},
        {P4TBL_ID_LIF_TX_STATS, {0xCD, 0xAB}, 0xABCD},
        {P4TBL_ID_MIRROR_REWRITE, {0x05, 0x01}, 11},
        {P4TBL_ID_MIRROR_REWRITE, {0xFF, 0xFE}, 14},
        {P4TBL_ID_MIRROR_REWRITE_L3, {0x0D, 0xFF, 0xFF}, (5u << 10) | 0x3FF},
        {P4TBL_ID_TUNNEL_ENCAP, {0xFF, 0xFF}, 0x1FFF},
        {P4TBL_ID_P4PLUS_APP, {0xFF}, 0xF},
        {P4TBL_ID_VLAN_MAPPING, {0x01, 0x02}, ~uint64_t(0)},
        {P4TBL_ID_VALIDATE_PACKET, {0x01}, ~uint64_t(0)},
        {0, {0x01}, ~uint64_t(0)},
        {P4TBL_ID_TBLMAX, {0x01}, ~uint64_t(0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // Copied because the call takes a pointer to bytes it could change, and the rows are
        // const.
        bytes key = c.key;
        EXPECT_EQ(p4pd_index_to_hwindex_map(c.id, key.data()), c.index);
    }
    // The row above spells this key as three raw bytes, which holds only while the port directly
    // follows the first byte.
    static_assert(sizeof(mirror_rewrite_l3_index_key_t) == 3);
    static_assert(offsetof(mirror_rewrite_l3_index_key_t, mirror_lport) == 1);
}

TEST_F(EntryDispatchTest, IdsWithoutTableReachNoChip)
{
    uint8_t key[64] = {}, mask[64] = {}, data[64] = {};
    for (uint32_t id : {0u, uint32_t(P4TBL_ID_TBLMAX), 1000u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(p4pd_entry_write(id, 0, key, mask, data, false), P4PD_FAIL);
        EXPECT_EQ(p4pd_entry_install(id, 0, key, mask, data), P4PD_FAIL);
        EXPECT_EQ(p4pd_entry_read(id, 0, key, mask, data, nullptr, false), P4PD_FAIL);
    }
    // The ids must be refused before any chip call, reads included, and not by an error that the
    // chip returns.
    EXPECT_TRUE(chipsim::calls().empty());
}

TEST_F(EntryDispatchTest, InstallOfAnIndexTableWritesTheEntryWithoutKey)
{
    lif_mapping_actiondata_t data = {};
    data.action_params.lif_mapping.src_lport = 0x7FF;
    // The key and mask pointers are null, which an index table accepts because the index alone
    // selects the entry.
    ASSERT_EQ(p4pd_entry_install(P4TBL_ID_LIF_MAPPING, 9, nullptr, nullptr, &data), P4PD_SUCCESS);
    auto log = chipsim::calls();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].call, call_e::TABLE_WRITE);
    EXPECT_EQ(log[0].index, 9u);
    // The data width reported for this table is 49 bits, while the logged write has length 64.
    EXPECT_EQ(log[0].length, 64u);
    EXPECT_FALSE(log[0].flag);
}

// The flow action's hardware fields by number, as generic callers see them.
#define FLOW_FIELD(name) offsetof(flow_actiondata_t, action_params.flow_hash.name), sizeof(flow_flow_hash_t::name)
// The position in this array is the field number: 0 is entry_valid, hash N is 2N - 1, hint N is
// 2N, and the two more_ fields are 17 and 18. The order must stay as it is, since callers use the
// numbers. flow_idx is not listed because it is reached as application data.
const struct {
    size_t offset, size;
} flow_hwfields[] = {
    {FLOW_FIELD(entry_valid)}, {FLOW_FIELD(hash1)}, {FLOW_FIELD(hint1)},
    {FLOW_FIELD(hash2)},       {FLOW_FIELD(hint2)}, {FLOW_FIELD(hash3)},
    {FLOW_FIELD(hint3)},       {FLOW_FIELD(hash4)}, {FLOW_FIELD(hint4)},
    {FLOW_FIELD(hash5)},       {FLOW_FIELD(hint5)}, {FLOW_FIELD(hash6)},
    {FLOW_FIELD(hint6)},       {FLOW_FIELD(hash7)}, {FLOW_FIELD(hint7)},
    {FLOW_FIELD(hash8)},       {FLOW_FIELD(hint8)}, {FLOW_FIELD(more_hashes)},
    {FLOW_FIELD(more_hints)},
};
#undef FLOW_FIELD

TEST_F(EntryDispatchTest, FlowActionFieldsAreReachedByNumber)
{
    // Field numbers do not follow the record order: field 0 is the last byte of the record, at 58.
    static_assert(offsetof(flow_actiondata_t, action_params.flow_hash.entry_valid) == 58);
    static_assert(offsetof(flow_actiondata_t, action_params.flow_hash.more_hints) == 54);
    for (uint32_t id : {P4TBL_ID_FLOW_OHASH, P4TBL_ID_FLOW}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(p4pd_actiondata_hwfields_count_get(id, FLOW_FLOW_HASH_ID),
                  std::size(flow_hwfields));
        for (uint32_t field = 0; field < std::size(flow_hwfields); field++) {
            flow_actiondata_t record;
            memset(&record, 0, sizeof(record));
            // Four bytes are enough for the widest field. A narrower field takes only the leading
            // bytes.
            uint8_t value[4] = {0x11, 0x22, 0x33, 0x44}, back[4] = {};
            ASSERT_EQ(p4pd_actiondata_hwfield_set(id, 0, field, value, &record), P4PD_SUCCESS);
            // The expected record is zero apart from the one field, so a setter that writes beside
            // its field or to another one fails too. Byte 0 stays zero because the action id
            // passed is 0.
            bytes expected(sizeof(record), 0);
            memcpy(&expected[flow_hwfields[field].offset], value, flow_hwfields[field].size);
            EXPECT_EQ(bytes(&record.action_id, &record.action_id + sizeof(record)), expected)
                << "field " << field;
            ASSERT_EQ(p4pd_actiondata_hwfield_get(id, 0, field, back, &record), P4PD_SUCCESS);
            EXPECT_EQ(memcmp(back, value, flow_hwfields[field].size), 0);
        }

        flow_actiondata_t record = {};
        // The value needs three bytes, which shows that more than the low half of the four
        // application data bytes is carried.
        uint32_t flow_idx = 0x12345, back = 0;
        EXPECT_EQ(p4pd_actiondata_appdata_size_get(id, 0), 4u);
        ASSERT_EQ(p4pd_actiondata_appdata_set(id, 0, &flow_idx, &record), P4PD_SUCCESS);
        EXPECT_EQ(unpacked(record.action_params.flow_hash.flow_idx), 0x12345u);
        ASSERT_EQ(p4pd_actiondata_appdata_get(id, 0, &back, &record), P4PD_SUCCESS);
        EXPECT_EQ(back, 0x12345u);
    }
}

TEST_F(EntryDispatchTest, FlowAccessorsRefuseOtherTablesActionsAndFields)
{
    uint8_t value[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    bytes record(64, 0);
    // The action id is stored even when the field is refused.
    EXPECT_EQ(p4pd_actiondata_hwfield_set(P4TBL_ID_FLOW_OHASH, 1, 0, value, record.data()),
              P4PD_FAIL);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(bytes(record.begin() + 1, record.end()), bytes(63, 0));
    // Cleared again because the loop further down compares the whole record with zeros.
    record[0] = 0;
    // 19 is the first number past the last field, 18.
    EXPECT_EQ(p4pd_actiondata_hwfield_set(P4TBL_ID_FLOW_OHASH, 0, 19, value, record.data()),
              P4PD_FAIL);
    EXPECT_EQ(p4pd_actiondata_hwfield_get(P4TBL_ID_FLOW, 0, 19, value, record.data()), P4PD_FAIL);
    EXPECT_EQ(p4pd_actiondata_hwfield_get(P4TBL_ID_FLOW, 1, 0, value, record.data()), P4PD_FAIL);

    // Two real tables other than flow and the two ids outside the range are refused alike: the
    // counts are 0 and the setters leave the record at zero.
    for (uint32_t id : {0u, uint32_t(P4TBL_ID_VLAN_MAPPING), uint32_t(P4TBL_ID_LIF_MAPPING),
                        uint32_t(P4TBL_ID_TBLMAX)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(p4pd_actiondata_hwfields_count_get(id, 0), 0u);
        EXPECT_EQ(p4pd_actiondata_appdata_size_get(id, 0), 0u);
        EXPECT_EQ(p4pd_actiondata_appdata_set(id, 0, value, record.data()), P4PD_FAIL);
        EXPECT_EQ(p4pd_actiondata_hwfield_set(id, 0, 0, value, record.data()), P4PD_FAIL);
        EXPECT_EQ(record, bytes(64, 0));
    }
    EXPECT_EQ(p4pd_actiondata_hwfields_count_get(P4TBL_ID_FLOW, 1), 0u);
    EXPECT_EQ(p4pd_actiondata_appdata_size_get(P4TBL_ID_FLOW, 1), 0u);
    EXPECT_EQ(p4pd_actiondata_appdata_get(P4TBL_ID_FLOW, 1, value, record.data()), P4PD_FAIL);
}

// Keeps the low byte of each number drawn. The generator comes from the caller, so a given seed
// yields the same bytes on every run.
bytes
random_bytes (std::mt19937 &rng, size_t n)
{
    bytes b(n);
    for (uint8_t &x : b) {
        x = static_cast<uint8_t>(rng());
    }
    return b;
}

// Gives each field a value with its lowest bit set, and returns the record
// as a read gives it back: the fields cut to their chip widths, every other
// byte zero.
template <typename Field>
bytes
fill_fields (std::span<const Field> fields, bytes &record)
{
    // Starting from zero makes bytes outside the fields come back as zero, whatever the written
    // record held there.
    bytes back(record.size(), 0);
    for (const Field &f : fields) {
        // Changes the caller's record too, so the field is not zero on the chip and its loss
        // cannot pass unnoticed.
        record[f.offset] |= 1;
        for (uint32_t bit = 0; bit < f.bits; bit++) {
            // Copies bit by bit because a field need not fill its last byte: a 12-bit field takes
            // its first byte whole and the low four bits of the next.
            back[f.offset + bit / 8] |= record[f.offset + bit / 8] & (1u << bit % 8);
        }
    }
    return back;
}

// The records of one entry as written, with a value in every key field and
// every field of the action, and as they read back. The key matches under
// a full mask, so that it comes back whole.
struct entry_records_s {
    uint32_t id, index;
    bytes key, mask, data;
    // The _back records are what a read must return, with bits beyond the chip widths removed.
    bytes key_back, mask_back, data_back;
};

// Random bytes from the table id and the index: no two entries alike.
entry_records_s
entry_records (uint32_t id, uint8_t action, uint32_t index)
{
    const p4tbl::table_s &t = p4tbl::tables[id];
    const p4tbl::layout_s &l = p4tbl::layouts[id];
    // The index sits below the id in the seed, so id 3 with index 5 gives 0x30005. Indexes must
    // stay under 65536, or two entries could share a seed.
    std::mt19937 rng(id << 16 | index);
    // Braced initializers are evaluated from left to right, so the key takes its bytes from the
    // generator before the data does and the records stay repeatable.
    entry_records_s e{id, index, random_bytes(rng, t.swkey_size), bytes(t.swkey_size, 0xFF),
                      random_bytes(rng, t.swdata_size), {}, {}, {}};
    // Byte 0 of the data record selects the action, and the random byte there has to be replaced
    // before the entry is written.
    e.data[0] = action;
    e.key_back = fill_fields(l.key.fields, e.key);
    // The mask record has the layout of the key record, so the key's fields describe it as well.
    e.mask_back = fill_fields(l.key.fields, e.mask);
    e.data_back = fill_fields(l.actions[action], e.data);
    // The action id is not one of the action's fields, so fill_fields left it zero in the expected
    // record.
    e.data_back[0] = action;
    return e;
}

// Generic access reaches every pipeline table's codec, and the DMA
// programs' tables in the same process. Every entry holds records of its
// own and is read back once all are written, so that an id routed to
// another table's codec or chip table, or a field lost on the way, shows.
TEST_F(EntryDispatchTest, EveryTableIdIsReachedThroughGenericAccess)
{
    // Kept until all tables are written, since reading right after each write would miss a later
    // entry that lands on an earlier one.
    std::vector<entry_records_s> written;
    for (uint32_t id = P4TBL_ID_TBLMIN; id < P4TBL_ID_TBLMAX; id++) {
        const p4tbl::table_s &t = p4tbl::tables[id];
        SCOPED_TRACE(t.name);
        uint32_t key_bits = UNCHANGED, mask_bits = UNCHANGED, data_bits = UNCHANGED;
        p4pd_global_hwentry_query(id, &key_bits, &mask_bits, &data_bits);
        EXPECT_EQ(data_bits, t.hwdata_bits);

        // Each action at two indexes: written from key images the caller
        // built, and installed from the records.
        chipsim::log_start();
        for (uint8_t action = 0; action < t.num_actions; action++) {
            // Action 0 uses indexes 1 and 2, action 1 uses 3 and 4, and so on, so no two entries
            // of a table share an index.
            entry_records_s built = entry_records(id, action, 2 * action + 1);
            // Zeroed because the builder leaves bits outside the key fields as it finds them.
            bytes x(P4PD_ENTRY_BUFFER_BYTES, 0), y(P4PD_ENTRY_BUFFER_BYTES, 0);
            ASSERT_EQ(p4pd_global_hwkey_hwmask_build(id, built.key.data(), built.mask.data(),
                                                     x.data(), y.data()),
                      P4PD_SUCCESS);
            ASSERT_EQ(p4pd_global_entry_write(id, built.index, x.data(), y.data(),
                                              built.data.data(), false),
                      P4PD_SUCCESS);
            entry_records_s installed = entry_records(id, action, 2 * action + 2);
            ASSERT_EQ(p4pd_global_entry_install(id, installed.index, installed.key.data(),
                                                installed.mask.data(), installed.data.data()),
                      P4PD_SUCCESS);
            // Moved only after both entries are on the chip, since a moved-from record no longer
            // holds its bytes.
            written.push_back(std::move(built));
            written.push_back(std::move(installed));
        }
        auto log = chipsim::calls();
        ASSERT_FALSE(log.empty());
        // The log was restarted for this table, so a call with another id means the access was
        // routed to the wrong chip table.
        for (const chipsim::call_s &c : log) {
            EXPECT_EQ(c.table_id, id);
            EXPECT_EQ(c.ret, sdk::SDK_RET_OK);
        }
    }
    for (const entry_records_s &e : written) {
        const p4tbl::table_s &t = p4tbl::tables[e.id];
        SCOPED_TRACE(std::string(t.name) + " index " + std::to_string(e.index));
        // Sized like the written records and filled with 0xA5, so the read has to write the zero
        // bytes between fields too.
        bytes key(e.key.size(), 0xA5), mask(e.mask.size(), 0xA5), data(e.data.size(), 0xA5);
        ASSERT_EQ(p4pd_global_entry_read(e.id, e.index, key.data(), mask.data(), data.data(),
                                         nullptr, false),
                  P4PD_SUCCESS);
        EXPECT_EQ(data, e.data_back);
        // An index table's entry is stored without its key, so there is nothing to compare.
        if (t.kind != p4tbl::kind_e::INDEX) {
            EXPECT_EQ(key, e.key_back);
        }
        // Only ternary keys have a mask on the chip. Hash tables leave the mask buffer alone.
        if (p4tbl::layouts[e.id].key.ternary) {
            EXPECT_EQ(mask, e.mask_back);
        }
    }

    // The three arrays run in parallel: position i gives the table id, the loader and the map file
    // of one program.
    const uint32_t dma_ids[] = {P4_RXDMA_TBL_ID_ETH_RX_RSS_PARAMS,
                                P4_TXDMA_TBL_ID_TX_TABLE_RATE_LIMITER,
                                P4_SXDMA_TBL_ID_SX_STAGE0_LIF_QSTATE};
    p4pd_error_t (*loaders[])(p4pd_cfg_t *) = {p4pluspd_rxdma_init, p4pluspd_txdma_init,
                                                p4pluspd_sxdma_init};
    const char *maps[] = {"vamir/rxdma_table_map.json", "vamir/txdma_table_map.json",
                          "vamir/sxdma_table_map.json"};
    p4plussim::log_start();
    for (size_t i = 0; i < std::size(dma_ids); i++) {
        p4pd_cfg_t cfg = {maps[i], "vamir_p4", "vamir_rxdma", "vamir_txdma", CONF_DIR};
        SCOPED_TRACE(maps[i]);
        // Loading comes first, because the property lookup below needs the program's table map.
        ASSERT_EQ(loaders[i](&cfg), P4PD_SUCCESS);
        p4pd_table_properties_t *p = nullptr;
        ASSERT_EQ(p4pd_global_table_properties_get(dma_ids[i], &p), P4PD_SUCCESS);
        // A table kept in HBM needs its address before the first access, as the flow table does in
        // the pipeline.
        if (p->has_hbm) {
            p4pd_global_hbm_table_address_set(dma_ids[i], cardsim::HBM_BASE_ADDR + 0x10000000ull,
                                              0, P4PD_TABLE_CACHE_NONE);
        }
        uint32_t data_bits = UNCHANGED;
        p4pd_global_hwentry_query(dma_ids[i], nullptr, nullptr, &data_bits);
        // Stops here if no width was written, as the buffers below would otherwise be sized from
        // the preset, at over 400 million bytes.
        ASSERT_NE(data_bits, UNCHANGED);
        std::mt19937 rng(dma_ids[i]);
        bytes data = random_bytes(rng, data_bits / 8), back(data_bits / 8, 0xA5);
        EXPECT_EQ(p4pd_global_entry_write(dma_ids[i], 3, nullptr, nullptr, data.data(), false),
                  P4PD_SUCCESS);
        EXPECT_EQ(p4pd_global_entry_read(dma_ids[i], 3, nullptr, nullptr, back.data(), nullptr,
                                         false),
                  P4PD_SUCCESS);
        EXPECT_EQ(back, data);
    }
    // One query, one write and one read for each program, in loading order. An id sent to the
    // wrong program would change a name in this list, even if the data still came back right.
    std::vector<std::string> expected = {
        "p4pd_rxdma_hwentry_query", "p4pd_rxdma_entry_write", "p4pd_rxdma_entry_read",
        "p4pd_txdma_hwentry_query", "p4pd_txdma_entry_write", "p4pd_txdma_entry_read",
        "p4pd_sxdma_hwentry_query", "p4pd_sxdma_entry_write", "p4pd_sxdma_entry_read"};
    std::vector<std::string> called;
    for (const p4plussim::call_s &c : p4plussim::calls()) {
        called.push_back(c.function);
    }
    EXPECT_EQ(called, expected);
    // The programs' state and the simulator's log are shared by the whole process, so both are
    // cleared for whatever runs next.
    p4pluspd_rxdma_cleanup();
    p4pluspd_txdma_cleanup();
    p4pluspd_sxdma_cleanup();
    p4plussim::reset();
}

}    // namespace
