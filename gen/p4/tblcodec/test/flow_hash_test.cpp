#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flow_crc32_reference.hpp"
#include "ftl/flow_crc32.hpp"
#include "ftl/flow_hash.hpp"
#include "p4_access_double.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "vamir/p4pd_codec.hpp"

using namespace sdk::table;
using E = flow_hash_entry_t;

namespace {

// An image written to a flow table of the chip.
struct chip_write_s {
    uint32_t table_id;
    uint32_t index;
    std::vector<uint8_t> image;    // the bits written, in whole bytes
};

std::vector<chip_write_s> g_writes;
// The next count chip writes fail.
uint32_t g_fail_writes;

}    // namespace

namespace sdk::table {

// A flow CRC path shows by its name in the tests' messages.
void
PrintTo (const flow_crc32_path_s *path, std::ostream *os)
{
    *os << path->name;
}

}    // namespace sdk::table

// The chip's flow tables, a record of the writes.
sdk::sdk_ret_t
sdk::asic::pd::asicpd_hbm_table_entry_write (uint32_t tableid, uint32_t index, uint8_t *hwentry,
                                             uint16_t, uint16_t hwentry_bit_len)
{
    if (g_fail_writes) {
        g_fail_writes--;
        return sdk::SDK_RET_HW_PROGRAM_ERR;
    }
    g_writes.push_back({tableid, index, {hwentry, hwentry + (hwentry_bit_len + 7) / 8}});
    return sdk::SDK_RET_OK;
}

// As the recorded writes left them.
sdk::sdk_ret_t
sdk::asic::pd::asicpd_hbm_table_entry_read (uint32_t tableid, uint32_t index, uint8_t *hwentry,
                                            uint16_t *hwentry_bit_len)
{
    *hwentry_bit_len = 0;
    for (const auto &w : g_writes) {
        if (w.table_id == tableid && w.index == index) {
            memcpy(hwentry, w.image.data(), w.image.size());
            *hwentry_bit_len = uint16_t(8 * w.image.size());
        }
    }
    return sdk::SDK_RET_OK;
}

namespace {

// Reaches the core's rebuild of its shadow from the chip.
struct restore_access : flow_hash {
    static sdk::sdk_ret_t run(ftl_base *table)
    {
        return (table->*(&restore_access::restore_state))();
    }
};

// A small flow table set up with the pipeline facts the test gives, and
// destroyed again: what its set-up returned.
struct given_info_table : flow_hash {
    static sdk::sdk_ret_t set_up(const pipeline_info_s &info)
    {
        auto *table = new (calloc(1, sizeof(given_info_table))) given_info_table();
        sdk_table_factory_params_t fp{};
        fp.table_id = P4TBL_ID_FLOW;
        fp.table_size = 16;
        fp.overflow_size = 16;
        fp.num_hints = 8;
        fp.max_recircs = 8;
        sdk::sdk_ret_t ret = table->ftl_base::init_(&fp, info);
        ftl_base::destroy(table);
        return ret;
    }
};

// The memory image of an entry that the chip's image was written from:
// the chip's image is its first bytes, byte-reversed.
E
entry_of_chip_image (const std::vector<uint8_t> &hw)
{
    uint8_t full[E::ENTRY_BYTES] = {};
    std::copy(hw.begin(), hw.end(), full);
    E e;
    std::reverse_copy(full, full + E::ENTRY_BYTES, e.image());
    return e;
}

// The chip's image that the flow codec builds from an entry's fields: its
// action-data record (each field little-endian in the bytes its width
// takes) and its key image, written through the codec's writer.
std::vector<uint8_t>
codec_image (E e, uint32_t table_id)
{
    flow_actiondata_t record{};
    auto *bytes = reinterpret_cast<uint8_t *>(&record);
    bytes[0] = flow_entry::ACTION_ID;
    for (const flow_entry::named_field_s &f : flow_entry::DATA_FIELDS) {
        uint64_t v = e.get(f.place);
        memcpy(bytes + f.record_offset, &v, p4tbl::sw_field_bytes(f.place.width));
    }
    uint8_t hwkey[E::ENTRY_BYTES];
    std::reverse_copy(e.image(), e.image() + E::ENTRY_BYTES, hwkey);
    size_t before = g_writes.size();
    EXPECT_EQ(flow_entry_write(table_id, 0, hwkey, nullptr, &record, nullptr, false),
              P4PD_SUCCESS);
    std::vector<uint8_t> image = g_writes.size() > before ? g_writes.back().image
                                                          : std::vector<uint8_t>();
    g_writes.resize(before);
    return image;
}

// Each path this build has, on its own, where the processor runs it.
class flow_crc32_path : public ::testing::TestWithParam<const flow_crc32_path_s *> {};

TEST_P(flow_crc32_path, matches_the_bitwise_crc_forwards_and_backwards)
{
    const flow_crc32_path_s &path = *GetParam();
    if (!path.supported()) {
        GTEST_SKIP() << "this processor lacks the instructions of " << path.name;
    }
    EXPECT_EQ(flow_crc32_reference::first_mismatch(path), "");
}

INSTANTIATE_TEST_SUITE_P(built, flow_crc32_path, ::testing::ValuesIn(flow_crc32_paths()),
                         [](const auto &info) { return std::string(info.param->name); });

// The public functions through the chosen path, on a length with both
// whole blocks and a rest on every path.
TEST(flow_crc32, public_functions_agree_with_the_bitwise_crc)
{
    std::vector<uint8_t> data(200);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = uint8_t(i * 37 + 11);
    }
    std::vector<uint8_t> backwards(data.rbegin(), data.rend());
    uint32_t want = flow_crc32_reference::crc_bitwise(data.data(), data.size());
    EXPECT_EQ(flow_crc32(data.data(), data.size()), want);
    EXPECT_EQ(flow_crc32_table(data.data(), data.size()), want);
    EXPECT_EQ(flow_crc32_reversed(backwards.data(), backwards.size()), want);
}

