/*
 * Drives the index, hash and TCAM table engines against a double of the chip access layer and
 * checks both sides of each operation: the status and contents an engine returns, and the writes
 * that reached the double. g_writes holds the recorded writes, and g_fail_writes makes a write
 * fail so that the engines' state after an error can be checked. The tests build small tables, so
 * that full tables, spills and reused indices come up after a few calls. Each test destroys the
 * tables it builds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "p4_access_double.hpp"
#include "sdk/table/directmap.hpp"
#include "sdk/table/slhash.hpp"
#include "sdk/table/sltcam.hpp"

using namespace sdk::table;
using p4_double::g_fail_writes;
using p4_double::g_writes;
using sdk::sdk_ret_t;

namespace {

// Table ids of the bundled map that the tests use.
constexpr uint32_t LIF_MAPPING = 16;           // index table, 12-byte records
constexpr uint32_t REGISTERED_MAC = 6;         // hash table, 8-byte key, 10-byte data
constexpr uint32_t REGISTERED_MAC_OTCAM = 14;
constexpr uint32_t CHECKSUM = 15;              // TCAM, 8-byte key, 2-byte data

// The table map is loaded once for the suite, while the double is reset before each test.
// Expectations on the exact number of writes depend on that reset.
class engines : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(p4_double::load_table_map()); }
    void SetUp() override { p4_double::reset(); }
};

// Bytes count up from the seed and wrap at 256, so record(12, 1) is 1 to 12. Neighbouring bytes
// differ, which makes a shifted or shortened copy show up in a comparison.
std::vector<uint8_t>
record (uint32_t len, uint8_t seed)
{
    std::vector<uint8_t> r(len);
    for (uint32_t i = 0; i < len; i++) {
        r[i] = uint8_t(seed + i);
    }
    return r;
}

// Index tables ---------------------------------------------------------------

struct health_call_s {
    table_health_state_t from;
    uint32_t in_use;
};
// Global because health_cb is a plain function and has no object to store its calls in. A test
// that counts calls clears it first.
std::vector<health_call_s> g_health;

// Keeps the state the table was in before the change and the count in use; the last pointer is
// left unwritten.
void
health_cb (uint32_t, const char *, table_health_state_t curr, uint32_t, uint32_t in_use,
           table_health_state_t *)
{
    g_health.push_back({curr, in_use});
}

// Walks one entry through its life at the edge of a table of ten: 9 is the last valid index and 10
// the first one refused.
TEST_F(engines, directmap_stores_programs_and_refuses)
{
    directmap *dm = directmap::factory("lif_mapping", LIF_MAPPING, 10, 12, false, true, nullptr);
    ASSERT_NE(dm, nullptr);
    auto data = record(12, 1);
    std::vector<uint8_t> out(12);

    EXPECT_EQ(dm->insert_withid(data.data(), 9, nullptr), sdk::SDK_RET_OK);
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0].table_id, LIF_MAPPING);
    EXPECT_EQ(g_writes[0].index, 9u);
    // No mask was given, so the chip record equals the caller's bytes in full.
    EXPECT_EQ(g_writes[0].data, data);
    EXPECT_EQ(dm->retrieve(9, out.data()), sdk::SDK_RET_OK);
    EXPECT_EQ(out, data);

    // The four refusals differ in cause: index 9 is taken, 10 is outside the table, and 3 is in
    // range but empty for both update and retrieve.
    EXPECT_EQ(dm->insert_withid(data.data(), 9, nullptr), sdk::SDK_RET_ENTRY_EXISTS);
    EXPECT_EQ(dm->insert_withid(data.data(), 10, nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(dm->update(3, data.data(), nullptr), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(dm->retrieve(3, out.data()), sdk::SDK_RET_ENTRY_NOT_FOUND);

    // Remove clears the chip entry and frees the index.
    EXPECT_EQ(dm->remove(9, nullptr), sdk::SDK_RET_OK);
    EXPECT_EQ(g_writes.back().data, std::vector<uint8_t>(12, 0));
    EXPECT_EQ(dm->retrieve(9, out.data()), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(dm->remove(9, nullptr), sdk::SDK_RET_ENTRY_NOT_FOUND);
    // The second remove was refused, so it must not have lowered the count again.
    EXPECT_EQ(dm->num_entries_in_use(), 0u);

    // A failed chip write leaves the table as it was.
    g_fail_writes = 1;
    EXPECT_EQ(dm->insert_withid(data.data(), 4, nullptr), sdk::SDK_RET_HW_PROGRAM_ERR);
    // The index must still be free after the error, not half taken with a record the chip never
    // got.
    EXPECT_EQ(dm->retrieve(4, out.data()), sdk::SDK_RET_ENTRY_NOT_FOUND);
    directmap::destroy(dm);
}

// Uses one table for three rules that build on each other: lowest index first, a health call on
// crossing a threshold, and a masked update that merges into the stored record.
TEST_F(engines, directmap_masked_update_lowest_free_and_health)
{
    g_health.clear();
    directmap *dm = directmap::factory("lif_mapping", LIF_MAPPING, 10, 12, false, false,
                                       health_cb);
    ASSERT_NE(dm, nullptr);
    auto data = record(12, 0x10);
    // Outside the table, so an index that insert fails to set cannot pass for a valid one.
    uint32_t index = 99;
    for (uint32_t i = 0; i < 8; i++) {
        ASSERT_EQ(dm->insert(data.data(), &index, nullptr), sdk::SDK_RET_OK);
        EXPECT_EQ(index, i);
    }
    // The eighth entry of ten makes the table 80 % full.
    ASSERT_EQ(g_health.size(), 1u);
    EXPECT_EQ(g_health[0].from, TABLE_HEALTH_GREEN);
    EXPECT_EQ(g_health[0].in_use, 8u);

    // Indices 0 to 7 are taken, so freeing 2 leaves a hole below 8, and the next insert must fill
    // the hole rather than append.
    EXPECT_EQ(dm->remove(2, nullptr), sdk::SDK_RET_OK);
    EXPECT_EQ(dm->insert(data.data(), &index, nullptr), sdk::SDK_RET_OK);
    EXPECT_EQ(index, 2u);

    std::vector<uint8_t> ones(12, 0xFF), mask(12, 0);
    // Selects only the low four bits of byte 1. That byte holds 0x11, so writing ones through the
    // mask gives 0x1F, and the other eleven bytes stay as they were.
    mask[1] = 0x0F;
    EXPECT_EQ(dm->update(2, ones.data(), mask.data()), sdk::SDK_RET_OK);
    // The mask has to reach the chip as well, or chip and shadow would differ after the update.
    EXPECT_TRUE(g_writes.back().has_mask);
    std::vector<uint8_t> out(12);
    ASSERT_EQ(dm->retrieve(2, out.data()), sdk::SDK_RET_OK);
    auto expect = data;
    expect[1] |= 0x0F;
    EXPECT_EQ(out, expect);
    directmap::destroy(dm);
}

TEST_F(engines, directmap_read_through_asks_the_chip)
{
    directmap *dm = directmap::factory("lif_mapping", LIF_MAPPING, 4, 12, true, false, nullptr);
    ASSERT_NE(dm, nullptr);
    auto data = record(12, 7);
    ASSERT_EQ(dm->insert_withid(data.data(), 1, nullptr), sdk::SDK_RET_OK);
    // Byte 3 was stored as 7 + 3 = 0x0A and the shadow still has that value. Reading 0xEE
    // therefore proves that retrieve went to the chip.
    g_writes.back().data[3] = 0xEE;    // the chip holds something else now
    std::vector<uint8_t> out(12);
    ASSERT_EQ(dm->retrieve(1, out.data()), sdk::SDK_RET_OK);
    EXPECT_EQ(out[3], 0xEE);
    directmap::destroy(dm);
}

// Follows a reservation through both of its ends: taken over by an entry at index 0, and given
// back unused at index 2.
TEST_F(engines, directmap_reserved_index_waits_for_its_entry)
{
    directmap *dm = directmap::factory("lif_mapping", LIF_MAPPING, 3, 12, false, false, nullptr);
    ASSERT_NE(dm, nullptr);
    auto data = record(12, 3);
    std::vector<uint8_t> out(12);

    ASSERT_EQ(dm->reserve(0), sdk::SDK_RET_OK);
    EXPECT_TRUE(g_writes.empty());    // nothing reaches the chip
    // A reservation counts as in use at once, although no record exists yet.
    EXPECT_EQ(dm->num_entries_in_use(), 1u);
    EXPECT_EQ(dm->reserve(0), sdk::SDK_RET_ENTRY_EXISTS);
    EXPECT_EQ(dm->reserve(3), sdk::SDK_RET_INVALID_ARG);
    // A reserved index holds no entry and is not handed out.
    EXPECT_EQ(dm->retrieve(0, out.data()), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(dm->update(0, data.data(), nullptr), sdk::SDK_RET_ENTRY_NOT_FOUND);
    uint32_t index = 99;
    ASSERT_EQ(dm->insert(data.data(), &index, nullptr), sdk::SDK_RET_OK);
    // Index 0 is free of data but reserved, so the lowest index that insert may hand out is 1.
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(dm->reserve(1), sdk::SDK_RET_ENTRY_EXISTS);

    // Its owner writes the entry into the reservation.
    ASSERT_EQ(dm->insert_withid(data.data(), 0, nullptr), sdk::SDK_RET_OK);
    EXPECT_EQ(g_writes.back().index, 0u);
    EXPECT_EQ(dm->retrieve(0, out.data()), sdk::SDK_RET_OK);
    // Still two: index 0 was counted when it was reserved, and writing its entry must not count it
    // a second time.
    EXPECT_EQ(dm->num_entries_in_use(), 2u);
    EXPECT_EQ(dm->insert_withid(data.data(), 0, nullptr), sdk::SDK_RET_ENTRY_EXISTS);

    // A reservation given back without an entry costs no chip write.
    ASSERT_EQ(dm->reserve(2), sdk::SDK_RET_OK);
    size_t writes = g_writes.size();
    // The data only serves as some non-null mask here. The refusal must leave the reservation in
    // place, since the plain remove after it succeeds.
    EXPECT_EQ(dm->remove(2, data.data()), sdk::SDK_RET_ENTRY_NOT_FOUND);    // no bits to clear
    EXPECT_EQ(dm->remove(2, nullptr), sdk::SDK_RET_OK);
    EXPECT_EQ(g_writes.size(), writes);
    // The index is free by now, so there is nothing to remove, yet it can be reserved again.
    EXPECT_EQ(dm->remove(2, nullptr), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(dm->reserve(2), sdk::SDK_RET_OK);
    directmap::destroy(dm);
}

TEST_F(engines, directmap_refuses_empty_geometry)
{
    // Each call zeroes one of the two sizes and keeps the other valid, so each check is tested by
    // itself.
    EXPECT_EQ(directmap::factory("x", LIF_MAPPING, 0, 12, false, false, nullptr), nullptr);
    EXPECT_EQ(directmap::factory("x", LIF_MAPPING, 4, 0, false, false, nullptr), nullptr);
}

// Hash tables ----------------------------------------------------------------

sdk_table_api_params_t
params_of (void *key, void *data, uint8_t action_id = 0, void *mask = nullptr)
{
    sdk_table_api_params_t p{};
    p.key = key;
    p.mask = mask;
    p.appdata = data;
    p.action_id = action_id;
    // A null handle makes sltcam::remove go by key; a valid one would take precedence over it.
    p.handle = handle_t::null();
    // keyed_table_s::usable refuses parameters without this flag, so a test of that refusal has to
    // turn it off again.
    p.swkey = true;
    return p;
}

// Main and overflow sizes are set by the caller so that a test can force collisions. The result
// must be handed to slhash::destroy.
slhash *
small_hash (uint32_t size, uint32_t overflow)
{
    sdk_table_factory_params_t fp{};
    fp.table_id = REGISTERED_MAC;
    fp.entry_trace_en = 1;
    fp.table_size = size;
    fp.overflow_size = overflow;
    return slhash::factory(&fp);
}

// Takes a single key through insert, get, update and remove, then repeats the calls on the absent
// key.
TEST_F(engines, slhash_keeps_entries_by_key)
{
    slhash *t = small_hash(0, 0);
    ASSERT_NE(t, nullptr);
    auto key = record(8, 0x40), data = record(10, 0);
    auto p = params_of(key.data(), data.data(), 3);
    ASSERT_EQ(t->insert(&p), sdk::SDK_RET_OK);
    EXPECT_TRUE(p.handle.valid());
    EXPECT_FALSE(p.handle.is_overflow());
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0].table_id, REGISTERED_MAC);
    // A hash entry is matched on the whole key, so only one key image is written and no second one
    // for a mask.
    EXPECT_FALSE(g_writes[0].has_hwkey_y);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), g_writes[0].hwkey.begin()));
    EXPECT_EQ(g_writes[0].data[0], 3);    // the action id leads the record
    EXPECT_EQ(t->insert(&p), sdk::SDK_RET_ENTRY_EXISTS);

    std::vector<uint8_t> out(10);
    auto g = params_of(key.data(), out.data());
    ASSERT_EQ(t->get(&g), sdk::SDK_RET_OK);
    EXPECT_EQ(out[0], 3);
    // Compared from byte 1 on, because byte 0 of the caller's data (0) was replaced by the action
    // id (3).
    EXPECT_TRUE(std::equal(data.begin() + 1, data.end(), out.begin() + 1));

    auto newdata = record(10, 0x80);
    auto u = params_of(key.data(), newdata.data(), 1);
    ASSERT_EQ(t->update(&u), sdk::SDK_RET_OK);
    ASSERT_EQ(t->get(&g), sdk::SDK_RET_OK);
    // The new record starts with 0x80, but the action id 1 given with the update takes its place.
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[5], newdata[5]);

    // Remove needs only the key, so the data pointer may be null.
    auto r = params_of(key.data(), nullptr);
    ASSERT_EQ(t->remove(&r), sdk::SDK_RET_OK);
    EXPECT_EQ(t->get(&g), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(t->update(&u), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(t->remove(&r), sdk::SDK_RET_ENTRY_NOT_FOUND);

    // The key is absent at this point, so the refusal can come only from the missing flag and not
    // from a duplicate.
    auto no_swkey = params_of(key.data(), data.data());
    no_swkey.swkey = false;
    EXPECT_EQ(t->insert(&no_swkey), sdk::SDK_RET_INVALID_ARG);
    slhash::destroy(t);
}

// With one main index and two overflow rows, three keys fill the table: the first takes the main
// index and the next two spill.
TEST_F(engines, slhash_spills_to_the_overflow_tcam)
{
    slhash *t = small_hash(1, 2);    // every key hashes to index 0
    ASSERT_NE(t, nullptr);
    std::vector<std::vector<uint8_t>> keys = {record(8, 1), record(8, 2), record(8, 3),
                                              record(8, 4)};
    auto data = record(10, 0);
    for (int i = 0; i < 3; i++) {
        auto p = params_of(keys[i].data(), data.data());
        ASSERT_EQ(t->insert(&p), sdk::SDK_RET_OK) << i;
        // The handle tells the two places apart: false for the first key, true for the second and
        // third.
        EXPECT_EQ(p.handle.is_overflow(), i > 0);
    }
    EXPECT_EQ(g_writes[1].table_id, REGISTERED_MAC_OTCAM);
    EXPECT_TRUE(g_writes[1].has_hwkey_y);    // exact match: a full mask
    EXPECT_EQ(g_writes[1].hwkey[8 + 0], 0);  // nothing beyond the key
    // The fourth key finds the main index taken and both overflow rows used.
    auto full = params_of(keys[3].data(), data.data());
    EXPECT_EQ(t->insert(&full), sdk::SDK_RET_NO_RESOURCE);

    // The main entry goes; the spilled keys are still found.
    auto r = params_of(keys[0].data(), nullptr);
    // From here on the main index is empty while keys 1 and 2 sit in the overflow, so a lookup
    // must not stop at the empty index.
    ASSERT_EQ(t->remove(&r), sdk::SDK_RET_OK);
    std::vector<uint8_t> out(10);
    for (int i = 1; i < 3; i++) {
        auto g = params_of(keys[i].data(), out.data());
        EXPECT_EQ(t->get(&g), sdk::SDK_RET_OK) << i;
    }
    // A failed write leaves no entry behind.
    g_fail_writes = 1;
    // The freed main index gives this key a place again, so the insert gets as far as the chip
    // write and fails there instead of reporting NO_RESOURCE.
    EXPECT_EQ(t->insert(&full), sdk::SDK_RET_HW_PROGRAM_ERR);
    auto g = params_of(keys[3].data(), out.data());
    EXPECT_EQ(t->get(&g), sdk::SDK_RET_ENTRY_NOT_FOUND);
    // The two spilled entries remain; the failed insert must not be counted.
    EXPECT_EQ(t->num_entries_in_use(), 2u);
    slhash::destroy(t);
}

// TCAM tables ----------------------------------------------------------------

sltcam *
small_tcam (uint32_t size)
{
    // Fields not set below stay zero, which leaves tracing off. table_size replaces the map's own
    // entry count.
    sdk_table_factory_params_t fp{};
    fp.table_id = CHECKSUM;
    fp.table_size = size;
    return sltcam::factory(&fp);
}

// Fills three rows, frees the middle one and reuses it, then checks what happens to masks that are
// given, left out at insert, or left out at update.
TEST_F(engines, sltcam_places_at_lowest_free_index_and_clears_rows)
{
    sltcam *t = small_tcam(3);
    ASSERT_NE(t, nullptr);
    std::vector<std::vector<uint8_t>> keys = {record(8, 1), record(8, 2), record(8, 3),
                                              record(8, 4)};
    // The mask bytes run from 0xF0 to 0xF7, so this mask cannot be confused with the all-ones mask
    // of an insert without one.
    auto mask = record(8, 0xF0), data = record(2, 0);
    for (uint32_t i = 0; i < 3; i++) {
        auto p = params_of(keys[i].data(), data.data(), 1, mask.data());
        ASSERT_EQ(t->insert(&p), sdk::SDK_RET_OK);
        EXPECT_EQ(p.handle.index(), i);
    }
    // Refused while the table is full; the same parameters are used again once a row is free.
    auto p = params_of(keys[3].data(), data.data());
    EXPECT_EQ(t->insert(&p), sdk::SDK_RET_NO_RESOURCE);

    auto r = params_of(keys[1].data(), nullptr);
    ASSERT_EQ(t->remove(&r), sdk::SDK_RET_OK);
    EXPECT_EQ(g_writes.back().index, 1u);
    EXPECT_EQ(g_writes.back().hwkey[0], 0xFF);    // a row that matches nothing
    ASSERT_EQ(t->insert(&p), sdk::SDK_RET_OK);
    // Rows 0 and 2 are still taken, so the freed row 1 is the lowest free index.
    EXPECT_EQ(p.handle.index(), 1u);

    // Without a mask every bit must match; get reports the mask.
    std::vector<uint8_t> out(2), got_mask(8);
    auto g = params_of(keys[3].data(), out.data(), 0, got_mask.data());
    ASSERT_EQ(t->get(&g), sdk::SDK_RET_OK);
    EXPECT_EQ(got_mask, std::vector<uint8_t>(8, 0xFF));
    // An update without a mask keeps the entry's mask.
    auto u = params_of(keys[0].data(), data.data(), 2);
    ASSERT_EQ(t->update(&u), sdk::SDK_RET_OK);
    auto g0 = params_of(keys[0].data(), out.data(), 0, got_mask.data());
    ASSERT_EQ(t->get(&g0), sdk::SDK_RET_OK);
    EXPECT_EQ(got_mask, mask);
    // The update changed the action id from 1 to 2 while the mask stayed, so the two are handled
    // separately.
    EXPECT_EQ(out[0], 2);
    sltcam::destroy(t);
}

// Checks that removals do not break the probe runs of the key index. 200 slots give bit_ceil(401)
// = 512 buckets, and each unindex may have to move later members of a run back.
TEST_F(engines, sltcam_finds_every_key_through_removals)
{
    constexpr uint32_t N = 200;
    sltcam *t = small_tcam(N);
    ASSERT_NE(t, nullptr);
    auto data = record(2, 0);
    // The number fills the first four bytes and the rest stay zero, so the keys are distinct and
    // differ in few bits.
    auto key_of = [](uint32_t i) {
        std::vector<uint8_t> k(8, 0);
        memcpy(k.data(), &i, sizeof(i));
        return k;
    };
    for (uint32_t i = 0; i < N; i++) {
        auto k = key_of(i);
        auto p = params_of(k.data(), data.data());
        ASSERT_EQ(t->insert(&p), sdk::SDK_RET_OK);
    }
    // Removes 0, 3, and so on up to 198, which spreads the holes over the whole key set.
    for (uint32_t i = 0; i < N; i += 3) {
        auto k = key_of(i);
        auto r = params_of(k.data(), nullptr);
        ASSERT_EQ(t->remove(&r), sdk::SDK_RET_OK);
    }
    std::vector<uint8_t> out(2);
    for (uint32_t i = 0; i < N; i++) {
        auto k = key_of(i);
        auto g = params_of(k.data(), out.data());
        // Multiples of three must be gone and each other key still found; a run cut short by a
        // removal would show as a missing key.
        EXPECT_EQ(t->get(&g), i % 3 ? sdk::SDK_RET_OK : sdk::SDK_RET_ENTRY_NOT_FOUND) << i;
    }
    // (200 + 2) / 3 = 67 keys were removed, which leaves 133.
    EXPECT_EQ(t->num_entries_in_use(), N - (N + 2) / 3);
    sltcam::destroy(t);
}

// Checksum-style rows: a key byte of 1 must match, a 0 matches anything.
std::vector<uint8_t>
flags (std::initializer_list<int> set)
{
    // flags({0, 1}) gives 1, 1 and six zeros. Used as its own mask, it compares the lowest bit of
    // bytes 0 and 1 and ignores the rest.
    std::vector<uint8_t> k(8, 0);
    for (int i : set) {
        k[i] = 1;
    }
    return k;
}

// Installs four overlapping rows and follows them through matching, removal by handle, reinsertion
// and the loss of the catch-all.
TEST_F(engines, sltcam_match_prefers_the_earlier_insert_and_removes_by_handle)
{
    sltcam *t = small_tcam(8);
    ASSERT_NE(t, nullptr);
    // Most specific first, as the pipeline installs them; the last row
    // matches every packet.
    std::vector<std::vector<uint8_t>> rows = {flags({0, 1, 2}), flags({0, 1}), flags({0}),
                                              flags({})};
    std::vector<handle_t> handles;
    for (uint32_t i = 0; i < rows.size(); i++) {
        auto data = record(2, uint8_t(i));
        // The row serves as key and mask at once. Its action id is 10 plus its position, so a
        // result names the row that was hit.
        auto p = params_of(rows[i].data(), data.data(), uint8_t(10 + i), rows[i].data());
        ASSERT_EQ(t->insert(&p), sdk::SDK_RET_OK);
        handles.push_back(p.handle);
    }

    struct case_s {
        std::vector<uint8_t> packet;
        uint8_t action;    // of the row the packet must hit
    };
    // For the second packet, row 0 fails because byte 2 is 0 where 1 is needed, and row 1 needs
    // only bytes 0 and 1, so the action is 11.
    const case_s cases[] = {
        {flags({0, 1, 2, 5}), 10},    // hits all four rows: the first wins
        {flags({0, 1, 3}), 11},
        {flags({0, 4}), 12},
        {flags({1, 2}), 13},          // only the catch-all
    };
    std::vector<uint8_t> out(2);
    for (const case_s &c : cases) {
        // The parameter record takes a non-const key pointer, but match only reads through it.
        auto m = params_of(const_cast<uint8_t *>(c.packet.data()), out.data());
        ASSERT_EQ(t->match(&m), sdk::SDK_RET_OK);
        EXPECT_EQ(out[0], c.action);
        // Action 10 belongs to handles[0], 11 to handles[1] and so on, so data and handle must
        // name the same row.
        EXPECT_EQ(m.handle, handles[c.action - 10]);
    }

    // Teardown by the kept handle, without the key; the packet then hits
    // the next row, and the handle names nothing any more.
    auto r = params_of(nullptr, nullptr);
    // A valid handle lets remove skip the check for a key. With a null handle these parameters
    // would be an invalid argument.
    r.handle = handles[0];
    ASSERT_EQ(t->remove(&r), sdk::SDK_RET_OK);
    EXPECT_EQ(g_writes.back().index, handles[0].index());
    auto m = params_of(const_cast<uint8_t *>(cases[0].packet.data()), out.data());
    ASSERT_EQ(t->match(&m), sdk::SDK_RET_OK);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(t->remove(&r), sdk::SDK_RET_ENTRY_NOT_FOUND);
    // The row must be gone from the key index too, not just from the scan that match does.
    auto g = params_of(rows[0].data(), out.data());
    EXPECT_EQ(t->get(&g), sdk::SDK_RET_ENTRY_NOT_FOUND);
    // Index 8 is the first one past the table. Index 1 holds an entry, so the second handle is
    // refused only for being an overflow handle.
    for (handle_t bad : {handle_t::main(8), handle_t::overflow(1)}) {
        r.handle = bad;
        EXPECT_EQ(t->remove(&r), sdk::SDK_RET_ENTRY_NOT_FOUND);
    }

    // The key index stays whole: the other rows are still found by key and
    // the removed one can come back.
    for (uint32_t i = 1; i < rows.size(); i++) {
        auto gi = params_of(rows[i].data(), out.data());
        EXPECT_EQ(t->get(&gi), sdk::SDK_RET_OK) << i;
    }
    auto again = params_of(rows[0].data(), out.data(), 10, rows[0].data());
    // Row 0 is the lowest free index, so the entry returns ahead of the less specific rows.
    EXPECT_EQ(t->insert(&again), sdk::SDK_RET_OK);

    // Without a catch-all some packets hit nothing.
    r.handle = handles[3];
    ASSERT_EQ(t->remove(&r), sdk::SDK_RET_OK);
    // This packet has byte 0 clear, which the three remaining rows all require to be set.
    auto miss = params_of(const_cast<uint8_t *>(cases[3].packet.data()), out.data());
    EXPECT_EQ(t->match(&miss), sdk::SDK_RET_ENTRY_NOT_FOUND);
    sltcam::destroy(t);
}

// Factories report an unusable table as null, so callers must test the result before using it.
TEST_F(engines, keyed_engines_refuse_tables_without_keys)
{
    sdk_table_factory_params_t fp{};
    fp.table_id = LIF_MAPPING;    // an index table has no key record
    EXPECT_EQ(slhash::factory(&fp), nullptr);
    EXPECT_EQ(sltcam::factory(&fp), nullptr);
    EXPECT_EQ(slhash::factory(nullptr), nullptr);
}

}    // namespace
