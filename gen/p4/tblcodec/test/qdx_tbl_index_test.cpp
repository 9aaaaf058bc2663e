// The table-level API of the index tables, through the table objects,
// generic access and the codecs into the simulated chip.
#include <cstring>
#include <random>

#include "qdx_tbl_fixture.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/test/support.hpp"
#include "vamir/p4tbl_layout.hpp"

using sdk::test::unpacked;

namespace {

using bytes = std::vector<uint8_t>;
using qdx_tbl_test::messages;
using qdx_tbl_test::QdxTblTest;

// The six functions of one index table.
template <typename Spec, typename Key>
struct index_api_s {
    uint32_t id;
    // The highest index accepted, not the number of entries: round_trip uses limit as a valid
    // entry and limit + 1 as the first refused one.
    uint64_t limit;
    sdk::sdk_ret_t (*create)(Spec *);
    sdk::sdk_ret_t (*read)(Key *, Spec *);
    sdk::sdk_ret_t (*update)(Spec *);
    // Holds the table's delete function; delete itself is a C++ keyword.
    sdk::sdk_ret_t (*remove)(Key *);
    sdk::sdk_ret_t (*find)(Key *);
};

// The last index that the API uses of each index table.
uint64_t
last_index (uint32_t id)
{
    // The limits are written out instead of taken from the table map, so that they check the API
    // independently. They can be lower than a table object's capacity: lif_mapping has 2048
    // entries but its API refuses key 1024.
    constexpr std::pair<uint32_t, uint64_t> LAST[] = {
        {16, 1023},    {17, 1023},    {18, 4095},    {19, 4095},  {20, 0},
        {21, 2097151}, {22, 2097151}, {23, 2097151}, {24, 4095},  {25, 0},
        {26, 16383},   {27, 16383},   {28, 4095},    {29, 4095},  {30, 15},
        {31, 8191},    {32, 2097151}, {33, 2097151}, {34, 8191},  {35, 2097151},
        {36, 2097151}, {37, 1023},    {38, 15},      {39, 0},     {40, 16383},
    };
    for (auto [table, last] : LAST) {
        if (table == id) {
            return last;
        }
    }
    // An id missing from the list fails the test but does not end it; the 0 only gives the caller
    // something to return.
    ADD_FAILURE() << "no index table " << id;
    return 0;
}

// The key of an index: the first field takes what the others leave,
// unmasked, so an index beyond the table gives a key beyond it.
template <typename Key>
Key
key_of (uint32_t id, uint64_t index)
{
    Key key;
    // Clears any padding too, since round_trip compares keys with memcmp.
    memset(&key, 0, sizeof(key));
    auto *raw = reinterpret_cast<uint8_t *>(&key);
    const auto &parts = p4tbl::layouts[id].index_key;
    // The last field holds the lowest index bits, so the walk goes backwards. For mirror_rewrite,
    // with three and one index bits, 15 gives {7, 1}, and 16 gives {8, 0}, whose first field is
    // out of range.
    for (size_t i = parts.size(); i-- > 0;) {
        uint64_t part = i ? index & ((uint64_t(1) << parts[i].index_bits) - 1) : index;
        index >>= parts[i].index_bits;
        // The layout is the table's, found by id; the key's type is the
        // caller's: a field beyond it means the two are not the same table's.
        uint32_t bytes = p4tbl::sw_field_bytes(parts[i].bits);
        if (parts[i].offset + bytes > sizeof(key)) {
            ADD_FAILURE() << "index key of table " << id << " wider than its record";
            return key;
        }
        // Key fields are stored with the low byte first, whatever their type, so 0x0400 in two
        // bytes becomes 00 04.
        for (uint32_t b = 0; b < bytes; b++) {
            raw[parts[i].offset + b] = uint8_t(part >> (8 * b));
        }
    }
    return key;
}

// Fills the whole parameter union, including bits beyond the field widths and bytes of larger
// actions. The garbage is wanted: it shows whether the codec cuts the fields.
template <typename Spec>
void
randomize (Spec *spec, uint8_t action, std::mt19937 &rng)
{
    spec->action_id = action;
    auto *params = reinterpret_cast<uint8_t *>(&spec->action_params);
    for (size_t i = 0; i < sizeof(spec->action_params); i++) {
        params[i] = uint8_t(rng());
    }
}

// The action-data record that the chip holds for a spec: the action's
// fields at their widths, the action id where the entry keeps it.
template <typename Spec>
bytes
chip_image_of (uint32_t id, const Spec &spec)
{
    // Rebuilds what a codec read should return for the spec. The parameters follow the action id
    // byte directly, so swdata_size must be at least one more than the size of action_params for
    // the memcpy to fit.
    const p4tbl::table_s &t = p4tbl::tables[id];
    bytes in(t.swdata_size), out(t.swdata_size, 0);
    in[0] = spec.action_id;
    memcpy(in.data() + 1, &spec.action_params, sizeof(spec.action_params));
    // Without a pc the entry does not record which action wrote it, so the id reads back as 0 even
    // when another action's fields are stored.
    out[0] = t.action_pc ? spec.action_id : 0;
    for (const p4tbl::field_s &f : p4tbl::layouts[id].actions[spec.action_id]) {
        for (uint32_t bit = 0; bit < f.bits; bit++) {
            out[f.offset + bit / 8] |= in[f.offset + bit / 8] & (1u << bit % 8);
        }
    }
    return out;
}

bytes
chip_entry (uint32_t id, uint32_t index)
{
    // Reads through p4pd_global_entry_read and not through the table API, so the result comes from
    // the chip and not from the table object. The check is an EXPECT because an ASSERT cannot be
    // used in a function that returns a value.
    bytes data(p4tbl::tables[id].swdata_size, 0xA5);
    EXPECT_EQ(p4pd_global_entry_read(id, index, nullptr, nullptr, data.data(), nullptr, false),
              P4PD_SUCCESS);
    return data;
}

template <typename Spec>
bytes
params_of (const Spec &spec)
{
    auto *p = reinterpret_cast<const uint8_t *>(&spec.action_params);
    return bytes(p, p + sizeof(spec.action_params));
}

// Takes one table through create, find, read, update and remove at its last index, then tries the
// index after it. The entry is removed again because the table objects are shared by the tests of
// the suite.
template <typename Spec, typename Key>
void
round_trip (const index_api_s<Spec, Key> &api, std::mt19937 &rng)
{
    const char *name = p4tbl::tables[api.id].name;
    SCOPED_TRACE(name);
    auto index = uint32_t(api.limit);
    std::string at = " table at index " + std::to_string(index);
    Spec spec;
    spec.key = key_of<Key>(api.id, index);
    // Starts with the table's last action and updates to action 0 later, so that a table with
    // several actions also changes its action in place.
    randomize(&spec, uint8_t(p4tbl::tables[api.id].num_actions - 1), rng);

    ASSERT_EQ(api.create(&spec), sdk::SDK_RET_OK);
    EXPECT_EQ(chip_entry(api.id, index), chip_image_of(api.id, spec));
    EXPECT_EQ(api.find(&spec.key), sdk::SDK_RET_OK);
    // Read into a spec whose own key names the entry: the key stays.
    Spec info;
    memset(&info, 0x5A, sizeof(info));
    info.key = spec.key;
    ASSERT_EQ(api.read(&info.key, &info), sdk::SDK_RET_OK);
    EXPECT_EQ(unpacked(info.action_id), spec.action_id);
    // The parameters are expected back uncut, garbage included, whereas the chip's record was
    // compared only after chip_image_of had cut it to the field widths.
    EXPECT_EQ(params_of(info), params_of(spec));
    EXPECT_EQ(memcmp(&info.key, &spec.key, sizeof(spec.key)), 0);

    randomize(&spec, 0, rng);
    ASSERT_EQ(api.update(&spec), sdk::SDK_RET_OK);
    EXPECT_EQ(chip_entry(api.id, index), chip_image_of(api.id, spec));
    ASSERT_EQ(api.read(&spec.key, &info), sdk::SDK_RET_OK);
    EXPECT_EQ(params_of(info), params_of(spec));
    // logged() also empties the log, so the later checks see only the messages of the calls after
    // this one.
    EXPECT_TRUE(QdxTblTest::logged().empty());

    ASSERT_EQ(api.remove(&spec.key), sdk::SDK_RET_OK);
    // A find that misses returns ENTRY_NOT_FOUND without logging, while a read of the same missing
    // entry logs an error and returns HW_READ_ERR.
    EXPECT_EQ(api.find(&spec.key), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_TRUE(QdxTblTest::logged().empty());
    // The copy proves that a failed read leaves the caller's spec as it was.
    Spec untouched = info;
    EXPECT_EQ(api.read(&spec.key, &info), sdk::SDK_RET_HW_READ_ERR);
    EXPECT_EQ(memcmp(&info, &untouched, sizeof(info)), 0);
    EXPECT_EQ(messages(QdxTblTest::logged()),
              std::vector<std::string>{std::string("Failed to read ") + name + at});

    // One past the last accepted index touches nothing.
    spec.key = key_of<Key>(api.id, api.limit + 1);
    EXPECT_EQ(api.create(&spec), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(api.find(&spec.key), sdk::SDK_RET_INVALID_ARG);
    std::string beyond = std::string("Table ") + name + " key " +
                         std::to_string(api.limit + 1) + " is beyond range";
    // Create and find each log the line once. The key is printed as the combined index, for
    // mirror_rewrite 16 and not its two fields.
    EXPECT_EQ(messages(QdxTblTest::logged()), (std::vector<std::string>{beyond, beyond}));
}

TEST_F(QdxTblTest, EveryIndexTableKeepsItsEntriesInTheChipUpToItsLastIndex)
{
    std::mt19937 rng(7);
// Each row of the .def picks a QDX_TEST_ macro by its engine. Only directmap expands to a round
// trip; the other engines expand to nothing, but a new engine needs its own macro here or the test
// will not compile.
#define QDX_TEST_directmap(name, NAME)                                                    \
    round_trip(index_api_s<qdx_tbl_##name##_spec_t, name##_index_key_t>{                  \
                   P4TBL_ID_##NAME, last_index(P4TBL_ID_##NAME), qdx_tbl_##name##_create, qdx_tbl_##name##_read,    \
                   qdx_tbl_##name##_update, qdx_tbl_##name##_delete, qdx_tbl_##name##_find}, \
               rng);
#define QDX_TEST_slhash(name, NAME)
#define QDX_TEST_sltcam(name, NAME)
#define QDX_TEST_flow_hash(name, NAME)
#define P4TBL_API(name, NAME, engine) QDX_TEST_##engine(name, NAME)
#include "vamir/p4tbl_desc.def"
}

}    // namespace

namespace {

lif_mapping_index_key_t
lif (uint16_t lif_id)
{
    return lif_mapping_index_key_t{lif_id};
}

qdx_tbl_lif_mapping_spec_t
lif_spec (uint16_t lif_id, uint16_t src_lport)
{
    qdx_tbl_lif_mapping_spec_t spec = {};
    spec.key = lif(lif_id);
    spec.action_params.lif_mapping.src_lport = src_lport;
    return spec;
}

TEST_F(QdxTblTest, KeyBitsAboveTheIndexDoNotAliasAnotherEntry)
{
    // Entry 0 is the bait: if high key bits were masked off, creating 0x1000 would hit it with 99
    // and deleting 0x1000 would remove it.
    qdx_tbl_lif_mapping_spec_t zero = lif_spec(0, 17);
    ASSERT_EQ(qdx_tbl_lif_mapping_create(&zero), sdk::SDK_RET_OK);
    // 0x1000 and 0x0400 would both name index 0 or 1024 once masked.
    for (uint16_t lif_id : {0x1000, 0x0400, 0x0800}) {
        qdx_tbl_lif_mapping_spec_t other = lif_spec(lif_id, 99);
        EXPECT_EQ(qdx_tbl_lif_mapping_create(&other), sdk::SDK_RET_INVALID_ARG);
        EXPECT_EQ(qdx_tbl_lif_mapping_update(&other), sdk::SDK_RET_INVALID_ARG);
        EXPECT_EQ(qdx_tbl_lif_mapping_delete(&other.key), sdk::SDK_RET_INVALID_ARG);
        std::string beyond = "Table lif_mapping key " + std::to_string(lif_id) + " is beyond range";
        // Create, update and delete each refuse the key and log the same line, hence three copies.
        EXPECT_EQ(messages(logged()), (std::vector<std::string>(3, beyond)));
    }
    qdx_tbl_lif_mapping_spec_t info = {};
    ASSERT_EQ(qdx_tbl_lif_mapping_read(&zero.key, &info), sdk::SDK_RET_OK);
    EXPECT_EQ(unpacked(info.action_params.lif_mapping.src_lport), 17);
    EXPECT_EQ(qdx_tbl_lif_mapping_delete(&zero.key), sdk::SDK_RET_OK);

    // Two-field keys: each field within its part of the index.
    qdx_tbl_mirror_rewrite_spec_t last = {};
    // The first field counts in steps of two: 7 * 2 + 1 = 15, the last of the 16 entries.
    last.key = {7, 1};
    ASSERT_EQ(qdx_tbl_mirror_rewrite_create(&last), sdk::SDK_RET_OK);
    // Holds only if the other tests have left this table empty.
    EXPECT_EQ(state()->mirror_rewrite_tbl()->num_entries_in_use(), 1u);
    EXPECT_EQ(chip_entry(P4TBL_ID_MIRROR_REWRITE, 15)[0], 0);
    EXPECT_EQ(qdx_tbl_mirror_rewrite_delete(&last.key), sdk::SDK_RET_OK);
    // The combined index 2 would fit the table, but the second field has a single index bit. The
    // fields must be checked one by one, or {0, 2} would alias {1, 0}.
    mirror_rewrite_index_key_t wide_input = {0, 2};
    EXPECT_EQ(qdx_tbl_mirror_rewrite_find(&wide_input), sdk::SDK_RET_INVALID_ARG);
    validate_packet_qzn_index_key_t eight = {8};
    EXPECT_EQ(qdx_tbl_validate_packet_qzn_find(&eight), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(messages(logged()),
              (std::vector<std::string>{"Table mirror_rewrite key 2 is beyond range",
                                        "Table validate_packet_qzn key 8 is beyond range"}));
}

TEST_F(QdxTblTest, EngineRefusalsAreReportedWithTheIndex)
{
    // Nothing is installed at index 5 yet, so the table engine refuses both the update and the
    // delete.
    qdx_tbl_lif_mapping_spec_t spec = lif_spec(5, 1);
    EXPECT_EQ(qdx_tbl_lif_mapping_update(&spec), sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(qdx_tbl_lif_mapping_delete(&spec.key), sdk::SDK_RET_HW_PROGRAM_ERR);
    chipsim::fail_next(chipsim::call_e::TABLE_WRITE);
    EXPECT_EQ(qdx_tbl_lif_mapping_create(&spec), sdk::SDK_RET_HW_PROGRAM_ERR);
    // A create that the chip refused must not leave the index marked as taken, otherwise the
    // create that follows would fail too. The second successful-looking create after it is refused
    // because the entry then exists.
    EXPECT_EQ(qdx_tbl_lif_mapping_find(&spec.key), sdk::SDK_RET_ENTRY_NOT_FOUND);
    ASSERT_EQ(qdx_tbl_lif_mapping_create(&spec), sdk::SDK_RET_OK);
    EXPECT_EQ(qdx_tbl_lif_mapping_create(&spec), sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(messages(logged()),
              (std::vector<std::string>{
                  "Could not update entry in table lif_mapping at index 5",
                  "Failed to clear lif_mapping table at index 5",
                  "Could not insert entry in table lif_mapping at index 5",
                  "Could not insert entry in table lif_mapping at index 5",
              }));
    EXPECT_EQ(qdx_tbl_lif_mapping_delete(&spec.key), sdk::SDK_RET_OK);
}

TEST_F(QdxTblTest, NullArgumentsAreRefusedBeforeTheTable)
{
    lif_mapping_index_key_t key = lif(1);
    qdx_tbl_lif_mapping_spec_t info = {};
    EXPECT_EQ(qdx_tbl_lif_mapping_create(nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(qdx_tbl_lif_mapping_update(nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(qdx_tbl_lif_mapping_read(nullptr, &info), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(qdx_tbl_lif_mapping_read(&key, nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(qdx_tbl_lif_mapping_delete(nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(qdx_tbl_lif_mapping_find(nullptr), sdk::SDK_RET_INVALID_ARG);
    // The calls from here on cover tables of other engines, which must make the same checks with
    // the same messages.
    EXPECT_EQ(qdx_tbl_registered_mac_create(nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(qdx_tbl_tunnel_terminate_v4_read(nullptr, nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(qdx_tbl_flow_update(nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(qdx_tbl_flow_find(nullptr), sdk::SDK_RET_INVALID_ARG);
    // A read logs one line even if both pointers are null.
    EXPECT_EQ(messages(logged()),
              (std::vector<std::string>{"spec is null", "spec is null", "key/info is null",
                                        "key/info is null", "key is null", "key is null",
                                        "spec is null", "key/info is null", "spec is null",
                                        "key is null"}));
}

TEST_F(QdxTblTest, NoTableCanBeClearedWhole)
{
    size_t tables = 0;
// Unlike the round trips, this takes in the tables of each engine. The count is kept along with
// the calls, so the expected number of messages follows the table list.
#define P4TBL_API(name, NAME, engine)                                                     \
    EXPECT_EQ(qdx_tbl_##name##_table_clear(), sdk::SDK_RET_MAX) << #name;                  \
    tables++;
#include "vamir/p4tbl_desc.def"
    EXPECT_EQ(messages(logged()), std::vector<std::string>(tables, "Not implemented yet!"));
}

}    // namespace