TEST(flow_hash_entry, fields_slots_and_clearing)
{
    E e;
    EXPECT_EQ(e.entry_size(), 128u);
    EXPECT_EQ(e.get_more_hint_slot(), 9u);
    EXPECT_FALSE(e.is_hint_slot_valid(0));
    EXPECT_TRUE(e.is_hint_slot_valid(9));
    EXPECT_FALSE(e.is_hint_slot_valid(10));
    EXPECT_EQ(e.image(), e.bytes(E::flow_idx) - E::flow_idx.lsb() / 8);

    // Memory positions of the layout: byte and bit of the least significant bit.
    EXPECT_EQ(E::metadata_flow_key_proto.lsb(), 111u * 8);
    EXPECT_EQ(E::flow_idx.lsb(), 61u * 8 + 3);
    EXPECT_EQ(E::hint4.lsb(), 29u * 8 + 7);
    EXPECT_EQ(E::entry_valid.lsb(), 11u * 8 + 5);

    uint32_t hint = 0, hash = 0;
    e.set_hint_hash(3, 0x1FFFFF, 0xFFF);
    e.get_hint_hash(3, hint, hash);
    EXPECT_EQ(hint, 0xFFFFFu);
    EXPECT_EQ(hash, 0x7FFu);
    e.set_hint_hash(9, 0x1234, 0x55);
    e.get_hint_hash(9, hint, hash);
    EXPECT_EQ(hint, 0x1234u);
    EXPECT_EQ(hash, 1u);
    EXPECT_EQ(e.find_last_hint(), 9u);
    e.set(E::more_hashes, 0);
    EXPECT_EQ(e.find_last_hint(), 3u);

    e.set(E::metadata_flow_key_vni, 0xABCDEF);
    e.set(E::flow_idx, 0x12345);
    e.set_entry_valid(1);
    e.clear_hints();
    EXPECT_EQ(e.find_last_hint(), 0u);
    EXPECT_EQ(e.get_entry_valid(), 1);
    EXPECT_EQ(e.get(E::flow_idx), 0x12345u);
    EXPECT_EQ(e.get(E::metadata_flow_key_vni), 0xABCDEFu);
    e.clear();
    EXPECT_EQ(e.get_entry_valid(), 0);
    EXPECT_EQ(e.get(E::metadata_flow_key_vni), 0u);

    // build_key keeps only the key.
    E src, dst;
    src.set(E::metadata_flow_key_dport, 80);
    src.set(E::flow_idx, 5);
    src.set_hint_hash(1, 7, 7);
    src.set_entry_valid(1);
    dst.set(E::flow_idx, 9);
    dst.build_key(&src);
    EXPECT_EQ(dst.get(E::metadata_flow_key_dport), 80u);
    EXPECT_EQ(dst.get(E::flow_idx), 0u);
    EXPECT_EQ(dst.find_last_hint(), 0u);
    EXPECT_EQ(dst.get_entry_valid(), 0);
    // The key pad and the hints take no part in the key.
    dst.set(E::key_pad, 0xFF);
    dst.set_hint_hash(2, 1, 1);
    EXPECT_TRUE(dst.compare_key(&src));
    EXPECT_FALSE(dst.compare_key_data(&src));
    dst.copy_data(&src);
    EXPECT_TRUE(dst.compare_key_data(&src));
    dst.bytes(E::metadata_flow_key_sip)[15] = 1;
    EXPECT_FALSE(dst.compare_key(&src));
}

