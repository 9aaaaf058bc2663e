// What the card sees of the flow tables must not move when their write
// path changes: a fixed-seed mix of inserts, updates and removes on a small
// flow table, with keys piling onto few main entries so that hint chains
// form, grow and shrink, must leave the tables' card memory with the
// checksum recorded from the codec path that encodes every entry again.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "cardsim/card.hpp"
#include "chipprog/fresh_chip.hpp"
#include "ftl/flow_hash.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "vamir/p4tbl_desc.hpp"

using namespace sdk::table;
using E = flow_hash_entry_t;

namespace {

constexpr uint32_t MAIN_ENTRIES = 64;
constexpr uint32_t HINT_ENTRIES = 2048;
constexpr uint32_t KEYS = 1500;
constexpr uint32_t OPERATIONS = 20000;

// FNV-1a over the bytes of each table's entries in use, as the codec path
// left them.
constexpr uint64_t CARD_CHECKSUM = 0x080FEE1BFC40A10Cull;

uint64_t
fnv1a (uint64_t h, const uint8_t *p, uint64_t n)
{
    for (uint64_t i = 0; i < n; i++) {
        h = (h ^ p[i]) * 0x100000001B3ull;
    }
    return h;
}

// The two flow tables placed in card memory one after the other, cleared.
void
place_flow_tables (void)
{
    uint64_t next = cardsim::HBM_BASE_ADDR;
    for (uint32_t id : {P4TBL_ID_FLOW, P4TBL_ID_FLOW_OHASH}) {
        p4pd_table_properties_t *p = nullptr;
        ASSERT_EQ(p4pd_global_table_properties_get(id, &p), P4PD_SUCCESS);
        p4pd_global_hbm_table_address_set(id, next, 0, P4PD_TABLE_CACHE_NONE);
        uint64_t bytes = uint64_t(p->num_entries) * p->hbm.entry_width;
        ASSERT_EQ(sdk::lib::pal_memset(next, 0, bytes, 0), sdk::lib::PAL_RET_OK);
        next += bytes;
    }
}

uint64_t
card_checksum (void)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (auto [id, count] : {std::pair{P4TBL_ID_FLOW, MAIN_ENTRIES},
                             std::pair{P4TBL_ID_FLOW_OHASH, HINT_ENTRIES}}) {
        p4pd_table_properties_t *p = nullptr;
        EXPECT_EQ(p4pd_global_table_properties_get(id, &p), P4PD_SUCCESS);
        std::vector<uint8_t> bytes(uint64_t(count) * p->hbm.entry_width);
        EXPECT_EQ(sdk::lib::pal_mem_rd(p->hbm_table_address, bytes.data(), bytes.size(), 0),
                  sdk::lib::PAL_RET_OK);
        h = fnv1a(h, bytes.data(), bytes.size());
    }
    return h;
}

// Key k of the mix: every key field drawn from k, so that the entries'
// images differ in all of them.
E
key_of (uint32_t k, uint32_t flow_index)
{
    std::mt19937_64 rng(k);
    E e;
    uint64_t words[4] = {rng(), rng(), rng(), rng()};
    memcpy(e.bytes(E::metadata_flow_key_sip), words, 16);
    memcpy(e.bytes(E::metadata_flow_key_dip), words + 2, 16);
    e.set(E::metadata_flow_key_sport, rng() & 0xFFFF);
    e.set(E::metadata_flow_key_dport, rng() & 0xFFFF);
    e.set(E::metadata_flow_key_proto, rng() & 0xFF);
    e.set(E::flow_idx, flow_index);
    return e;
}

TEST(flow_card_image, a_fixed_mix_leaves_the_recorded_card_memory)
{
    ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
    place_flow_tables();
    sdk_table_factory_params_t fp{};
    fp.table_size = MAIN_ENTRIES;
    fp.overflow_size = HINT_ENTRIES;
    flow_hash *table = flow_hash::factory(&fp);
    ASSERT_NE(table, nullptr);
    // As the pipeline runs it: chains reach their end within the mix.
    ASSERT_EQ(table->set_max_recircs(2), sdk::SDK_RET_OK);

    std::mt19937_64 rng(43);
    std::map<uint32_t, uint32_t> present;    // key -> flow index
    std::map<sdk::sdk_ret_t, uint32_t> results;
    uint32_t most_hints = 0;
    for (uint32_t op = 0; op < OPERATIONS; op++) {
        uint32_t k = uint32_t(rng() % KEYS);
        uint32_t flow_index = uint32_t(rng() & 0xFFFFF);
        E e = key_of(k, flow_index);
        sdk_table_api_params_t p{};
        p.key = &e;
        sdk::sdk_ret_t ret;
        if (!present.count(k)) {
            ret = table->insert(&p);
            if (ret == sdk::SDK_RET_OK) {
                present[k] = flow_index;
            }
        } else if (rng() % 3 == 0) {
            ret = table->update(&p);
            present[k] = flow_index;
        } else {
            ret = table->remove(&p);
            present.erase(k);
        }
        results[ret]++;
        most_hints = std::max(most_hints, table->num_hints_in_use());
    }
    // The mix reached deep chains and their limit.
    EXPECT_GT(most_hints, 600u) << most_hints;
    EXPECT_GT(results[sdk::SDK_RET_MAX_RECIRC_EXCEED], 0u) << results[sdk::SDK_RET_OK];
    EXPECT_EQ(results[sdk::SDK_RET_OK] + results[sdk::SDK_RET_MAX_RECIRC_EXCEED], OPERATIONS);
    EXPECT_EQ(table->num_entries_in_use(), present.size());
    for (const auto &[k, flow_index] : present) {
        E e = key_of(k, 0);
        sdk_table_api_params_t p{};
        p.key = &e;
        ASSERT_EQ(table->get(&p), sdk::SDK_RET_OK) << k;
        EXPECT_EQ(static_cast<E *>(p.key)->get(E::flow_idx), flow_index) << k;
    }
    EXPECT_EQ(card_checksum(), CARD_CHECKSUM) << std::hex << card_checksum();
    flow_hash::destroy(table);
    p4pd_cleanup();
}

}    // namespace
