/*
 * Drives the debug access to pipeline tables against the simulated chip. Records go in through
 * p4pd_entry_write and come back through p4pd_entry_read, which also prints them, or through
 * p4pd_global_entry_read where only the values matter. Printed text is compared with what the
 * entry decoder makes of the records that were written. A second group of tests covers the
 * response message, a buffer of fixed slots from which p4pd_entry_populate copies the records of
 * one entry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "chipprog/fresh_chip.hpp"
#include "chipsim/chipsim.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/test/support.hpp"
#include "vamir/p4pd_debug.hpp"
#include "vamir/p4pd_records.hpp"

using sdk::test::unpacked;

namespace {

using chipsim::call_e;

// Gives each test a newly set up chip and a call log that begins empty, along with helpers to look
// at chip writes and printed output.
class DebugAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setup reports trouble as text, so an empty string means success. A failed ASSERT
        // here keeps the test body from running on a chip that is not ready.
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        // Started after the setup, so the log holds the calls of the test alone.
        chipsim::log_start();
    }
    void TearDown() override { chipsim::reset(); }

    // Narrows the call log to the three kinds of write. A test can then count the writes an access
    // caused without regard to other chip calls.
    static std::vector<chipsim::call_s> writes()
    {
        std::vector<chipsim::call_s> w;
        for (const chipsim::call_s &c : chipsim::calls()) {
            if (c.call == call_e::TABLE_WRITE || c.call == call_e::TCAM_WRITE ||
                c.call == call_e::HBM_WRITE) {
                w.push_back(c);
            }
        }
        return w;
    }

    // What the software entry text shows of the records.
    static std::string text_of(uint32_t tableid, uint32_t index, void *data)
    {
        char text[2048];
        // Key and mask are null, so this fits tables whose entries have no key record.
        p4pd_table_ds_decoded_string_get(tableid, index, nullptr, nullptr, data, text,
                                         sizeof(text));
        // The debug read ends the text of an entry with a newline. Adding it here lets the texts
        // of several entries be joined and compared with the whole output.
        return std::string(text) + "\n";
    }

    // Runs fn and returns what it printed.
    template <typename Fn>
    static std::string printed(Fn fn)
    {
        ::testing::internal::CaptureStdout();
        // Output leaves fn only as text, so callers take its return code out through a variable
        // captured by reference.
        fn();
        return ::testing::internal::GetCapturedStdout();
    }
};

// Owns one response message for the length of a test. It must not be copied, because both copies
// would free the same message.
struct response_s {
    void *msg = allocate_debug_response_msg();
    ~response_s() { free_debug_response_msg(msg); }
    uint8_t *at(size_t offset) { return static_cast<uint8_t *>(msg) + offset; }
};

TEST_F(DebugAccess, ResponseBufferIsZeroFilled)
{
    response_s r;
    // Checked first, as the comparison below reads through the pointer.
    ASSERT_NE(r.msg, nullptr);
    std::vector<uint8_t> zeros(P4PD_DEBUG_SLOTS * P4PD_DEBUG_SLOT_BYTES, 0);
    EXPECT_EQ(memcmp(r.msg, zeros.data(), zeros.size()), 0);
}

TEST_F(DebugAccess, PopulateCopiesTheRecordsOfOneSlot)
{
    response_s r;
    // The pattern makes any 256 bytes in a row differ (1, 8, 15 and so on), so a record taken from
    // a few bytes off does not match.
    for (size_t i = 0; i < P4PD_DEBUG_SLOTS * P4PD_DEBUG_SLOT_BYTES; i++) {
        *r.at(i) = static_cast<uint8_t>(i * 7 + 1);
    }
    tunnel_terminate_v4_swkey_t key;
    tunnel_terminate_v4_swkey_mask_t mask;
    tunnel_terminate_v4_actiondata_t data;
    // Slot 9 starts at 9 * 512 = 4608. Within a slot the key lies at 0, the mask at 128 and the
    // action data at 256.
    ASSERT_EQ(p4pd_entry_populate(8, &key, &mask, &data, r.msg, 9), P4PD_SUCCESS);
    EXPECT_EQ(memcmp(&key, r.at(4608), sizeof(key)), 0);
    EXPECT_EQ(memcmp(&mask, r.at(4608 + 128), sizeof(mask)), 0);
    EXPECT_EQ(memcmp(&data, r.at(4608 + 256), sizeof(data)), 0);

    // A hash table has no mask record, an index table no key record.
    vlan_mapping_swkey_t hash_key;
    uint8_t untouched[64];
    memset(untouched, 0xEE, sizeof(untouched));
    vlan_mapping_actiondata_t hash_data;
    // Slot 1 starts at byte 512. The mask pointer is still passed, and what it points to must keep
    // its fill.
    ASSERT_EQ(p4pd_entry_populate(3, &hash_key, untouched, &hash_data, r.msg, 1), P4PD_SUCCESS);
    EXPECT_EQ(memcmp(&hash_key, r.at(512), sizeof(hash_key)), 0);
    EXPECT_EQ(memcmp(&hash_data, r.at(512 + 256), sizeof(hash_data)), 0);
    EXPECT_EQ(untouched[0], 0xEE);
    validate_packet_actiondata_t index_data;
    // One array stands in for both key and mask, since neither may be written. The data of slot 0
    // lies at byte 256.
    ASSERT_EQ(p4pd_entry_populate(41, untouched, untouched, &index_data, r.msg, 0), P4PD_SUCCESS);
    EXPECT_EQ(memcmp(&index_data, r.at(256), sizeof(index_data)), 0);
    EXPECT_EQ(untouched[0], 0xEE);
}

TEST_F(DebugAccess, PopulateRefusesWhatLiesOutsideTheBuffer)
{
    response_s r;
    uint8_t key[128], mask[128], data[128];
    memset(data, 0xEE, sizeof(data));
    // Slots run from 0 to 9, so -1 and 10 are the nearest values outside.
    for (int slot : {-1, 10, 1000}) {
        EXPECT_EQ(p4pd_entry_populate(8, key, mask, data, r.msg, slot), P4PD_FAIL) << slot;
    }
    EXPECT_EQ(p4pd_entry_populate(8, key, mask, data, nullptr, 0), P4PD_FAIL);
    EXPECT_EQ(p4pd_entry_populate(0, key, mask, data, r.msg, 0), P4PD_FAIL);
    EXPECT_EQ(p4pd_entry_populate(49, key, mask, data, r.msg, 0), P4PD_FAIL);
    // Still the fill from above: a refused call leaves the caller's data record alone.
    EXPECT_EQ(data[0], 0xEE);
}

TEST_F(DebugAccess, WriteOfAnIndexTableNeedsNoKey)
{
    l2seg_actiondata_t data{};
    data.action_params.l2seg.replicate_idx = 0x1234;
    // Table 24 is l2seg, addressed by its index alone, so null key and mask are valid arguments.
    ASSERT_EQ(p4pd_entry_write(24, 3, nullptr, nullptr, &data), P4PD_SUCCESS);
    std::vector<chipsim::call_s> w = writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].table_id, 24u);
    EXPECT_EQ(w[0].index, 3u);

    l2seg_actiondata_t back{};
    // Reading back shows that the chip holds the value, which the log entry alone does not.
    ASSERT_EQ(p4pd_global_entry_read(24, 3, nullptr, nullptr, &back, nullptr, false),
              P4PD_SUCCESS);
    EXPECT_EQ(unpacked(back.action_params.l2seg.replicate_idx), 0x1234);

    // Restarting drops the successful write above, so an empty list means that the refused ids
    // reached no write.
    chipsim::log_start();
    EXPECT_EQ(p4pd_entry_write(49, 0, nullptr, nullptr, &data), P4PD_FAIL);
    EXPECT_EQ(p4pd_entry_write(0, 0, nullptr, nullptr, &data), P4PD_FAIL);
    EXPECT_TRUE(writes().empty());
}

TEST_F(DebugAccess, WriteOfAKeyedTableBuildsItsKeyImages)
{
    // The worked hash entry.
    vlan_mapping_swkey_t key{0xABC, 0x123};
    vlan_mapping_actiondata_t data{};
    data.action_params.vlan_mapping.rmac_vrf = 0x456;
    data.action_params.vlan_mapping.l2seg = 0x789;
    ASSERT_EQ(p4pd_entry_write(3, 9, &key, nullptr, &data), P4PD_SUCCESS);
    std::vector<chipsim::call_s> w = writes();
    ASSERT_EQ(w.size(), 1u);
    // The first three bytes are the data, lowest bits first: 0x789 and 0x456 join to 0x456789,
    // stored as 89 67 45. The key follows as the nibbles A 123 BC, with 0x123 placed between the
    // top nibble of 0xABC and its low byte.
    EXPECT_EQ(w[0].data, (std::vector<uint8_t>{0x89, 0x67, 0x45, 0xA1, 0x23, 0xBC}));

    // A TCAM key under its mask reads back with it.
    tunnel_terminate_v4_swkey_t tkey{};
    tunnel_terminate_v4_swkey_mask_t tmask{};
    tunnel_terminate_v4_actiondata_t tdata{};
    tkey.lif_id = 0x123;
    // The mask covers all the bits set in 0x123, so the key value comes back unchanged.
    tmask.lif_id_mask = 0x7FF;
    tdata.action_params.tunnel_terminate_a.local_vtep_idx = 0x2A;
    ASSERT_EQ(p4pd_entry_write(8, 4, &tkey, &tmask, &tdata), P4PD_SUCCESS);
    tunnel_terminate_v4_swkey_t rkey{};
    tunnel_terminate_v4_swkey_mask_t rmask{};
    tunnel_terminate_v4_actiondata_t rdata{};
    p4pd_error_t ret = -2;
    std::string out = printed(
        [&] { ret = p4pd_entry_read(8, 4, &rkey, &rmask, &rdata, nullptr, nullptr); });
    EXPECT_EQ(ret, P4PD_SUCCESS);
    EXPECT_EQ(unpacked(rkey.lif_id), 0x123);
    EXPECT_EQ(unpacked(rmask.lif_id_mask), 0x7FF);
    // Searching for both lines as one string also checks that the mask line directly follows its
    // key line.
    EXPECT_NE(out.find("lif_id : 0x123\nlif_id_mask : 0x7ff\n"), std::string::npos);
    EXPECT_NE(out.find("local_vtep_idx : 0x2a\n"), std::string::npos);

    // The flow key builder reaches key bit 671, past the 640 bits reported.
    p4pd_table_properties_t *props = nullptr;
    // Flow entries live in HBM, so the table is given an address through its properties before the
    // first access.
    ASSERT_EQ(p4pd_table_properties_get(2, &props), P4PD_SUCCESS);
    props->hbm_table_address = cardsim::HBM_BASE_ADDR + 0x200000;
    flow_swkey_t fkey{};
    flow_actiondata_t fdata{};
    // The 640 reported bits fill 80 bytes, while bit 671 lies in byte 83. A key buffer sized from
    // the reported width would be too short for the builder.
    fkey.metadata_flow_key_sip[15] = 0x5A;
    fdata.action_params.flow_hash.flow_idx = 5;
    ASSERT_EQ(p4pd_entry_write(2, 1, &fkey, nullptr, &fdata), P4PD_SUCCESS);
    flow_swkey_t fback{};
    flow_actiondata_t fdata_back{};
    ASSERT_EQ(p4pd_global_entry_read(2, 1, &fback, nullptr, &fdata_back, nullptr, false),
              P4PD_SUCCESS);
    EXPECT_EQ(unpacked(fback.metadata_flow_key_sip[15]), 0x5A);
    EXPECT_EQ(unpacked(fdata_back.action_params.flow_hash.flow_idx), 5u);
}

TEST_F(DebugAccess, ReadOfOneIndexPrintsThatEntry)
{
    lif_mapping_actiondata_t data{};
    data.action_params.lif_mapping.src_lport = 0x21;
    ASSERT_EQ(p4pd_entry_write(16, 5, nullptr, nullptr, &data), P4PD_SUCCESS);

    lif_mapping_actiondata_t back{};
    p4pd_error_t ret = 0;
    std::string out =
        printed([&] { ret = p4pd_entry_read(16, 5, nullptr, nullptr, &back, nullptr, nullptr); });
    EXPECT_EQ(ret, P4PD_SUCCESS);
    EXPECT_EQ(unpacked(back.action_params.lif_mapping.src_lport), 0x21);
    // The expected text comes from the record that was written and not from the one read, so a
    // field lost on the way shows in the text as well.
    EXPECT_EQ(out, text_of(16, 5, &data));

    // An entry the chip does not give back is a failed read: nothing printed.
    out = printed([&] { ret = p4pd_entry_read(16, 6, nullptr, nullptr, &back, nullptr, nullptr); });
    // Index 6 was not written since the chip was set up.
    EXPECT_EQ(ret, P4PD_FAIL);
    EXPECT_EQ(out, "");
}

TEST_F(DebugAccess, ReadOfEveryEntryListsTheEntriesThatHoldOne)
{
    // validate_packet_qzn has 8 entries in the table map.
    validate_packet_qzn_actiondata_t second{}, fifth{}, last{};
    // Entries 2, 5 and 7 leave gaps at the front and in between, and 7 is the last of the table,
    // so the walk must skip holes and still reach the end.
    second.action_params.validate_headers_qzn.lport0 = 2;
    fifth.action_params.validate_headers_qzn.lport0 = 5;
    last.action_params.validate_headers_qzn.lport3_tag = 7;
    ASSERT_EQ(p4pd_entry_write(20, 2, nullptr, nullptr, &second), P4PD_SUCCESS);
    ASSERT_EQ(p4pd_entry_write(20, 5, nullptr, nullptr, &fifth), P4PD_SUCCESS);
    ASSERT_EQ(p4pd_entry_write(20, 7, nullptr, nullptr, &last), P4PD_SUCCESS);

    validate_packet_qzn_actiondata_t back{};
    p4pd_error_t ret = -2;
    std::string out = printed(
        [&] { ret = p4pd_entry_read(20, 0xFFFFFFFF, nullptr, nullptr, &back, nullptr, nullptr); });
    EXPECT_EQ(ret, P4PD_SUCCESS);
    // Index 0xFFFFFFFF asks for the whole table. Entries come in ascending order, and the empty
    // places neither print nor turn the result into a failure.
    EXPECT_EQ(out, text_of(20, 2, &second) + text_of(20, 5, &fifth) + text_of(20, 7, &last));

    // A table that holds an entry in each place lists them all.
    for (uint32_t i = 0; i < 8; i++) {
        // Entry 0 is written with nothing but zeros and still has to be listed: what counts is
        // that an entry was written, not that its data differs from zero.
        validate_packet_qzn_actiondata_t entry{};
        entry.action_params.validate_headers_qzn.lport1 = static_cast<uint16_t>(i);
        ASSERT_EQ(p4pd_entry_write(20, i, nullptr, nullptr, &entry), P4PD_SUCCESS);
    }
    out = printed(
        [&] { ret = p4pd_entry_read(20, 0xFFFFFFFF, nullptr, nullptr, &back, nullptr, nullptr); });
    EXPECT_EQ(ret, P4PD_SUCCESS);
    size_t lines = 0;
    // Counts the entries by their heading, and the search resumes one character after the last
    // match.
    for (size_t at = out.find("Table Entry Fields"); at != std::string::npos;
         at = out.find("Table Entry Fields", at + 1)) {
        lines++;
    }
    EXPECT_EQ(lines, 8u);
}

TEST_F(DebugAccess, ReadOfEveryEntryNeedsTheTablesProperties)
{
    uint8_t back[128] = {};
    // Id 49 has no table, so there is no entry count to walk by and the read fails as a whole.
    EXPECT_EQ(p4pd_entry_read(49, 0xFFFFFFFF, nullptr, nullptr, back, nullptr, nullptr),
              P4PD_FAIL);
}

}    // namespace