TEST(flow_hash_entry, text_form)
{
    E e;
    e.set(E::metadata_flow_key_proto, 6);
    e.set(E::flow_idx, 42);
    char buf[2048];
    int n = e.tostr(buf, sizeof(buf));
    std::string s(buf);
    EXPECT_EQ(s.rfind("key: metadata_flow_key_spare:00:", 0), 0u);
    EXPECT_NE(s.find(", metadata_flow_key_proto: 6, "), std::string::npos);
    size_t data = s.find(", data: flow_idx: 42, hash1: 0");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(size_t(n), s.size() - data - 2);    // the data piece's length
    EXPECT_GT(e.tostr(buf, 10), 10);    // the key piece did not fit: its length
    EXPECT_EQ(strlen(buf), 9u);
}

// The flow table over the recording chip stand-in.
class flow_table : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(p4_double::load_table_map()); }
    void SetUp() override
    {
        p4_double::reset();
        g_writes.clear();
        g_fail_writes = 0;
    }
    void TearDown() override
    {
        if (table_) {
            flow_hash::destroy(table_);
        }
    }
    void make(uint32_t size, uint32_t hints)
    {
        sdk_table_factory_params_t fp{};
        fp.table_size = size;
        fp.overflow_size = hints;
        table_ = flow_hash::factory(&fp);
        ASSERT_NE(table_, nullptr);
    }
    static E key_of(uint32_t i, uint32_t flow_index = 0)
    {
        E e;
        memcpy(e.bytes(E::metadata_flow_key_sip), &i, sizeof(i));
        e.set(E::metadata_flow_key_proto, 17);
        e.set(E::flow_idx, flow_index);
        return e;
    }
    sdk::sdk_ret_t op(sdk::sdk_ret_t (ftl_base::*fn)(sdk_table_api_params_t *), E *e)
    {
        sdk_table_api_params_t p{};
        p.key = e;
        return (table_->*fn)(&p);
    }

    flow_hash *table_ = nullptr;
};

TEST_F(flow_table, factory_defaults_and_hash)
{
    sdk_table_factory_params_t fp{};
    table_ = flow_hash::factory(&fp);
    ASSERT_NE(table_, nullptr);
    EXPECT_EQ(fp.table_id, 2u);
    EXPECT_EQ(fp.num_hints, 8u);
    EXPECT_EQ(fp.max_recircs, 8u);
    EXPECT_EQ(table_->set_max_recircs(2), sdk::SDK_RET_OK);
    EXPECT_EQ(table_->max_recircs(), 2u);
    EXPECT_EQ(table_->set_max_recircs(0), sdk::SDK_RET_INVALID_ARG);

    E e;
    e.set(E::metadata_flow_key_proto, 6);
    e.set(E::flow_idx, 77);    // data takes no part in the hash
    e.set_hint_hash(4, 1, 1);
    sdk_table_api_params_t p{};
    p.key = &e;
    ASSERT_EQ(table_->genhash_(&p), sdk::SDK_RET_OK);
    EXPECT_EQ(p.hash_valid, 1);
    EXPECT_EQ(p.hash, 0x75F42582u);
    p.hash = 5;    // a valid hash is kept
    ASSERT_EQ(table_->genhash_(&p), sdk::SDK_RET_OK);
    EXPECT_EQ(p.hash, 5u);
    E zero;
    sdk_table_api_params_t z{};
    z.key = &zero;
    ASSERT_EQ(table_->genhash_(&z), sdk::SDK_RET_OK);
    EXPECT_EQ(z.hash, 0u);

    // The hint table is found by name: the hint table itself has none.
    sdk_table_factory_params_t hint_fp{};
    hint_fp.table_id = P4TBL_ID_FLOW_OHASH;
    EXPECT_EQ(flow_hash::factory(&hint_fp), nullptr);
}

