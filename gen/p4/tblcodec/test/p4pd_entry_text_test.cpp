/*
 * Tests the two functions that turn a P4 table entry into text, one fed with software records, the
 * other with the raw image of a hardware entry. The helpers software and hardware bind one call's
 * arguments into a text_fn. That is then called by run on a buffer of a chosen length, with checks
 * on bounds, clearing and termination. The tests compare the text with literal listings, whole or
 * in part, and two of them repeat the call at each buffer length up to the full text's. Hardware
 * images are written out as bytes or built by image_s in logical bit order, then byte-reversed for
 * tables delivered that way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_utils.hpp"
#include "vamir/p4pd_debug.hpp"
#include "vamir/p4pd_records.hpp"

namespace {

using bytes = std::vector<uint8_t>;

// A text function on a buffer of the given length.
using text_fn = std::function<p4pd_error_t(char *, uint16_t)>;

// Text and result are kept together because neither implies the other: a cut text comes with
// success, and a failing call may still leave a title.
struct text_s {
    std::string text;
    p4pd_error_t ret;
};

// Runs fn on a buffer of len bytes pre-filled with 'x', so that the text
// must clear it: everything up to the first NUL, and the result.
text_s
run (const text_fn &fn, uint16_t len)
{
    // One byte more than fn is told about: the extra 'x' at index len is a guard that changes if
    // fn writes past its limit.
    std::vector<char> buffer(len + 1u, 'x');
    p4pd_error_t ret = fn(buffer.data(), len);
    EXPECT_EQ(buffer[len], 'x') << "wrote past the buffer of " << len;
    // With no bytes to write, not even a NUL is expected, so the termination check below must be
    // skipped.
    if (len == 0) {
        return {"", ret};
    }
    for (uint16_t i = 0; i < len; i++) {
        if (buffer[i] != '\0') {
            continue;
        }
        // From the first NUL on, the whole rest must be zero; an 'x' left here means that fn wrote
        // only its text and did not clear the buffer.
        for (uint16_t j = i; j < len; j++) {
            EXPECT_EQ(buffer[j], '\0') << "buffer not cleared at " << j;
        }
        return {std::string(buffer.data(), i), ret};
    }
    // Reached only when no NUL was found in len bytes. The text is built with an explicit length,
    // since reading it as a C string would run past the end.
    ADD_FAILURE() << "text of a " << len << "-byte buffer not NUL-terminated";
    return {std::string(buffer.data(), len), ret};
}

// Drops the result code, so a test that cares about it calls run instead. The default of 4096 must
// stay above the longest text compared, or that text would arrive cut.
std::string
text_of (const text_fn &fn, uint16_t len = 4096)
{
    return run(fn, len).text;
}

// Every shorter buffer holds the full text cut at its last byte, and the
// result is still the full text's.
void
expect_cut_at_every_length (const text_fn &fn)
{
    // The reference text. It must itself fit into 4096 bytes, or the comparisons below would
    // measure against a text already cut.
    text_s full = run(fn, 4096);
    // Starts at the empty buffer and ends at size() + 1, the first length that holds the text and
    // its NUL. A text of 19 characters is tried with lengths 0 to 20.
    for (uint16_t len = 0; len <= full.text.size() + 1; len++) {
        text_s cut = run(fn, len);
        // One byte goes to the NUL, so a buffer of 10 shows 9 characters. Length 0 is handled
        // apart because 0 - 1 would wrap to a huge count and ask for the full text.
        EXPECT_EQ(cut.text, full.text.substr(0, len ? len - 1u : 0)) << "buffer of " << len;
        EXPECT_EQ(cut.ret, P4PD_SUCCESS) << "buffer of " << len;
    }
}

// ---- software records ------------------------------------------------------

text_fn
software (uint32_t table, uint32_t index, void *key, void *mask, void *data)
{
    // The record pointers are captured, not the records: these must outlive the returned function,
    // and later changes to them show in the next call.
    return [=](char *buffer, uint16_t len) {
        return p4pd_table_ds_decoded_string_get(table, index, key, mask, data, buffer, len);
    };
}

// Holds one overflow TCAM entry as members, so that the pointers bound by otcam_entry stay valid
// for the whole test. Tests also pass single records of it to other tables.
struct SoftwareText : ::testing::Test {
    vlan_mapping_otcam_swkey_t key{};
    vlan_mapping_otcam_swkey_mask_t mask{};
    vlan_mapping_otcam_actiondata_t data{};

    void SetUp() override
    {
        key.vlan_id = 0x64;
        key.l2seg = 1;
        // The masks differ in width from each other and from the key values, so a mask printed
        // beside the wrong field would show.
        mask.vlan_id_mask = 0xfff;
        mask.l2seg_mask = 0xffff;
        data.action_params.vlan_mapping.rmac_vrf = 2;
        data.action_params.vlan_mapping.l2seg = 1;
    }

    // Binds table 7 at index 5. The action id stays 0 from the value-initialised data, which
    // selects the table's vlan_mapping action.
    text_fn otcam_entry() { return software(7, 5, &key, &mask, &data); }
};

// Pins the full layout: the index in hexadecimal and decimal, each key field followed directly by
// its mask, then the action name and its parameters.
TEST_F(SoftwareText, TcamEntryListsKeyWithMasksThenTheAction)
{
    EXPECT_EQ(run(otcam_entry(), 256).text,
              "Table Entry Fields\n"
              "Table : P4TBL_ID_VLAN_MAPPING_OTCAM, Index : 0x5/5\n"
              "Key :\n"
              "vlan_id : 0x64\n"
              "vlan_id_mask : 0xfff\n"
              "l2seg : 0x1\n"
              "l2seg_mask : 0xffff\n"
              "Action : VLAN_MAPPING_OTCAM_VLAN_MAPPING_ID\n"
              "rmac_vrf : 0x2\n"
              "l2seg : 0x1\n");
    EXPECT_EQ(run(otcam_entry(), 256).ret, P4PD_SUCCESS);
}

TEST_F(SoftwareText, ShortBuffersHoldTheTextCutAtTheirEnd)
{
    expect_cut_at_every_length(otcam_entry());
    // The title fits a 20-byte buffer whatever the table id.
    EXPECT_EQ(run(software(3, 0, &key, nullptr, &data), 20).text, "Table Entry Fields\n");
    // The title has 19 characters and needs 20 bytes with its NUL. At 19 it is cut and the call
    // ends with success before id 49, which has no table, can make it fail.
    EXPECT_EQ(run(software(49, 0, &key, nullptr, &data), 19).ret, P4PD_SUCCESS);
}

// The title is written before the id is looked up, so it remains in the buffer although the call
// fails.
TEST_F(SoftwareText, IdWithoutTableKeepsTheTitleAlone)
{
    for (uint32_t id : {0u, 49u, 1000u}) {
        text_s t = run(software(id, 0, &key, &mask, &data), 2048);
        EXPECT_EQ(t.text, "Table Entry Fields\n") << id;
        EXPECT_EQ(t.ret, P4PD_FAIL) << id;
    }
}

TEST_F(SoftwareText, MissingRecordsShortenTheText)
{
    const std::string title = "Table Entry Fields\n";
    // A TCAM key without its mask is left out; the action still prints.
    EXPECT_EQ(text_of(software(7, 5, &key, nullptr, &data)),
              title + "Table : P4TBL_ID_VLAN_MAPPING_OTCAM, Index : 0x5/5\n"
                      "Action : VLAN_MAPPING_OTCAM_VLAN_MAPPING_ID\nrmac_vrf : 0x2\nl2seg : 0x1\n");
    // A hash table without its key ends after the table line.
    EXPECT_EQ(text_of(software(3, 0x1f, nullptr, nullptr, &data)),
              title + "Table : P4TBL_ID_VLAN_MAPPING, Index : 0x1f/31\n");
    // Without action data the text ends after the key.
    vlan_mapping_swkey_t hash_key{0xabc, 0x123};
    // A null mask does no harm here, unlike for the TCAM above: a hash key is printed without mask
    // lines.
    EXPECT_EQ(text_of(software(3, 0, &hash_key, nullptr, nullptr)),
              title + "Table : P4TBL_ID_VLAN_MAPPING, Index : 0x0/0\n"
                      "Key :\nvlan_id : 0xabc\nl2seg : 0x123\n");
    // Index tables read no key.
    l2seg_actiondata_t l2seg{};
    l2seg.action_params.l2seg.replicate_idx = 0x10;
    // Key and mask are passed although the table has neither, and the text must go straight from
    // the table line to the action. Fields left at zero are printed too.
    EXPECT_EQ(text_of(software(24, 2, &hash_key, &mask, &l2seg)),
              title + "Table : P4TBL_ID_L2SEG, Index : 0x2/2\nAction : L2SEG_L2SEG_ID\n"
                      "host_rcvr_ukuc : 0x0\nhost_rcvr_ukmc : 0x0\nhost_rcvr_bcast : 0x0\n"
                      "replicate_idx : 0x10\n");
}

TEST_F(SoftwareText, ByteArraysPrintTheirElementsInOrder)
{
    registered_mac_swkey_t mac{};
    const uint8_t address[] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};    // 00:11:22:33:44:55
    // The record stores the address with its last byte first, and the text follows the storage
    // order: two digits for each byte, one 0x in front, no separators.
    memcpy(mac.hdr_ethernet_1_dstAddr, address, sizeof(address));
    EXPECT_NE(text_of(software(6, 0, &mac, nullptr, nullptr))
                  .find("\nhdr_ethernet_1_dstAddr : 0x554433221100\n"
                        "metadata_classic_nic_rmac_vrf : 0x0\n"),
              std::string::npos);

    p4i_stats_actiondata_t stats{};
    // Element 0 is printed first, so a counter value of 1 reads 0x01 followed by seven zero bytes,
    // not as a number with leading zeros.
    stats.action_params.p4i_stats.rx_from_host[0] = 1;
    EXPECT_NE(text_of(software(25, 0, nullptr, nullptr, &stats))
                  .find("\nrx_from_host : 0x0100000000000000\n"),
              std::string::npos);
}

TEST_F(SoftwareText, ActionsByIdAndUnknownActions)
{
    flow_key_native_actiondata_t native{};
    // An action without parameters gives its name line and nothing after it.
    native.action_id = 3;
    EXPECT_EQ(text_of(software(12, 0, nullptr, nullptr, &native)),
              "Table Entry Fields\nTable : P4TBL_ID_FLOW_KEY_NATIVE, Index : 0x0/0\n"
              "Action : FLOW_KEY_NATIVE_NATIVE_NONIP_PACKET_ID\n");
    // One past the last action id that the table knows: the text stops after the table line, with
    // no action line at all.
    native.action_id = 4;
    EXPECT_EQ(text_of(software(12, 0, nullptr, nullptr, &native)),
              "Table Entry Fields\nTable : P4TBL_ID_FLOW_KEY_NATIVE, Index : 0x0/0\n");

    conntrack_ingress_actiondata_t ct{};
    ct.action_params.conntrack_ingress_full.ct_log = 7;
    EXPECT_NE(text_of(software(22, 0, nullptr, nullptr, &ct)).find("sw_state : 0x0\nct_log : 0x7\n"),
              std::string::npos);
    // The record still holds the 7 stored as ct_log through the full action. Only the id changes,
    // so the missing ct_log below shows that the id picks the field list.
    ct.action_id = 1;
    std::string sloppy = text_of(software(22, 0, nullptr, nullptr, &ct));
    EXPECT_NE(sloppy.find("CONNTRACK_INGRESS_CONNTRACK_INGRESS_SLOPPY_ID\n"), std::string::npos);
    EXPECT_EQ(sloppy.find("ct_log"), std::string::npos);

    // Both flow tables name their one action after the flow table.
    flow_ohash_swkey_t flow_key{};
    flow_ohash_actiondata_t flow{};
    EXPECT_NE(text_of(software(1, 0, &flow_key, nullptr, &flow))
                  .find("\nAction : FLOW_FLOW_HASH_ID\nflow_idx : 0x0\n"),
              std::string::npos);
}

// ---- hardware images -------------------------------------------------------

text_fn
hardware (uint32_t table, uint32_t index, bytes x, const bytes *y, uint16_t bits)
{
    // The y image is copied here because the caller's pointer may refer to a local. A separate
    // flag remembers whether there was one, as a null y and an empty y are different inputs.
    bytes y_copy = y ? *y : bytes();
    bool with_y = y != nullptr;
    return [=](char *buffer, uint16_t len) mutable {
        bytes x_image = x, y_image = y_copy;    // the call must not need to write them
        return p4pd_table_entry_decoded_string_get(table, index, x_image.data(),
                                                   with_y ? y_image.data() : nullptr, bits,
                                                   buffer, len);
    };
}

// Which of the two headers appears depends on the y image alone: without one the entry header is
// printed, with one the key header, even for a hash table.
const std::string ENTRY_HEADER =
    "!!!! Decode HW table entry into (Table Key + Actiondata)/Actiondata!!!! \n";
const std::string KEY_HEADER = "!!!! Decode HW table entry into Table Key !!!! \n";

// A logical image with value placed at image bit at (most significant bit
// first), handed over as the chip delivers it: reversed for SRAM and TCAM.
struct image_s {
    // Byte 0 holds image bits 0 to 7, with bit 0 as its most significant bit. HBM tests hand this
    // over directly, the others go through chip().
    bytes logical;

    explicit image_s(size_t n) : logical(n, 0) {}
    image_s &put(uint32_t value, uint16_t at, uint16_t bits)
    {
        // Takes the low bits of value, read as little-endian bytes, and places them most
        // significant bit first. put(0x456, 24, 12) fills byte 3 with 0x45 and the upper half of
        // byte 4 with 0x6.
        p4pd_utils_copy_le_src_to_be_dest(logical.data(), at, reinterpret_cast<uint8_t *>(&value),
                                          0, bits);
        return *this;
    }
    bytes chip() const
    {
        // Reverses a copy, so the logical image can still be extended or converted again
        // afterwards.
        bytes b = logical;
        p4pd_utils_swizzle_bytes(b.data(), static_cast<uint16_t>(b.size() * 8));
        return b;
    }
};

// Reversed, the bytes read BC 23 A1 45 67 89. The low bytes of vlan_id and l2seg come first, then
// their top digits A and 1 share a byte, giving 0xabc and 0x123. The remaining 24 bits are 0x456
// and 0x789.
const bytes VLAN_MAPPING_ENTRY = {0x89, 0x67, 0x45, 0xA1, 0x23, 0xBC};
const std::string VLAN_MAPPING_TEXT = "Table: P4TBL_ID_VLAN_MAPPING, Index 0x5/5\n"
                                      "vlan_id: 0xabc\n"
                                      "l2seg: 0x123\n"
                                      "Action: VLAN_MAPPING_VLAN_MAPPING_ID\n"
                                      "rmac_vrf: 0x456\n"
                                      "l2seg: 0x789\n";

TEST(HardwareText, HashEntryListsKeyThenAction)
{
    text_s t = run(hardware(3, 5, VLAN_MAPPING_ENTRY, nullptr, 48), 4096);
    EXPECT_EQ(t.text, ENTRY_HEADER + VLAN_MAPPING_TEXT);
    EXPECT_EQ(t.ret, P4PD_SUCCESS);
    // The buffer lengths in the next test are derived from this size; a changed header text fails
    // here first.
    EXPECT_EQ(ENTRY_HEADER.size(), 73u);
    // A hash table ignores a y image but for the header.
    bytes any = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(text_of(hardware(3, 5, VLAN_MAPPING_ENTRY, &any, 48)), KEY_HEADER + VLAN_MAPPING_TEXT);
}

TEST(HardwareText, ShortBuffersHoldTheTextCutAtTheirEnd)
{
    text_fn entry = hardware(3, 5, VLAN_MAPPING_ENTRY, nullptr, 48);
    expect_cut_at_every_length(entry);
    // Lengths around the header's end: 73 bytes leave room for 72 characters, 74 hold the whole
    // header, and 100 hold 99 characters, which is the header and 26 more.
    EXPECT_EQ(run(entry, 73).text, ENTRY_HEADER.substr(0, 72));
    EXPECT_EQ(run(entry, 74).text, ENTRY_HEADER);
    EXPECT_EQ(run(entry, 100).text, ENTRY_HEADER + VLAN_MAPPING_TEXT.substr(0, 26));
}

TEST(HardwareText, IdWithoutTableKeepsTheHeaderAlone)
{
    // Id 49 has no table. The header is written before the lookup, so it stays in the buffer
    // beside the failure.
    text_fn entry = hardware(49, 0, VLAN_MAPPING_ENTRY, nullptr, 48);
    EXPECT_EQ(run(entry, 4096).text, ENTRY_HEADER);
    EXPECT_EQ(run(entry, 4096).ret, P4PD_FAIL);
    // The space check comes first.
    EXPECT_EQ(run(entry, 60).text, ENTRY_HEADER.substr(0, 59));
    // Same call, other result: the header already fills 60 bytes, so the function returns success
    // without reaching the table lookup.
    EXPECT_EQ(run(entry, 60).ret, P4PD_SUCCESS);
}

// Entries refused here leave an empty text without even the header, which sets them apart from an
// unknown table id.
TEST(HardwareText, MissingOrOverlongEntryIsRefusedUnread)
{
    char buffer[256];
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(p4pd_table_entry_decoded_string_get(3, 0, nullptr, nullptr, 48, buffer,
                                                  sizeof(buffer)),
              P4PD_FAIL);
    // The buffer was filled with 'x', so a NUL here shows that it is cleared even when there is no
    // entry to decode.
    EXPECT_EQ(buffer[0], '\0');
    // An image one 16-bit unit longer than the longest entry.
    bytes big(P4PD_HWENTRY_MAX_BITS / 8 + 2, 0xff);
    // Both images really have the stated length, so the refusal comes from the length check and
    // not from short input.
    EXPECT_EQ(run(hardware(3, 0, big, &big, P4PD_HWENTRY_MAX_BITS + 16), 256).ret, P4PD_FAIL);
    EXPECT_EQ(run(hardware(3, 0, big, &big, P4PD_HWENTRY_MAX_BITS + 16), 256).text, "");
    // The longest entry itself decodes.
    bytes longest(P4PD_HWENTRY_MAX_BITS / 8, 0);
    EXPECT_EQ(run(hardware(26, 0, longest, nullptr, P4PD_HWENTRY_MAX_BITS), 4096).ret,
              P4PD_SUCCESS);
}

TEST(HardwareText, TcamKeyWithItsMaskFromTheXAndYImages)
{
    // lif_id 0x123 under mask 0x7ff: bits 7-0 at key bits 0-7, 10-8 at 104-106.
    image_s x(16), y(16);
    // x carries the key value and y its complement wherever the mask is set. 0x23 with 0xdc covers
    // all eight low bits, 0x1 with 0x6 all three high bits. That gives the value 0x1 << 8 | 0x23 =
    // 0x123 and the mask 0x7ff.
    x.put(0x23, 0, 8).put(0x1, 104, 3);
    y.put(0xdc, 0, 8).put(0x6, 104, 3);
    bytes y_chip = y.chip();
    std::string text = text_of(hardware(8, 1, x.chip(), &y_chip, 128));
    EXPECT_EQ(text.substr(0, KEY_HEADER.size()), KEY_HEADER);
    EXPECT_NE(text.find("\nlif_id: 0x123\nlif_id_mask: 0x7ff\n"
                        "hdr_p4plus_to_p4_insert_vlan_tag: 0x0\n"),
              std::string::npos);
    // Byte arrays get their own line below the field name, and the mask follows as a second array
    // instead of sharing the line.
    EXPECT_NE(text.find("\nhdr_ethernet_1_dstAddr: \n0x0 : 0x0 : 0x0 : 0x0 : 0x0 : 0x0 : \n"
                        "hdr_ethernet_1_dstAddr_mask: \n"),
              std::string::npos);
    // With a y image the entry is a key only; its action data is a separate entry, decoded without
    // y.
    EXPECT_EQ(text.find("Action"), std::string::npos);
    // 15 bytes taken before the 16-byte reversal: the low byte of lif_id is lost.
    EXPECT_NE(text_of(hardware(8, 1, x.chip(), &y_chip, 120)).find("\nlif_id: 0x100\n"),
              std::string::npos);
}

TEST(HardwareText, TcamDataEntryShowsItsAction)
{
    // Reversed, the two bytes read 2A 80: the index fills the first byte, and the valid flag is
    // the top bit of the second.
    EXPECT_EQ(text_of(hardware(8, 2, {0x80, 0x2A}, nullptr, 16)),
              ENTRY_HEADER + "Table: P4TBL_ID_TUNNEL_TERMINATE_V4, Index 0x2/2\n"
                             "!!!! Decode Tcam table Action Data !!!! \n"
                             "Action: TUNNEL_TERMINATE_V4_TUNNEL_TERMINATE_A_ID\n"
                             "local_vtep_idx: 0x2a\n"
                             "entry_valid: 0x1\n");
    // An overflow TCAM's data sits behind the key area of its hash layout.
    image_s otcam(6);
    // Bits 0 to 23 stay zero. The data starts at bit 24, just as in VLAN_MAPPING_ENTRY, and no key
    // line is printed for it.
    otcam.put(0x456, 24, 12).put(0x789, 36, 12);
    EXPECT_EQ(text_of(hardware(7, 0, otcam.chip(), nullptr, 48)),
              ENTRY_HEADER + "Table: P4TBL_ID_VLAN_MAPPING_OTCAM, Index 0x0/0\n"
                             "!!!! Decode Tcam table Action Data !!!! \n"
                             "Action: VLAN_MAPPING_OTCAM_VLAN_MAPPING_ID\n"
                             "rmac_vrf: 0x456\nl2seg: 0x789\n");
}

TEST(HardwareText, ActionFromTheProgramCounter)
{
    // The program counter is looked up, not written as a constant, so the test does not depend on
    // the value in use. It is the last byte delivered and therefore the first after the reversal.
    uint8_t nop_pc = sdk::asic::pd::asicpd_get_action_pc(38, 2);
    EXPECT_EQ(text_of(hardware(38, 4, {0x00, nop_pc}, nullptr, 16)),
              ENTRY_HEADER + "Table: P4TBL_ID_P4PLUS_APP, Index 0x4/4\nAction: P4PLUS_APP_NOP_A_ID\n");

    image_s native(4);
    // The counter takes bits 0 to 7, and two 6-bit fields follow without padding at bits 8 and 14,
    // so the second one crosses a byte boundary.
    native.put(sdk::asic::pd::asicpd_get_action_pc(12, 1), 0, 8).put(0x3f, 8, 6).put(0x15, 14, 6);
    EXPECT_NE(text_of(hardware(12, 0, native.chip(), nullptr, 32))
                  .find("Action: FLOW_KEY_NATIVE_NATIVE_IPV4_PACKET_ID\n"
                        "dscp_trace_msk: 0x3f\ndscp_trace_val: 0x15\n"),
              std::string::npos);

    // A program counter of no action of the table ends the text.
    uint8_t stray = 0;
    // Searches for a counter value that maps to neither of the actions 0 and 1 of table 37. The
    // loop needs at least one such value among the 256 to end.
    while (sdk::asic::pd::asicpd_get_action_id(37, stray) < 2) {
        stray++;
    }
    image_s output(12);
    output.put(stray, 0, 8);
    EXPECT_EQ(text_of(hardware(37, 0, output.chip(), nullptr, 96)),
              ENTRY_HEADER + "Table: P4TBL_ID_OUTPUT_MAPPING, Index 0x0/0\n");
}

TEST(HardwareText, IndexEntriesAndByteArrays)
{
    // An entry of zero bits still names its action; the two bytes are there only to give a
    // non-null image pointer.
    EXPECT_EQ(text_of(hardware(41, 0, {0, 0}, nullptr, 0)),
              ENTRY_HEADER + "Table: P4TBL_ID_VALIDATE_PACKET, Index 0x0/0\n"
                             "Action: VALIDATE_PACKET_VALIDATE_HEADERS_ID\n");

    // A counter with bytes 1 to 8 from most to least significant.
    image_s stats(48);
    for (uint16_t i = 0; i < 8; i++) {
        // Writes 1 into the first, most significant byte and 8 into the last. The text lists the
        // least significant byte first, so it runs from 0x8 down to 0x1, padded to a common width.
        stats.put(i + 1u, static_cast<uint16_t>(8 * i), 8);
    }
    EXPECT_NE(text_of(hardware(25, 0, stats.chip(), nullptr, 384))
                  .find("Action: P4I_STATS_P4I_STATS_ID\nrx_from_host: \n"
                        "  0x8 :   0x7 :   0x6 :   0x5 :   0x4 :   0x3 :   0x2 :   0x1 : \n"),
              std::string::npos);

    // A key MAC address prints its items without the leading blanks.
    image_s mac(14);
    const uint8_t address[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    for (uint16_t i = 0; i < 6; i++) {
        // The address goes in from its first byte on and comes out from its last, the same order
        // in which the software record stores it.
        mac.put(address[i], static_cast<uint16_t>(8 * i), 8);
    }
    EXPECT_NE(text_of(hardware(6, 0, mac.chip(), nullptr, 112))
                  .find("\nhdr_ethernet_1_dstAddr: \n0x55 : 0x44 : 0x33 : 0x22 : 0x11 : 0x0 : \n"),
              std::string::npos);
}

TEST(HardwareText, FlowEntryDataInItsTwoParts)
{
    // HBM: as delivered, not reversed.
    image_s flow(118);
    // flow_idx and hash1 are adjacent and end at bit 544, while hint1 only starts at bit 672. The
    // text must still list the three in a row, as if the data were one piece.
    flow.put(5, 512, 21).put(7, 533, 11).put(9, 672, 20).put(1, 930, 1);
    flow.put(0xAB, 128, 8);    // metadata_flow_key_proto
    std::string text = text_of(hardware(2, 3, flow.logical, nullptr, 944));
    EXPECT_NE(text.find("\nmetadata_flow_key_proto: 0xab\n"), std::string::npos);
    EXPECT_NE(text.find("\nAction: FLOW_FLOW_HASH_ID\nflow_idx: 0x5\nhash1: 0x7\nhint1: 0x9\n"
                        "hash2: 0x0\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nentry_valid: 0x1\n"), std::string::npos);
    // The overflow table accepts the same unreversed image. Forty characters are exactly its table
    // line with the line break; the rest is not compared.
    EXPECT_EQ(text_of(hardware(1, 3, flow.logical, nullptr, 944)).substr(ENTRY_HEADER.size(), 40),
              "Table: P4TBL_ID_FLOW_OHASH, Index 0x3/3\n");
}

}    // namespace
