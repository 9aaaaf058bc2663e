/*
 * Drives the codecs of the keyed tables (hash, TCAM and flow) into a simulated chip and compares
 * the bytes it receives with values worked out by hand. A key record becomes a key image, for a
 * TCAM an x and a y image, and is written together with the packed action data, by
 * p4pd_entry_install in one call or by p4pd_hwkey_hwmask_build and p4pd_entry_write in two. Table
 * and TCAM writes arrive byte-reversed, flow entries in image order. The tests inspect the chip's
 * call log through writes() and restart it with chipsim::log_start() where an earlier install
 * would blur the counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chipsim/chipsim.hpp"
#include "codec_test_chip.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/test/support.hpp"
#include "vamir/p4pd.hpp"
#include "vamir/p4pd_codec.hpp"
#include "vamir/p4tbl_layout.hpp"

using sdk::test::unpacked;

namespace {

using bytes = std::vector<uint8_t>;
using chipsim::call_e;

using KeyedCodecTest = codec_test::chip_test;

// Expected pcs are looked up rather than written as constants, so the tests hold whatever program
// counters the chip set-up hands out.
uint8_t
pc_of (uint32_t table, uint8_t action)
{
    return sdk::asic::pd::asicpd_get_action_pc(table, action);
}

// Key and data share one 48-bit entry: the key image takes bits 0-23 and the data starts at bit
// 24, where 0x456 and 0x789 pack into 45 67 89. The entry BC 23 A1 45 67 89 is then reversed as a
// whole, so the last data byte comes first in the log.
TEST_F(KeyedCodecTest, WorkedKeyedWriteReachesTheChipByteReversed)
{
    vlan_mapping_swkey_t key = {0xABC, 0x123};
    vlan_mapping_actiondata_t data = {};
    data.action_params.vlan_mapping.rmac_vrf = 0x456;
    data.action_params.vlan_mapping.l2seg = 0x789;
    uint8_t hwkey[8] = {}, hwkey_y[8] = {};
    ASSERT_EQ(p4pd_hwkey_hwmask_build(P4TBL_ID_VLAN_MAPPING, &key, nullptr, hwkey, hwkey_y),
              P4PD_SUCCESS);
    // Both fields are 12 bits wide and split: the low bytes 0xBC and 0x23 fill bytes 0 and 1, and
    // the high nibbles share byte 2, vlan_id's A above l2seg's 1. The fourth byte is padding, as
    // the 24-bit key is rounded up to a multiple of 16 bits.
    EXPECT_EQ(bytes(hwkey, hwkey + 4), (bytes{0xBC, 0x23, 0xA1, 0x00}));
    EXPECT_EQ(bytes(hwkey_y, hwkey_y + 8), bytes(8, 0)) << "a hash key has no y image";

    ASSERT_EQ(p4pd_entry_write(P4TBL_ID_VLAN_MAPPING, 5, hwkey, hwkey_y, &data, true),
              P4PD_SUCCESS);
    auto log = writes();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].call, call_e::TABLE_WRITE);
    EXPECT_EQ(log[0].table_id, P4TBL_ID_VLAN_MAPPING);
    EXPECT_EQ(log[0].index, 5u);
    EXPECT_EQ(log[0].length, 48u);
    EXPECT_EQ(log[0].data, (bytes{0x89, 0x67, 0x45, 0xA1, 0x23, 0xBC}));
    EXPECT_FALSE(log[0].has_mask);
    EXPECT_TRUE(log[0].flag);

    vlan_mapping_swkey_t read_key;
    vlan_mapping_actiondata_t read_data;
    // The 0xA5 fill makes a field that the read leaves alone differ from its expected value; zeros
    // could hide it, as with action_id.
    memset(&read_key, 0xA5, sizeof(read_key));
    memset(&read_data, 0xA5, sizeof(read_data));
    ASSERT_EQ(p4pd_entry_read(P4TBL_ID_VLAN_MAPPING, 5, &read_key, nullptr, &read_data, nullptr,
                              false),
              P4PD_SUCCESS);
    EXPECT_EQ(unpacked(read_key.vlan_id), 0xABC);
    EXPECT_EQ(unpacked(read_key.l2seg), 0x123);
    EXPECT_EQ(unpacked(read_data.action_id), 0);
    EXPECT_EQ(unpacked(read_data.action_params.vlan_mapping.rmac_vrf), 0x456);
    EXPECT_EQ(unpacked(read_data.action_params.vlan_mapping.l2seg), 0x789);
}

// A TCAM bit is held as a pair: x = key & mask and y = ~key & mask. So (1, 0) matches a one, (0,
// 1) matches a zero and (0, 0) matches either.
TEST_F(KeyedCodecTest, TcamImagesFollowKeyAndMaskBitByBit)
{
    // ipv4_1_valid is key bit 1, 0x40 of byte 0.
    const struct {
        uint8_t key, mask, x, y;
    } encode[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1, 0}, {0, 1, 0, 1}};
    for (const auto &c : encode) {
        SCOPED_TRACE("key " + std::to_string(c.key) + " mask " + std::to_string(c.mask));
        flow_key_native_swkey_t key = {};
        flow_key_native_swkey_mask_t mask = {};
        key.ipv4_1_valid = c.key;
        mask.ipv4_1_valid_mask = c.mask;
        // This is key bit 0, so it would add 0x80 to x[0] if the encoder forgot to apply the mask.
        key.ipv6_1_valid = 1;    // outside the mask: matches anything
        uint8_t x[2] = {}, y[2] = {};
        ASSERT_EQ(p4pd_hwkey_hwmask_build(P4TBL_ID_FLOW_KEY_NATIVE, &key, &mask, x, y),
                  P4PD_SUCCESS);
        EXPECT_EQ(x[0], c.x ? 0x40 : 0);
        EXPECT_EQ(y[0], c.y ? 0x40 : 0);
    }

    // Decoding gives mask = x ^ y and key = x & ~y. The pair (1, 1) is one the encoder cannot
    // produce; it comes back as an unmasked zero, just like (0, 0).
    const struct {
        uint8_t x, y, key, mask;
    } decode[] = {{0, 0, 0, 0}, {1, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 0, 0}};
    for (const auto &c : decode) {
        SCOPED_TRACE("x " + std::to_string(c.x) + " y " + std::to_string(c.y));
        uint8_t x[2] = {static_cast<uint8_t>(c.x ? 0x40 : 0)};
        uint8_t y[2] = {static_cast<uint8_t>(c.y ? 0x40 : 0)};
        flow_key_native_swkey_t key;
        flow_key_native_swkey_mask_t mask;
        memset(&key, 0xA5, sizeof(key));
        memset(&mask, 0xA5, sizeof(mask));
        // The 3 is the key's length in bits, which the decoder also returns. The images are passed
        // in build order, not byte-reversed as the chip gets them.
        EXPECT_EQ(flow_key_native_hwkey_hwmask_decode(x, y, 3, &key, &mask), 3u);
        EXPECT_EQ(unpacked(key.ipv4_1_valid), c.key);
        EXPECT_EQ(unpacked(mask.ipv4_1_valid_mask), c.mask);
        EXPECT_EQ(unpacked(key.ipv6_1_valid), 0);
        EXPECT_EQ(unpacked(mask.ipv6_1_valid_mask), 0);
    }
}

// lif_id has 11 bits on the chip but 16 in the record. The surplus bits must be dropped when the
// image is built, or they would spill into neighbouring key fields.
TEST_F(KeyedCodecTest, KeyFieldsKeepOnlyTheirChipWidthInTheirPieces)
{
    tunnel_terminate_v4_swkey_t key = {};
    tunnel_terminate_v4_swkey_mask_t mask = {};
    key.lif_id = 0xFFFF;
    mask.lif_id_mask = 0xFFFF;
    uint8_t x[16] = {}, y[16] = {};
    // The builder returns the key's 120 bits, while the buffers have 16 bytes because the image is
    // rounded up to 128. The y image stays zero since each masked bit of the key is a one.
    EXPECT_EQ(tunnel_terminate_v4_hwkey_hwmask_build(&key, &mask, x, y), 120u);
    bytes expected(16, 0);
    expected[0] = 0xFF;     // lif_id bits 7-0 at 0-7
    expected[13] = 0xE0;    // bits 10-8 at 104-106
    EXPECT_EQ(bytes(x, x + 16), expected);
    EXPECT_EQ(bytes(y, y + 16), bytes(16, 0));

    // The build inputs serve as outputs here, so the old 0xFFFF has to be overwritten completely:
    // 0x7FF shows that the five bits above the chip width are cleared, not kept.
    EXPECT_EQ(tunnel_terminate_v4_hwkey_hwmask_decode(x, y, 120, &key, &mask), 120u);
    EXPECT_EQ(unpacked(key.lif_id), 0x7FF);
    EXPECT_EQ(unpacked(mask.lif_id_mask), 0x7FF);

    // Bit 8 alone lands in the high piece, far from the low byte.
    registered_mac_swkey_t mac = {};
    // The high piece holds value bits 11-8 at key bits 56-59, most significant first. Bit 8 is
    // therefore key bit 59, which is 0x10 of byte 7.
    mac.metadata_classic_nic_rmac_vrf = 0x100;
    uint8_t image[8] = {};
    ASSERT_EQ(p4pd_hwkey_hwmask_build(P4TBL_ID_REGISTERED_MAC, &mac, nullptr, image, nullptr),
              P4PD_SUCCESS);
    EXPECT_EQ(bytes(image, image + 8), (bytes{0, 0, 0, 0, 0, 0, 0x00, 0x10}));
    registered_mac_swkey_t back;
    EXPECT_EQ(registered_mac_key_decode(image, 60, &back), 60u);
    EXPECT_EQ(unpacked(back.metadata_classic_nic_rmac_vrf), 0x100);
}

// An overflow TCAM's action data sits in the same table as the hash entries, after them, so one
// install makes two writes with different indexes: row 3 of the TCAM and entry 4096 + 3 of the
// table. A change to the offset without a change to the hash table's size would let the two
// overlap.
TEST_F(KeyedCodecTest, OverflowTcamDataLivesBehindTheHashEntries)
{
    vlan_mapping_otcam_swkey_t key = {0xABC, 0x123};
    // The masks are wider than the 12-bit fields on purpose; the read below must return 0xFFF.
    vlan_mapping_otcam_swkey_mask_t mask = {0xFFFF, 0xFFFF};
    vlan_mapping_otcam_actiondata_t data = {};
    data.action_params.vlan_mapping.rmac_vrf = 0x456;
    data.action_params.vlan_mapping.l2seg = 0x789;
    ASSERT_EQ(p4pd_entry_install(P4TBL_ID_VLAN_MAPPING_OTCAM, 3, &key, &mask, &data),
              P4PD_SUCCESS);
    auto log = writes();
    ASSERT_EQ(log.size(), 2u);
    // The data first, at 4096 + 3, with the hash layout's key bits zero.
    EXPECT_EQ(log[0].call, call_e::TABLE_WRITE);
    EXPECT_EQ(log[0].table_id, P4TBL_ID_VLAN_MAPPING_OTCAM);
    EXPECT_EQ(log[0].index, 4099u);
    EXPECT_EQ(log[0].length, 48u);
    EXPECT_EQ(log[0].data, (bytes{0x89, 0x67, 0x45, 0x00, 0x00, 0x00}));
    // Then the 24-bit key, reversed over 4 bytes with its padding byte.
    EXPECT_EQ(log[1].call, call_e::TCAM_WRITE);
    EXPECT_EQ(log[1].index, 3u);
    EXPECT_EQ(log[1].length, 32u);
    EXPECT_EQ(log[1].data, (bytes{0x00, 0xA1, 0x23, 0xBC}));
    // The logged mask is the y image, the key's complement under a full mask. The complements
    // 0x543 and 0xEDC give 43 DC 5E 00 in image order, which is reversed like the key.
    EXPECT_EQ(log[1].mask, (bytes{0x00, 0x5E, 0xDC, 0x43}));

    vlan_mapping_otcam_swkey_t read_key;
    vlan_mapping_otcam_swkey_mask_t read_mask;
    vlan_mapping_otcam_actiondata_t read_data;
    ASSERT_EQ(p4pd_entry_read(P4TBL_ID_VLAN_MAPPING_OTCAM, 3, &read_key, &read_mask, &read_data,
                              nullptr, false),
              P4PD_SUCCESS);
    EXPECT_EQ(unpacked(read_key.vlan_id), 0xABC);
    EXPECT_EQ(unpacked(read_key.l2seg), 0x123);
    EXPECT_EQ(unpacked(read_mask.vlan_id_mask), 0xFFF);
    EXPECT_EQ(unpacked(read_mask.l2seg_mask), 0xFFF);
    EXPECT_EQ(unpacked(read_data.action_params.vlan_mapping.rmac_vrf), 0x456);
    EXPECT_EQ(unpacked(read_data.action_params.vlan_mapping.l2seg), 0x789);

    // The same scheme behind 8192 hash entries. The zeroed key part takes 40 bits, so 0xBEEF lies
    // at bits 40-55 and entry_valid at bit 56: 00 00 00 00 00 BE EF 80, logged in reverse.
    tunnel_terminate_sa_v4_otcam_swkey_t sa_key = {};
    tunnel_terminate_sa_v4_otcam_swkey_mask_t sa_mask = {};
    tunnel_terminate_sa_v4_otcam_actiondata_t sa_data = {};
    sa_data.action_params.tunnel_terminate_sa_a.outer_flow_id = 0xBEEF;
    sa_data.action_params.tunnel_terminate_sa_a.entry_valid = 1;
    // Without a restart the log would still hold the two writes of the first install and the size
    // check would see four.
    chipsim::log_start();
    ASSERT_EQ(p4pd_entry_install(P4TBL_ID_TUNNEL_TERMINATE_SA_V4_OTCAM, 3, &sa_key, &sa_mask,
                                 &sa_data),
              P4PD_SUCCESS);
    log = writes();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].index, 8195u);
    EXPECT_EQ(log[0].length, 64u);
    EXPECT_EQ(log[0].data, (bytes{0x80, 0xEF, 0xBE, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log[1].index, 3u);
    // The 40-bit key is padded to 48 bits, the next multiple of 16.
    EXPECT_EQ(log[1].length, 48u);
}

// p4pd_entry_write reverses the TCAM images in the caller's own buffers and does not turn them
// back. Images that have been written must be built anew before they are used for another write.
TEST_F(KeyedCodecTest, TcamWriterLeavesTheCallersImagesReversed)
{
    flow_key_native_swkey_t key = {};
    flow_key_native_swkey_mask_t mask = {};
    key.ipv6_1_valid = 1;
    mask.ipv6_1_valid_mask = 1;
    // The key bit stays zero under a set mask bit, so it shows up in y alone, as 0x20. With
    // ipv6_1_valid giving 0x80 in x, both images are non-zero and their reversal is visible.
    mask.tunnel_terminate_mask = 1;
    flow_key_native_actiondata_t data = {};
    uint8_t x[2] = {}, y[2] = {};
    ASSERT_EQ(p4pd_hwkey_hwmask_build(P4TBL_ID_FLOW_KEY_NATIVE, &key, &mask, x, y), P4PD_SUCCESS);
    ASSERT_EQ(x[0], 0x80);
    ASSERT_EQ(y[0], 0x20);
    ASSERT_EQ(p4pd_entry_write(P4TBL_ID_FLOW_KEY_NATIVE, 1, x, y, &data, false), P4PD_SUCCESS);
    EXPECT_EQ(bytes(x, x + 2), (bytes{0x00, 0x80}));
    EXPECT_EQ(bytes(y, y + 2), (bytes{0x00, 0x20}));
    auto log = writes();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].call, call_e::TCAM_WRITE);
    EXPECT_EQ(log[1].length, 16u);
    EXPECT_EQ(log[1].data, (bytes{0x00, 0x80}));
}

// In these tables the entry names its action by an 8-bit program counter in the first byte, and
// the parameters follow from bit 8. After the byte reversal the pc is the last byte of the write.
TEST_F(KeyedCodecTest, ProgramCounterTablesCarryTheActionsPc)
{
    flow_key_native_swkey_t key = {};
    flow_key_native_swkey_mask_t mask = {};
    flow_key_native_actiondata_t data = {};
    data.action_id = FLOW_KEY_NATIVE_NATIVE_IPV4_PACKET_ID;
    data.action_params.native_ipv4_packet.dscp_trace_msk = 0x3F;
    data.action_params.native_ipv4_packet.dscp_trace_val = 0x15;
    ASSERT_EQ(p4pd_entry_install(P4TBL_ID_FLOW_KEY_NATIVE, 2, &key, &mask, &data), P4PD_SUCCESS);
    uint8_t pc = pc_of(P4TBL_ID_FLOW_KEY_NATIVE, FLOW_KEY_NATIVE_NATIVE_IPV4_PACKET_ID);
    auto log = writes();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].length, 32u);
    // The two 6-bit fields join as 111111 010101 and give FD 50. With the pc in front and a zero
    // byte behind, pc FD 50 00 is reversed to 00 50 FD pc.
    EXPECT_EQ(log[0].data, (bytes{0x00, 0x50, 0xFD, pc}));

    // An action without fields: its pc, the rest of the 32 bits zero.
    data = {};
    data.action_id = FLOW_KEY_NATIVE_NATIVE_NONIP_PACKET_ID;
    // A value left in another action's parameters must not reach the chip when the chosen action
    // has no fields.
    data.action_params.native_ipv4_packet.dscp_trace_msk = 0x3F;
    chipsim::log_start();
    ASSERT_EQ(p4pd_entry_install(P4TBL_ID_FLOW_KEY_NATIVE, 2, &key, &mask, &data), P4PD_SUCCESS);
    pc = pc_of(P4TBL_ID_FLOW_KEY_NATIVE, FLOW_KEY_NATIVE_NATIVE_NONIP_PACKET_ID);
    log = writes();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].data, (bytes{0, 0, 0, pc}));
    flow_key_native_actiondata_t back;
    memset(&back, 0xA5, sizeof(back));
    ASSERT_EQ(p4pd_entry_read(P4TBL_ID_FLOW_KEY_NATIVE, 2, &key, &mask, &back, nullptr, false),
              P4PD_SUCCESS);
    // The chip holds only the pc, so the read has to map it back to the action id.
    EXPECT_EQ(unpacked(back.action_id), FLOW_KEY_NATIVE_NATIVE_NONIP_PACKET_ID);
    // The record is three bytes long: the action id and two parameter bytes, which must be cleared
    // and not keep the 0xA5 fill.
    EXPECT_EQ(bytes(&back.action_id + 1, &back.action_id + sizeof(back)), bytes(2, 0));

    // Tables whose actions carry no data write the pc alone in 16 bits.
    for (uint32_t id : {P4TBL_ID_FLOW_KEY_TUNNELED, P4TBL_ID_CHECKSUM}) {
        SCOPED_TRACE(p4tbl::tables[id].name);
        // Action 3 followed by a garbage byte. The garbage is neither written nor read back: the
        // entry is the pc and a zero byte, and the second byte read is 0.
        uint8_t record[2] = {3, 0x77};
        uint8_t swkey[8] = {}, swmask[8] = {};
        chipsim::log_start();
        ASSERT_EQ(p4pd_entry_install(id, 4, swkey, swmask, record), P4PD_SUCCESS);
        log = writes();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].length, 16u);
        EXPECT_EQ(log[0].data, (bytes{0, pc_of(id, 3)}));
        uint8_t read[2] = {0xA5, 0xA5};
        ASSERT_EQ(p4pd_entry_read(id, 4, swkey, swmask, read, nullptr, false), P4PD_SUCCESS);
        EXPECT_EQ(bytes(read, read + 2), (bytes{3, 0}));
    }

    // An action without program counter cannot be encoded.
    chipsim::action_pc_set(P4TBL_ID_FLOW_KEY_NATIVE, FLOW_KEY_NATIVE_NATIVE_IPV4_PACKET_ID, 0xFF);
    data.action_id = FLOW_KEY_NATIVE_NATIVE_IPV4_PACKET_ID;
    chipsim::log_start();
    EXPECT_EQ(p4pd_entry_install(P4TBL_ID_FLOW_KEY_NATIVE, 2, &key, &mask, &data), P4PD_FAIL);
    EXPECT_TRUE(writes().empty());
}

// The key is laid in two parts, bits 0-511 and bits 544-671. The action data fills the gap between
// them, from bit 512, and continues at bit 672. Unlike table and TCAM writes, the HBM write
// carries the entry in image order, so the expected bytes below are not reversed.
TEST_F(KeyedCodecTest, FlowEntryPutsTheActionDataAroundTheKeysSecondHalf)
{
    flow_swkey_t key = {};
    key.metadata_flow_key_outer_flow_id = 0x1234;
    key.metadata_flow_key_rsvd = 0x1F;
    key.metadata_flow_key_port_id = 0x7FF;
    // The record keeps the address with its least significant byte first, the entry the other way
    // round: sip[15] lands in byte 68 and sip[0] in byte 68 + 15 = 83.
    key.metadata_flow_key_sip[0] = 0x01;
    key.metadata_flow_key_sip[15] = 0x80;
    flow_actiondata_t data = {};
    data.action_params.flow_hash.flow_idx = 0x1FFFFF;
    data.action_params.flow_hash.hint1 = 0xFFFFF;
    data.action_params.flow_hash.entry_valid = 1;
    ASSERT_EQ(p4pd_entry_install(P4TBL_ID_FLOW, 7, &key, nullptr, &data), P4PD_SUCCESS);
    auto log = writes();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].call, call_e::HBM_WRITE);
    EXPECT_EQ(log[0].length, 944u);
    // 944 bits are 118 bytes. A field's first byte is its start bit divided by 8; entry_valid at
    // bit 930 is byte 116, bit 2 from the top, hence 0x20.
    bytes expected(118, 0);
    expected[22] = 0x12;    // outer_flow_id, bits 176-191
    expected[23] = 0x34;
    expected[24] = 0xFF;    // rsvd and port_id share bits 192-207
    expected[25] = 0xFF;
    expected[64] = 0xFF;    // flow_idx, bits 512-532
    expected[65] = 0xFF;
    expected[66] = 0xF8;
    expected[68] = 0x80;    // sip, bits 544-671, most significant bit first
    expected[83] = 0x01;
    expected[84] = 0xFF;    // hint1, bits 672-691
    expected[85] = 0xFF;
    expected[86] = 0xF0;
    expected[116] = 0x20;   // entry_valid, bit 930
    EXPECT_EQ(log[0].data, expected);

    flow_swkey_t read_key;
    flow_actiondata_t read_data;
    memset(&read_key, 0xA5, sizeof(read_key));
    memset(&read_data, 0xA5, sizeof(read_data));
    ASSERT_EQ(p4pd_entry_read(P4TBL_ID_FLOW, 7, &read_key, nullptr, &read_data, nullptr, false),
              P4PD_SUCCESS);
    // Whole records can be compared because the values set above fit their chip widths; a wider
    // value would come back cut.
    EXPECT_EQ(memcmp(&read_key, &key, sizeof(key)), 0);
    EXPECT_EQ(memcmp(&read_data, &data, sizeof(data)), 0);

    // The flow tables have one action; another cannot be placed.
    data.action_id = 1;
    chipsim::log_start();
    // The failure must come before the HBM write. This differs from the hash tables, where an
    // unknown action is written with zero data.
    EXPECT_EQ(p4pd_entry_install(P4TBL_ID_FLOW_OHASH, 7, &key, nullptr, &data), P4PD_FAIL);
    EXPECT_TRUE(writes().empty());
}

// An action id that the table does not know is no error here: the key is written as usual and the
// data bits are zero, so 0x456 does not appear. The length must stay 48, as the key bytes would
// otherwise end up elsewhere after the reversal.
TEST_F(KeyedCodecTest, HashEntryOfAnUnknownActionKeepsItsLengthWithZeroData)
{
    vlan_mapping_swkey_t key = {0xABC, 0x123};
    vlan_mapping_actiondata_t data = {};
    data.action_id = 1;
    data.action_params.vlan_mapping.rmac_vrf = 0x456;
    ASSERT_EQ(p4pd_entry_install(P4TBL_ID_VLAN_MAPPING, 0, &key, nullptr, &data), P4PD_SUCCESS);
    auto log = writes();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].length, 48u);
    EXPECT_EQ(log[0].data, (bytes{0, 0, 0, 0xA1, 0x23, 0xBC}));
}

TEST_F(KeyedCodecTest, KeyedWritersRefuseADataMaskAndWriteNothing)
{
    // The loop relies on the ids from P4TBL_ID_FLOW_OHASH to P4TBL_ID_CHECKSUM being consecutive
    // keyed tables; a table of another kind added between them would be tested by the wrong rule.
    for (uint32_t id = P4TBL_ID_FLOW_OHASH; id <= P4TBL_ID_CHECKSUM; id++) {
        SCOPED_TRACE(p4tbl::tables[id].name);
        bytes x(P4PD_ENTRY_BUFFER_BYTES, 0), y(P4PD_ENTRY_BUFFER_BYTES, 0);
        // A single marked byte at the front of a zero image: a reversal would move it and x[0]
        // would read 0.
        x[0] = 0x01;
        bytes data(p4tbl::tables[id].swdata_size, 0), mask(data.size(), 0xFF);
        chipsim::log_start();
        EXPECT_EQ(p4pd_entry_write_with_datamask(id, 1, x.data(), y.data(), data.data(),
                                                 mask.data(), false),
                  P4PD_FAIL);
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(x[0], 0x01) << "the key images are not reversed either";
    }
}

TEST_F(KeyedCodecTest, TcamReadOfNothingFailsAndTouchesNoRecord)
{
    for (uint32_t id = P4TBL_ID_VLAN_MAPPING_OTCAM; id <= P4TBL_ID_CHECKSUM; id++) {
        SCOPED_TRACE(p4tbl::tables[id].name);
        // The 64-byte buffers are compared whole, so a write past a record's end but within the
        // buffer would be noticed as well as one inside the record.
        bytes key(64, 0xA5), mask(64, 0xA5), data(64, 0xA5);
        EXPECT_EQ(p4pd_entry_read(id, 9, key.data(), mask.data(), data.data(), nullptr, false),
                  P4PD_FAIL);
        EXPECT_EQ(key, bytes(64, 0xA5));
        EXPECT_EQ(mask, bytes(64, 0xA5));
        EXPECT_EQ(data, bytes(64, 0xA5));
    }
    // Hash and flow reads of nothing fail the same way.
    for (uint32_t id : {P4TBL_ID_VLAN_MAPPING, P4TBL_ID_REGISTERED_MAC}) {
        bytes key(64, 0xA5), data(64, 0xA5);
        EXPECT_EQ(p4pd_entry_read(id, 9, key.data(), nullptr, data.data(), nullptr, false),
                  P4PD_FAIL);
        EXPECT_EQ(key, bytes(64, 0xA5));
        EXPECT_EQ(data, bytes(64, 0xA5));
    }
}

// fail_next makes the chip refuse the next call of the given kind. An install must pass the
// refusal on as P4PD_FAIL and must not carry on with the calls that would have followed.
TEST_F(KeyedCodecTest, ChipRefusalsStopTheWriteAndFailTheRead)
{
    tunnel_terminate_v4_swkey_t key = {};
    tunnel_terminate_v4_swkey_mask_t mask = {};
    tunnel_terminate_v4_actiondata_t data = {};
    // A key must not go to the TCAM without its data in place.
    chipsim::fail_next(call_e::TABLE_WRITE);
    EXPECT_EQ(p4pd_entry_install(P4TBL_ID_TUNNEL_TERMINATE_V4, 1, &key, &mask, &data), P4PD_FAIL);
    // The refused call is itself logged, so one line means that no TCAM write came after it.
    auto log = writes();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].call, call_e::TABLE_WRITE);

    // Here the data write goes through first and only the key is refused; the install still has to
    // report failure.
    chipsim::fail_next(call_e::TCAM_WRITE);
    EXPECT_EQ(p4pd_entry_install(P4TBL_ID_TUNNEL_TERMINATE_V4, 1, &key, &mask, &data), P4PD_FAIL);

    chipsim::fail_next(call_e::HBM_WRITE);
    flow_swkey_t flow_key = {};
    flow_actiondata_t flow_data = {};
    EXPECT_EQ(p4pd_entry_install(P4TBL_ID_FLOW, 1, &flow_key, nullptr, &flow_data), P4PD_FAIL);

    // The key is read but its data is not: no entry comes back.
    ASSERT_EQ(p4pd_entry_install(P4TBL_ID_TUNNEL_TERMINATE_V4, 2, &key, &mask, &data),
              P4PD_SUCCESS);
    chipsim::fail_next(call_e::TABLE_READ);
    // The fill shows that the failed read leaves the action id untouched.
    memset(&data, 0xA5, sizeof(data));
    EXPECT_EQ(p4pd_entry_read(P4TBL_ID_TUNNEL_TERMINATE_V4, 2, &key, &mask, &data, nullptr, false),
              P4PD_FAIL);
    EXPECT_EQ(unpacked(data.action_id), 0xA5);
}

// The value bits of the fields, each cut to its chip width.
template <typename Field, typename Bit>
bytes
fields_of (const bytes &record, std::span<const Field> fields, Bit bit)
{
    // Bits that belong to no field stay zero, which is also what the codec must return for them.
    bytes out(record.size(), 0);
    for (const Field &f : fields) {
        for (uint32_t b = 0; b < f.bits; b++) {
            // Records count bits from the least significant one, so a field at offset 1 with 11
            // bits covers record bits 8-18 and bits 19-23 are dropped. The predicate receives this
            // record-wide number and may look it up in more than one record.
            uint32_t at = f.offset * 8u + b;
            if (bit(at)) {
                out[at / 8] = static_cast<uint8_t>(out[at / 8] | (1u << at % 8));
            }
        }
    }
    return out;
}

bool
bit_of (const bytes &b, uint32_t at)
{
    return (b[at / 8] >> at % 8) & 1;
}

// Random records with garbage everywhere: the key (TCAM: the key under its
// mask, and the mask) and the action's fields come back cut to their chip
// widths.
TEST_F(KeyedCodecTest, EveryKeyedTableReadsBackWhatWasInstalled)
{
    // The fixed seed gives the same records on each run, so a failure can be repeated from its
    // table name and round.
    std::mt19937 rng(20240612);
    auto random_bytes = [&](size_t n) {
        bytes b(n);
        for (uint8_t &v : b) {
            v = static_cast<uint8_t>(rng());
        }
        return b;
    };
    for (uint32_t id = P4TBL_ID_FLOW_OHASH; id <= P4TBL_ID_CHECKSUM; id++) {
        const p4tbl::table_s &t = p4tbl::tables[id];
        const p4tbl::layout_s &l = p4tbl::layouts[id];
        for (int round = 0; round < 6; round++) {
            SCOPED_TRACE(std::string(t.name) + " round " + std::to_string(round));
            bytes key = random_bytes(t.swkey_size), mask = random_bytes(t.swkey_size);
            bytes data = random_bytes(t.swdata_size);
            uint8_t action = static_cast<uint8_t>(rng() % t.num_actions);
            // The first byte of the data record selects the action and must name an existing one,
            // unlike the rest, which may be garbage.
            data[0] = action;

            std::span<const p4tbl::key_field_s> key_fields = l.key.fields;
            // Key bits outside a TCAM mask are lost in the x and y images and read back as zero. A
            // key of a table without ternary match comes back regardless of the random mask passed
            // along.
            bytes expected_key = fields_of(key, key_fields, [&](uint32_t at) {
                return bit_of(key, at) && (!l.key.ternary || bit_of(mask, at));
            });
            bytes expected_mask =
                fields_of(mask, key_fields, [&](uint32_t at) { return bit_of(mask, at); });
            bytes expected_data = fields_of(data, l.actions[action],
                                            [&](uint32_t at) { return bit_of(data, at); });
            // fields_of copies the action's fields alone, so the action id has to be put back by
            // hand.
            expected_data[0] = action;

            uint32_t index = rng() % 64;
            ASSERT_EQ(p4pd_entry_install(id, index, key.data(), mask.data(), data.data()),
                      P4PD_SUCCESS);
            bytes read_key(key.size(), 0xA5), read_mask(key.size(), 0xA5);
            bytes read_data(data.size(), 0xA5);
            ASSERT_EQ(p4pd_entry_read(id, index, read_key.data(), read_mask.data(),
                                      read_data.data(), nullptr, false),
                      P4PD_SUCCESS);
            EXPECT_EQ(read_key, expected_key);
            // A table without ternary match has no mask to return and must leave the caller's
            // buffer at its fill.
            EXPECT_EQ(read_mask, l.key.ternary ? expected_mask : bytes(key.size(), 0xA5));
            EXPECT_EQ(read_data, expected_data);
        }
    }
}

}    // namespace
