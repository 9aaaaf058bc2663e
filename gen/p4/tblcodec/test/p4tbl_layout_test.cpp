/*
 * Checks the layout tables themselves, without a chip or the codecs. key_image builds a key image
 * by walking a table's field and piece descriptions, so a wrong bit position shows here apart from
 * any encoder fault. The second test holds the entry and TCAM widths against written-out numbers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sdk/lib/p4/p4_utils.hpp"
#include "vamir/p4tbl_layout.hpp"

namespace {

using bytes = std::vector<uint8_t>;

// The key image of a key record, each field's pieces at their bits.
bytes
key_image (uint32_t table, void *swkey)
{
    const p4tbl::layout_s &l = p4tbl::layouts[table];
    // Rounding up to 16 bits gives the 24-bit key four bytes and the 60-bit key eight.
    bytes image(p4tbl::round_up_16(l.key.bits) / 8, 0);
    auto *record = static_cast<uint8_t *>(swkey);
    for (const p4tbl::key_field_s &f : l.key.fields) {
        for (uint8_t i = 0; i < f.npieces; i++) {
            const p4tbl::key_piece_s &p = f.pieces[i];
            // Both hi and lo belong to the piece, hence the + 1: lif_id's bits 10-8 are three bits
            // copied to key bit 104.
            p4pd_utils_copy_le_src_to_be_dest(image.data(), p.at, record + f.offset, p.lo,
                                              static_cast<uint16_t>(p.hi - p.lo + 1));
        }
    }
    return image;
}

TEST(P4tblLayout, SplitKeyFieldsLandInTheirPieces)
{
    // vlan_id 0xABC and l2seg 0x123: the high nibbles share byte 2.
    vlan_mapping_swkey_t vlan = {0xABC, 0x123};
    EXPECT_EQ(key_image(P4TBL_ID_VLAN_MAPPING, &vlan), (bytes{0xBC, 0x23, 0xA1, 0x00}));
    vlan_mapping_otcam_swkey_t otcam = {0xABC, 0x123};
    EXPECT_EQ(key_image(P4TBL_ID_VLAN_MAPPING_OTCAM, &otcam), (bytes{0xBC, 0x23, 0xA1, 0x00}));

    // Bit 8 of the VRF goes to the high piece at key bits 56-59.
    registered_mac_swkey_t mac = {{0x55, 0x44, 0x33, 0x22, 0x11, 0x00}, 0x100};
    EXPECT_EQ(key_image(P4TBL_ID_REGISTERED_MAC, &mac),
              (bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x10}));

    // lif_id's bits 10-8 sit at 104-106, far from its low byte at 0-7.
    tunnel_terminate_v4_swkey_t tt = {};
    tt.lif_id = 0x7FF;
    bytes expected(16, 0);
    expected[0] = 0xFF;
    expected[13] = 0xE0;
    EXPECT_EQ(key_image(P4TBL_ID_TUNNEL_TERMINATE_V4, &tt), expected);
}

TEST(P4tblLayout, KeyedEntriesAndTcamRowsHaveTheirWidths)
{
    const struct {
        // A tcam_bits of 0 marks a table without TCAM; elsewhere it is the key width rounded up to
        // 16, as 216 to 224. The overflow tables keep the hash layout, so their data starts after
        // the key width, at 24 or 40.
        uint32_t id;
        uint16_t key_bits, tcam_bits, entry_bits, data_start;
        uint32_t data_index_offset;
    } cases[] = {
        {P4TBL_ID_FLOW, 640, 0, 944, 512, 0},
        {P4TBL_ID_VLAN_MAPPING, 24, 0, 48, 24, 0},
        {P4TBL_ID_VLAN_MAPPING_OTCAM, 24, 32, 48, 24, 4096},
        {P4TBL_ID_TUNNEL_TERMINATE_V6, 216, 224, 16, 0, 0},
        {P4TBL_ID_TUNNEL_TERMINATE_SA_V4_OTCAM, 40, 48, 64, 40, 8192},
        {P4TBL_ID_FLOW_KEY_NATIVE, 3, 16, 32, 8, 0},
        {P4TBL_ID_CHECKSUM, 8, 16, 16, 8, 0},
    };
    for (const auto &c : cases) {
        const p4tbl::layout_s &l = p4tbl::layouts[c.id];
        SCOPED_TRACE(p4tbl::tables[c.id].name);
        EXPECT_EQ(l.key.bits, c.key_bits);
        EXPECT_EQ(l.tcam.bits, c.tcam_bits);
        EXPECT_EQ(l.entry.bits, c.entry_bits);
        EXPECT_EQ(l.entry.data_start, c.data_start);
        EXPECT_EQ(l.tcam.data_index_offset, c.data_index_offset);
    }
    // The flow data resumes here, after the key's second part at bits 544-671.
    EXPECT_EQ(p4tbl::layouts[P4TBL_ID_FLOW].split.second_start, 672);
}

}    // namespace