// An entry's image, byte-reversed and cut to the chip's length, is the
// image that the flow codec builds from its fields: for entries with every
// field drawn at random, and for every write of the core while keys pile
// onto few main entries, hint chains included.
TEST_F(flow_table, chip_images_are_the_codecs)
{
    std::mt19937_64 rng(5);
    for (int n = 0; n < 200; n++) {
        E e;
        using fields_t = std::span<const flow_entry::named_field_s>;
        for (fields_t fields :
             {fields_t(flow_entry::KEY_FIELDS), fields_t(flow_entry::DATA_FIELDS)}) {
            for (const flow_entry::named_field_s &f : fields) {
                if (f.place.width > 64) {
                    for (uint32_t b = 0; b < f.place.width / 8u; b++) {
                        e.bytes(f.place)[b] = uint8_t(rng());
                    }
                } else {
                    e.set(f.place, rng());
                }
            }
        }
        std::vector<uint8_t> chip(E::ENTRY_BYTES);
        std::reverse_copy(e.image(), e.image() + E::ENTRY_BYTES, chip.begin());
        chip.resize(flow_entry::LAYOUT.entry.bits / 8);
        ASSERT_EQ(chip, codec_image(e, P4TBL_ID_FLOW)) << n;
    }

    make(16, 4096);
    for (uint32_t i = 0; i < 300; i++) {
        E e = key_of(i, 0x100000 + i);
        ASSERT_EQ(op(&ftl_base::insert, &e), sdk::SDK_RET_OK) << i;
    }
    for (uint32_t i = 0; i < 300; i += 2) {
        E e = key_of(i);
        ASSERT_EQ(op(&ftl_base::remove, &e), sdk::SDK_RET_OK) << i;
    }
    std::set<std::string> nonzero;
    std::vector<chip_write_s> writes = g_writes;
    for (const chip_write_s &w : writes) {
        E written = entry_of_chip_image(w.image);
        ASSERT_EQ(w.image, codec_image(written, w.table_id)) << w.table_id << " " << w.index;
        for (const flow_entry::named_field_s &f : flow_entry::DATA_FIELDS) {
            if (written.get(f.place)) {
                nonzero.insert(f.name);
            }
        }
    }
    // Each field was seen holding something.
    EXPECT_EQ(nonzero.size(), flow_entry::DATA_FIELDS.size());
}

// Pipeline facts that the core cannot work with stop its set-up.
TEST_F(flow_table, pipeline_facts_the_core_cannot_work_with_are_refused)
{
    flow_hash::pipeline_info_s good;
    ASSERT_TRUE(flow_hash::pipeline_info(P4TBL_ID_FLOW, &good));
    EXPECT_EQ(good.hint_table_id, uint32_t(P4TBL_ID_FLOW_OHASH));
    using info_s = flow_hash::pipeline_info_s;
    const std::pair<const char *, void (*)(info_s &)> cases[] = {
        {"entry not the entry class's size", [](info_s &i) { i.entry_bytes = 64; }},
        {"entry of no whole words", [](info_s &i) { i.entry_bytes = 124; }},
        {"no hint bits", [](info_s &i) { i.hint_bits = 0; }},
        {"hash over 32 bits", [](info_s &i) { i.hash_bits = 33; }},
        {"no chip image", [](info_s &i) { i.chip_entry_bits = 0; }},
        {"chip image of no whole bytes", [](info_s &i) { i.chip_entry_bits = 931; }},
        {"chip image past the entry",
         [](info_s &i) { i.chip_entry_bits = 8 * E::ENTRY_BYTES + 8; }},
    };
    EXPECT_EQ(given_info_table::set_up(good), sdk::SDK_RET_OK);
    for (const auto &[what, spoil] : cases) {
        info_s info = good;
        spoil(info);
        EXPECT_EQ(given_info_table::set_up(info), sdk::SDK_RET_INVALID_ARG) << what;
    }
}

