// The table-level API of the hash, TCAM and flow tables, through the
// engines, generic access and the codecs into the simulated chip.
#include <cstring>
#include <random>

#include "../qdx_tbl_flow_call.hpp"
#include "qdx_tbl_fixture.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/test/support.hpp"

using sdk::test::unpacked;

namespace {

using qdx_tbl_test::messages;
using qdx_tbl_test::QdxTblTest;

// Where the last write of a table went in the chip.
uint32_t
last_index_written (uint32_t id)
{
    // All ones stands for "no write seen", so a caller can tell a missing write from index 0. The
    // loop does not stop at the first match: each later write of the table replaces the index, and
    // the last one stays.
    uint32_t index = ~0u;
    for (const chipsim::call_s &c : chipsim::calls()) {
        // A write is whatever is not one of the three read calls, so a further kind of read added
        // to the simulator has to be excluded here too, or its index would be taken for a write's.
        if (c.table_id == id && c.call != chipsim::call_e::TABLE_READ &&
            c.call != chipsim::call_e::TCAM_READ && c.call != chipsim::call_e::HBM_READ) {
            index = c.index;
        }
    }
    return index;
}

// A create-ready spec whose key differs between tests only in last_octet. The octet goes first in
// the array, so 0x55 gives the bytes 55 44 33 22 11 00, lowest byte first.
qdx_tbl_registered_mac_spec_t
mac_spec (uint8_t last_octet, uint16_t dst_lport)
{
    // Zeroing matters beyond tidiness: the test compares the whole action_params record with
    // memcmp, so fields not set below must hold a known value.
    qdx_tbl_registered_mac_spec_t spec = {};
    const uint8_t mac[6] = {last_octet, 0x44, 0x33, 0x22, 0x11, 0x00};
    memcpy(spec.key.hdr_ethernet_1_dstAddr, mac, sizeof(mac));
    spec.key.metadata_classic_nic_rmac_vrf = 0x123;
    auto &data = spec.action_params.registered_mac;
    data.dst_lport = dst_lport;
    data.dst_qid = 0xABCDEF;
    data.dst_pinned_lport = 0x7FF;
    data.multicast_en = 1;
    return spec;
}

// Follows one hash entry through its life: miss, create, find, read, update, delete. After the
// create and the update the chip is read directly at the index taken from the call log, so the
// table API is not checked only against itself.
TEST_F(QdxTblTest, RegisteredMacEntryLandsInTheChipAndIsFoundAndRead)
{
    qdx_tbl_registered_mac_spec_t spec = mac_spec(0x55, 0x1234);
    EXPECT_EQ(qdx_tbl_registered_mac_find(&spec.key), sdk::SDK_RET_ENTRY_NOT_FOUND);
    chipsim::log_start();
    ASSERT_EQ(qdx_tbl_registered_mac_create(&spec), sdk::SDK_RET_OK);
    uint32_t index = last_index_written(P4TBL_ID_REGISTERED_MAC);
    // Stop here if the create wrote nothing; the reads below would otherwise use the all-ones
    // index.
    ASSERT_NE(index, ~0u);

    // The chip's entry decodes to the spec's key and data.
    registered_mac_swkey_t chip_key = {};
    registered_mac_actiondata_t chip_data = {};
    ASSERT_EQ(p4pd_global_entry_read(P4TBL_ID_REGISTERED_MAC, index, &chip_key, nullptr,
                                     &chip_data, nullptr, false),
              P4PD_SUCCESS);
    // The full record is compared, not field by field, so a stray bit that the codec leaves
    // anywhere in the key also fails the test.
    EXPECT_EQ(memcmp(&chip_key, &spec.key, sizeof(chip_key)), 0);
    EXPECT_EQ(memcmp(&chip_data.action_params, &spec.action_params, sizeof(spec.action_params)),
              0);

    EXPECT_EQ(qdx_tbl_registered_mac_find(&spec.key), sdk::SDK_RET_OK);
    qdx_tbl_registered_mac_spec_t info;
    // The 0x5A fill tells bytes that the read wrote from bytes it left alone; a zeroed record
    // could not show the difference.
    memset(&info, 0x5A, sizeof(info));
    ASSERT_EQ(qdx_tbl_registered_mac_read(&spec.key, &info), sdk::SDK_RET_OK);
    EXPECT_EQ(unpacked(info.action_id), spec.action_id);
    EXPECT_EQ(memcmp(&info.action_params, &spec.action_params, sizeof(spec.action_params)), 0);
    EXPECT_EQ(unpacked(info.key.metadata_classic_nic_rmac_vrf), 0x5A5A);    // left as it was

    // Read, change, update: the chip follows.
    info.key = spec.key;
    // Since the read leaves info.key at its fill pattern, the caller's key has to be copied in
    // before info can name the entry for an update.
    info.action_params.registered_mac.dst_lport = 0x42;
    ASSERT_EQ(qdx_tbl_registered_mac_update(&info), sdk::SDK_RET_OK);
    // The index from the create is used again on purpose: an update must change the entry in
    // place, not move it.
    ASSERT_EQ(p4pd_global_entry_read(P4TBL_ID_REGISTERED_MAC, index, &chip_key, nullptr,
                                     &chip_data, nullptr, false),
              P4PD_SUCCESS);
    EXPECT_EQ(unpacked(chip_data.action_params.registered_mac.dst_lport), 0x42);
    // The first find missed and still nothing was logged: a miss in find is an ordinary answer,
    // unlike a miss in read, update or delete.
    EXPECT_TRUE(logged().empty());

    ASSERT_EQ(qdx_tbl_registered_mac_delete(&spec.key), sdk::SDK_RET_OK);
    EXPECT_EQ(qdx_tbl_registered_mac_find(&spec.key), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_TRUE(logged().empty());
}

TEST_F(QdxTblTest, AbsentOrDuplicateKeyedEntriesAreReportedWithTheTablesName)
{
    qdx_tbl_registered_mac_spec_t spec = mac_spec(0x66, 1);
    qdx_tbl_registered_mac_spec_t info = {};
    // Nothing has been created yet, so these three calls fail on a missing entry. Read has its own
    // error code; update and delete share the one that a duplicate create returns.
    EXPECT_EQ(qdx_tbl_registered_mac_read(&spec.key, &info), sdk::SDK_RET_HW_READ_ERR);
    EXPECT_EQ(qdx_tbl_registered_mac_update(&spec), sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(qdx_tbl_registered_mac_delete(&spec.key), sdk::SDK_RET_HW_PROGRAM_ERR);
    ASSERT_EQ(qdx_tbl_registered_mac_create(&spec), sdk::SDK_RET_OK);
    EXPECT_EQ(qdx_tbl_registered_mac_create(&spec), sdk::SDK_RET_HW_PROGRAM_ERR);
    // The list is compared in call order: one message for each of the four failed calls and none
    // for the create that succeeded.
    EXPECT_EQ(messages(logged()),
              (std::vector<std::string>{
                  "Could not find entry in registered_mac table",
                  "Could not update entry in registered_mac table",
                  "Could not remove entry in registered_mac table",
                  "Could not insert entry in table registered_mac",
              }));
    // The refused duplicate must leave the first entry in place, so this delete still finds it.
    EXPECT_EQ(qdx_tbl_registered_mac_delete(&spec.key), sdk::SDK_RET_OK);
}

// The mask the chip holds for a tunnel_terminate_v4 entry made from spec.
tunnel_terminate_v4_swkey_mask_t
chip_mask_of (qdx_tbl_tunnel_terminate_v4_spec_t *spec)
{
    // Creates the entry, reads it from the chip, then removes it, so the caller can use the same
    // key again. The checks are EXPECT and not ASSERT because gtest's ASSERT macros return without
    // a value and cannot be used in a function that returns the mask.
    chipsim::log_start();
    EXPECT_EQ(qdx_tbl_tunnel_terminate_v4_create(spec), sdk::SDK_RET_OK);
    tunnel_terminate_v4_swkey_t key = {};
    tunnel_terminate_v4_swkey_mask_t mask = {};
    tunnel_terminate_v4_actiondata_t data = {};
    EXPECT_EQ(p4pd_global_entry_read(P4TBL_ID_TUNNEL_TERMINATE_V4,
                                     last_index_written(P4TBL_ID_TUNNEL_TERMINATE_V4), &key,
                                     &mask, &data, nullptr, false),
              P4PD_SUCCESS);
    // The 9 is a precondition on the caller: spec must carry local_vtep_idx 9.
    EXPECT_EQ(unpacked(data.action_params.tunnel_terminate_a.local_vtep_idx), 9);
    // Read, find and delete find the entry by its key alone.
    qdx_tbl_tunnel_terminate_v4_spec_t info = {};
    EXPECT_EQ(qdx_tbl_tunnel_terminate_v4_read(&spec->key, &info), sdk::SDK_RET_OK);
    EXPECT_EQ(unpacked(info.action_params.tunnel_terminate_a.local_vtep_idx), 9);
    EXPECT_EQ(qdx_tbl_tunnel_terminate_v4_find(&spec->key), sdk::SDK_RET_OK);
    EXPECT_EQ(qdx_tbl_tunnel_terminate_v4_delete(&spec->key), sdk::SDK_RET_OK);
    EXPECT_EQ(qdx_tbl_tunnel_terminate_v4_find(&spec->key), sdk::SDK_RET_ENTRY_NOT_FOUND);
    return mask;
}

TEST_F(QdxTblTest, TcamEntryTakesTheCallersMaskOnlyWhenMarkedValid)
{
    qdx_tbl_tunnel_terminate_v4_spec_t spec = {};
    spec.key.lif_id = 0x123;
    spec.key.ipv4_1_dstAddr = 0x0A000001;
    spec.key_mask.lif_id_mask = 0x7FF;
    spec.key_mask.ipv4_1_dstAddr_mask = 0xFFFFFF00;
    spec.action_params.tunnel_terminate_a.local_vtep_idx = 9;

    // The mask fields set above stay filled in, so this case shows that they are ignored. Each key
    // field is then matched in full: 32 ones for the address, 12 for vlan_id.
    spec.key_mask_valid = 0;
    tunnel_terminate_v4_swkey_mask_t exact = chip_mask_of(&spec);
    EXPECT_EQ(unpacked(exact.ipv4_1_dstAddr_mask), 0xFFFFFFFFu);
    EXPECT_EQ(unpacked(exact.vlan_id_mask), 0xFFF);

    // The value 2 checks that the flag counts as set without being exactly 1 or having its lowest
    // bit set.
    spec.key_mask_valid = 2;
    tunnel_terminate_v4_swkey_mask_t given = chip_mask_of(&spec);
    EXPECT_EQ(unpacked(given.ipv4_1_dstAddr_mask), 0xFFFFFF00u);
    EXPECT_EQ(unpacked(given.lif_id_mask), 0x7FF);
    // The caller's mask left vlan_id at zero, and it must arrive as zero rather than be widened to
    // an exact match.
    EXPECT_EQ(unpacked(given.vlan_id_mask), 0);
    EXPECT_TRUE(logged().empty());
}

qdx_tbl_flow_spec_t
flow_spec (uint8_t proto)
{
    qdx_tbl_flow_spec_t spec = {};
    // A non-zero action id, so that the 0 which the read returns later cannot be an echo of the
    // spec.
    spec.action_id = 3;
    spec.key.metadata_flow_key_proto = proto;
    spec.key.metadata_flow_key_dmac = 0x0000112233445566ull;
    spec.key.metadata_flow_key_dport = 80;
    spec.key.metadata_flow_key_sip[15] = 10;
    auto &data = spec.action_params.flow_hash;
    data.flow_idx = 0x3FFFFF;    // 22 bits: the entry keeps 21
    data.hint3 = 0x1FFFFF;
    data.more_hints = 0x12345;
    data.entry_valid = 1;
    return spec;
}

// The entry's own setters, field by field: what the key image must equal.
template <size_t N>
void
set_by_entry (flow_hash_entry_t *entry, flow_hash_entry_t::field_s f, const uint8_t (&bytes)[N])
{
    // Key fields that are byte arrays come to this overload, with N taken from the array's type;
    // integer fields go to the one below.
    memcpy(entry->bytes(f), bytes, N);
}

void
set_by_entry (flow_hash_entry_t *entry, flow_hash_entry_t::field_s f, uint64_t value)
{
    entry->set(f, value);
}

// Compares two ways of building the same image, key_image in one go and the entry's setters one
// field at a time. It touches no table, hence no fixture.
TEST(QdxTblFlowKey, KeyImageHoldsEveryFieldWhereTheEntryPutsIt)
{
    // A fixed seed repeats the same keys in every run, so the round number in a failure is enough
    // to reproduce it.
    std::mt19937_64 rng(7);
    for (int round = 0; round < 200; round++) {
        // Random bits in every field, above each field's width too.
        qdx_tbl_flow_key_t key;
        uint8_t *raw = reinterpret_cast<uint8_t *>(&key);
        for (size_t i = 0; i < sizeof(key); i++) {
            raw[i] = uint8_t(rng());
        }
        flow_hash_entry_t want;
// P4TBL_FLOW_KEY expands P4KEY once per key field, so a field added to the description is covered
// without a change here. Width and position are not used: the entry's own field descriptors supply
// them.
#define P4KEY(name, bits, at) set_by_entry(&want, flow_hash_entry_t::name, key.name);
        P4TBL_FLOW_KEY
#undef P4KEY
        flow_hash_entry_t got(qdx_tbl::flow::key_image(&key).image());
        // The whole entry is compared, so key_image must also leave the bits outside the key as a
        // default-constructed entry has them.
        ASSERT_EQ(memcmp(got.image(), want.image(), flow_hash_entry_t::ENTRY_BYTES), 0)
            << "round " << round;
    }
}

TEST_F(QdxTblTest, FlowEntryKeepsItsCutFlowIndexAndIsNamedByTheKeysUsedBits)
{
    qdx_tbl_flow_spec_t spec = flow_spec(6);
    ASSERT_EQ(qdx_tbl_flow_create(&spec), sdk::SDK_RET_OK);
    EXPECT_EQ(qdx_tbl_flow_find(&spec.key), sdk::SDK_RET_OK);

    qdx_tbl_flow_spec_t info;
    memset(&info, 0x5A, sizeof(info));
    ASSERT_EQ(qdx_tbl_flow_read(&spec.key, &info), sdk::SDK_RET_OK);
    // A reference into info, not a copy: the check for 77 further down sees what the second read
    // stored.
    const auto &data = info.action_params.flow_hash;
    EXPECT_EQ(unpacked(info.action_id), 0);
    // The spec asked for 0x3FFFFF; the top bit of the 22 is cut off, leaving 0x1FFFFF, and the
    // create still succeeds.
    EXPECT_EQ(unpacked(data.flow_idx), 0x1FFFFFu);
    // The hint slots are the flow-table core's: a lone entry has none.
    EXPECT_EQ(unpacked(data.hint3), 0u);
    EXPECT_EQ(unpacked(data.hash3), 0);
    EXPECT_EQ(unpacked(data.more_hints), 0u);
    EXPECT_EQ(unpacked(data.entry_valid), 0x5A);    // left as it was

    // MAC bits above 47 take no part in the key.
    qdx_tbl_flow_key_t alias = spec.key;
    // Sets bits 48 to 63, turning 0x0000112233445566 into 0xFFFF112233445566. The table must treat
    // both as one key, so the create through the alias is a duplicate.
    alias.metadata_flow_key_dmac |= 0xFFFF000000000000ull;
    EXPECT_EQ(qdx_tbl_flow_find(&alias), sdk::SDK_RET_OK);
    qdx_tbl_flow_spec_t second = spec;
    second.key = alias;
    EXPECT_EQ(qdx_tbl_flow_create(&second), sdk::SDK_RET_HW_PROGRAM_ERR);

    second.action_params.flow_hash.flow_idx = 77;
    // Updates through the alias and reads through the first key, which proves that both reach one
    // entry.
    ASSERT_EQ(qdx_tbl_flow_update(&second), sdk::SDK_RET_OK);
    ASSERT_EQ(qdx_tbl_flow_read(&spec.key, &info), sdk::SDK_RET_OK);
    EXPECT_EQ(unpacked(data.flow_idx), 77u);

    ASSERT_EQ(qdx_tbl_flow_delete(&spec.key), sdk::SDK_RET_OK);
    EXPECT_EQ(qdx_tbl_flow_find(&spec.key), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(qdx_tbl_flow_read(&spec.key, &info), sdk::SDK_RET_HW_READ_ERR);
    EXPECT_EQ(qdx_tbl_flow_update(&spec), sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(qdx_tbl_flow_delete(&spec.key), sdk::SDK_RET_HW_PROGRAM_ERR);
    // The first message comes from the duplicate create through the alias, the other three from
    // the calls after the delete. The find that missed in between adds none.
    EXPECT_EQ(messages(logged()),
              (std::vector<std::string>{
                  "Could not insert entry in table flow",
                  "Could not find entry in flow table",
                  "Could not update entry in flow table",
                  "Could not remove entry in flow table",
              }));
}

// Whether bits 0 to bits - 1 of two little-endian fields agree.
bool
same_low_bits (const void *a, const void *b, unsigned bits)
{
    const auto *x = static_cast<const uint8_t *>(a), *y = static_cast<const uint8_t *>(b);
    for (unsigned bit = 0; bit < bits; bit++) {
        // The XOR leaves a 1 where the two bytes differ, and the shift picks the bit under test.
        // With bits = 12, byte 0 and the low half of byte 1 count, and the rest of byte 1 may
        // differ.
        if (((x[bit / 8] ^ y[bit / 8]) >> (bit % 8)) & 1) {
            return false;
        }
    }
    return true;
}

// The flow-table core writes the entry image that the flow entry lays out
// from the table description; the codec, reading the chip, finds every key
// field, the flow index and the valid bit where it puts them.
TEST_F(QdxTblTest, FlowEntriesReadBackFromTheChipAsCreated)
{
    std::mt19937_64 rng(5);
    for (int round = 0; round < 20; round++) {
        qdx_tbl_flow_spec_t spec = {};
        uint8_t *raw = reinterpret_cast<uint8_t *>(&spec.key);
        for (size_t i = 0; i < sizeof(spec.key); i++) {
            raw[i] = uint8_t(rng());
        }
        spec.action_params.flow_hash.flow_idx = uint32_t(rng());
        // Restarted in each round, so the index found below belongs to this round's create.
        chipsim::log_start();
        ASSERT_EQ(qdx_tbl_flow_create(&spec), sdk::SDK_RET_OK);
        flow_swkey_t key;
        flow_actiondata_t data;
        ASSERT_EQ(p4pd_global_entry_read(P4TBL_ID_FLOW, last_index_written(P4TBL_ID_FLOW), &key,
                                         nullptr, &data, nullptr, false),
                  P4PD_SUCCESS);
// The spec's key has random bits above the field widths too, so only the described width of each
// field can be expected back.
#define P4KEY(name, bits, at) \
    EXPECT_TRUE(same_low_bits(&key.name, &spec.key.name, bits)) << #name << " round " << round;
        P4TBL_FLOW_KEY
#undef P4KEY
        const auto &back = data.action_params.flow_hash;
        // The index is a random 32-bit value; with a width of 21 the mask is 0x1FFFFF.
        EXPECT_EQ(unpacked(back.flow_idx), spec.action_params.flow_hash.flow_idx &
                                                ((1u << flow_hash_entry_t::flow_idx.width) - 1));
        // The spec left entry_valid at zero, so the 1 in the chip comes from the create itself.
        EXPECT_EQ(unpacked(back.entry_valid), 1);
        EXPECT_EQ(back.hint1 | back.more_hints, 0u);
        // Emptying the table each round keeps every entry alone in it, which the zero hints above
        // depend on.
        ASSERT_EQ(qdx_tbl_flow_delete(&spec.key), sdk::SDK_RET_OK);
    }
}

TEST_F(QdxTblTest, SpecRecordsHaveTheFamilysSizes)
{
    // The odd offsets 37 and 65 hold only while the record has no alignment padding.
    EXPECT_EQ(sizeof(qdx_tbl_flow_key_t), 81u);
    EXPECT_EQ(offsetof(qdx_tbl_flow_key_t, metadata_flow_key_smac), 37u);
    EXPECT_EQ(offsetof(qdx_tbl_flow_key_t, metadata_flow_key_sip), 65u);
    const std::pair<const char *, size_t> sizes[] = {
        {"vlan_mapping", sizeof(qdx_tbl_vlan_mapping_spec_t)},
        {"tunnel_terminate_sa_v6", sizeof(qdx_tbl_tunnel_terminate_sa_v6_spec_t)},
        {"registered_mac", sizeof(qdx_tbl_registered_mac_spec_t)},
        {"tunnel_terminate_v6", sizeof(qdx_tbl_tunnel_terminate_v6_spec_t)},
        {"checksum", sizeof(qdx_tbl_checksum_spec_t)},
        {"flow", sizeof(qdx_tbl_flow_spec_t)},
        {"lif_mapping", sizeof(qdx_tbl_lif_mapping_spec_t)},
        {"flow_info", sizeof(qdx_tbl_flow_info_spec_t)},
        {"mirror_rewrite_l3", sizeof(qdx_tbl_mirror_rewrite_l3_spec_t)},
        {"p4plus_app", sizeof(qdx_tbl_p4plus_app_spec_t)},
    };
    // Matched to the rows above by position, so a row added or moved there needs the same change
    // here; flow, the sixth row, pairs with 140.
    const size_t expected[] = {9, 21, 18, 70, 19, 140, 14, 68, 76, 3};
    for (size_t i = 0; i < std::size(sizes); i++) {
        EXPECT_EQ(sizes[i].second, expected[i]) << sizes[i].first;
    }
}

}    // namespace