TEST_F(flow_table, insert_get_update_remove_program_the_chip)
{
    make(1024, 64);
    E e = key_of(1, 1234);
    e.set_hint_hash(2, 99, 9);    // the caller's hints are not stored
    ASSERT_EQ(op(&ftl_base::insert, &e), sdk::SDK_RET_OK);
    ASSERT_EQ(g_writes.size(), 1u);
    const auto &w = g_writes[0];
    EXPECT_EQ(w.table_id, 2u);
    EXPECT_EQ(w.image.size(), 118u);    // 944 bits
    EXPECT_EQ(w.image[16], 17);         // proto at hardware byte 16
    E written = entry_of_chip_image(w.image);
    EXPECT_EQ(written.get(E::flow_idx), 1234u);
    EXPECT_EQ(written.get_entry_valid(), 1);
    EXPECT_EQ(written.find_last_hint(), 0u);
    EXPECT_EQ(op(&ftl_base::insert, &e), sdk::SDK_RET_ENTRY_EXISTS);

    E probe = key_of(1);
    ASSERT_EQ(op(&ftl_base::get, &probe), sdk::SDK_RET_OK);
    EXPECT_EQ(probe.get(E::flow_idx), 1234u);
    EXPECT_EQ(probe.find_last_hint(), 0u);

    E changed = key_of(1, 55);
    ASSERT_EQ(op(&ftl_base::update, &changed), sdk::SDK_RET_OK);
    ASSERT_EQ(op(&ftl_base::get, &probe), sdk::SDK_RET_OK);
    EXPECT_EQ(probe.get(E::flow_idx), 55u);

    ASSERT_EQ(op(&ftl_base::remove, &probe), sdk::SDK_RET_OK);
    EXPECT_EQ(entry_of_chip_image(g_writes.back().image).get_entry_valid(), 0);
    EXPECT_EQ(op(&ftl_base::get, &probe), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(op(&ftl_base::update, &probe), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(op(&ftl_base::remove, &probe), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(table_->num_entries_in_use(), 0u);
}

// Many keys on few main entries: hints, more slots and recirculations,
// and removals in any order keep every other key reachable.
TEST_F(flow_table, collisions_survive_removals_in_any_order)
{
    make(16, 4096);
    std::mt19937 rng(11);
    std::set<uint32_t> present;
    for (uint32_t i = 0; i < 400; i++) {
        E e = key_of(i, i);
        ASSERT_EQ(op(&ftl_base::insert, &e), sdk::SDK_RET_OK) << i;
        present.insert(i);
    }
    EXPECT_GT(table_->num_hints_in_use(), 380u);
    for (int round = 0; round < 300; round++) {
        uint32_t k = rng() % 400;
        E e = key_of(k, k);
        if (present.count(k)) {
            ASSERT_EQ(op(&ftl_base::remove, &e), sdk::SDK_RET_OK) << k;
            present.erase(k);
        } else {
            ASSERT_EQ(op(&ftl_base::insert, &e), sdk::SDK_RET_OK) << k;
            present.insert(k);
        }
    }
    for (uint32_t i = 0; i < 400; i++) {
        E e = key_of(i);
        sdk::sdk_ret_t ret = op(&ftl_base::get, &e);
        ASSERT_EQ(ret, present.count(i) ? sdk::SDK_RET_OK : sdk::SDK_RET_ENTRY_NOT_FOUND) << i;
        if (ret == sdk::SDK_RET_OK) {
            EXPECT_EQ(e.get(E::flow_idx), i);
        }
    }
    EXPECT_EQ(table_->num_entries_in_use(), present.size());
    EXPECT_EQ(table_->num_hints_in_use() + 16 >= present.size(), true);
}

// A remove writes each entry it changes once: the entry that takes over a
// leaf's key is also the one that unlinks it when it is the leaf's parent.
// One main entry: key 0 lies there, keys 1 to 8 in its hint slots, key 9
// in its more slot and key 10 one level further down.
TEST_F(flow_table, a_remove_writes_each_changed_entry_once)
{
    const struct {
        const char *what;
        uint32_t keys;
        uint32_t removed;
        size_t writes;
    } cases[] = {
        {"entry without a chain", 1, 0, 1},
        {"leaf", 2, 1, 2},            // its parent unlinked, itself cleared
        {"head of one leaf", 2, 0, 2},    // the leaf's key over it, the leaf cleared
        {"head of a deeper chain", 11, 0, 3},    // and the leaf's parent unlinked
    };
    for (const auto &c : cases) {
        if (table_) {
            flow_hash::destroy(table_);
        }
        make(1, 64);
        for (uint32_t i = 0; i < c.keys; i++) {
            E e = key_of(i, i + 1);
            ASSERT_EQ(op(&ftl_base::insert, &e), sdk::SDK_RET_OK) << c.what << " " << i;
        }
        g_writes.clear();
        E gone = key_of(c.removed);
        ASSERT_EQ(op(&ftl_base::remove, &gone), sdk::SDK_RET_OK) << c.what;
        EXPECT_EQ(g_writes.size(), c.writes) << c.what;
        for (uint32_t i = 0; i < c.keys; i++) {
            E e = key_of(i);
            EXPECT_EQ(op(&ftl_base::get, &e),
                      i == c.removed ? sdk::SDK_RET_ENTRY_NOT_FOUND : sdk::SDK_RET_OK)
                << c.what << " " << i;
        }
    }
}

TEST_F(flow_table, limits_of_depth_and_hint_table)
{
    make(1, 4);    // one main entry, three usable hint entries
    for (uint32_t i = 0; i < 4; i++) {
        E e = key_of(i);
        ASSERT_EQ(op(&ftl_base::insert, &e), sdk::SDK_RET_OK) << i;
    }
    E more = key_of(9);
    EXPECT_EQ(op(&ftl_base::insert, &more), sdk::SDK_RET_NO_RESOURCE);

    // A failed chip write places nothing.
    E first = key_of(0);
    ASSERT_EQ(op(&ftl_base::remove, &first), sdk::SDK_RET_OK);
    g_fail_writes = 1;
    EXPECT_EQ(op(&ftl_base::insert, &more), sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(op(&ftl_base::get, &more), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(table_->num_entries_in_use(), 3u);
}

TEST_F(flow_table, recirculations_bound_the_chain)
{
    // Eight hints at the main entry, then the more slot one level down,
    // which one recirculation cannot reach.
    make(1, 64);
    ASSERT_EQ(table_->set_max_recircs(1), sdk::SDK_RET_OK);
    uint32_t placed = 0;
    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
    for (uint32_t i = 0; i < 64 && ret == sdk::SDK_RET_OK; i++) {
        E e = key_of(i);
        ret = op(&ftl_base::insert, &e);
        placed += ret == sdk::SDK_RET_OK;
    }
    EXPECT_EQ(ret, sdk::SDK_RET_MAX_RECIRC_EXCEED);
    EXPECT_GE(placed, 10u);    // main, eight hints and the more slot at least
    EXPECT_LE(placed, 1u + 9u);
}

// A table rebuilt from the chip finds every entry, hints included, and
// places new keys without taking the hint entries already in use.
TEST_F(flow_table, restore_state_rebuilds_from_the_chip)
{
    make(16, 256);
    for (uint32_t i = 0; i < 100; i++) {
        E e = key_of(i, i + 1);
        ASSERT_EQ(op(&ftl_base::insert, &e), sdk::SDK_RET_OK) << i;
    }
    for (uint32_t i = 0; i < 100; i += 3) {
        E e = key_of(i);
        ASSERT_EQ(op(&ftl_base::remove, &e), sdk::SDK_RET_OK) << i;
    }
    uint32_t entries = table_->num_entries_in_use(), hints = table_->num_hints_in_use();
    flow_hash::destroy(table_);
    make(16, 256);
    ASSERT_EQ(restore_access::run(table_), sdk::SDK_RET_OK);
    EXPECT_EQ(table_->num_entries_in_use(), entries);
    EXPECT_EQ(table_->num_hints_in_use(), hints);
    for (uint32_t i = 100; i < 140; i++) {
        E e = key_of(i, i + 1);
        ASSERT_EQ(op(&ftl_base::insert, &e), sdk::SDK_RET_OK) << i;
    }
    for (uint32_t i = 0; i < 140; i++) {
        E e = key_of(i);
        bool present = i >= 100 || i % 3 != 0;
        ASSERT_EQ(op(&ftl_base::get, &e), present ? sdk::SDK_RET_OK : sdk::SDK_RET_ENTRY_NOT_FOUND)
            << i;
        if (present) {
            EXPECT_EQ(e.get(E::flow_idx), i + 1);
        }
    }
}

}    // namespace
