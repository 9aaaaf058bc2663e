// The match table's entries: their key encoding, type names and the first
// match winning. The entries that device trees make are tested with the
// device models.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "hostbus/pciehw.hpp"

namespace {

class MatchTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        const pciemgr_params_t params{};
        ASSERT_EQ(pciehdev_open(&params), 0);
    }
    void TearDown() override { pciehdev_close(); }

    static void set_entry(int pmti, uint64_t v, uint64_t m, uint8_t result0)
    {
        pmt_t e{};
        const pmt_kv_t kv = {v, m};
        pmt_entry_enc(&e, &kv);
        e.result[0] = result0;
        ASSERT_EQ(pmt_set(pmti, &e), 0);
    }
};

TEST_F(MatchTable, KeysDecodeAsEncodedAndRangesAreChecked)
{
    pmt_t e{};
    const pmt_kv_t kv = {0x0123456789abcdefull, 0xff00ff00ff00ff00ull};
    pmt_entry_enc(&e, &kv);
    pmt_kv_t back;
    pmt_entry_dec(&e, &back);
    EXPECT_EQ(back.m, kv.m);
    EXPECT_EQ(back.v, kv.v & kv.m);    // bits outside the mask are not kept
    EXPECT_EQ(pmt_set(1023, &e), 0);
    pmt_t got;
    EXPECT_EQ(pmt_get(1023, &got), 0);
    EXPECT_EQ(memcmp(&got, &e, sizeof(e)), 0);
    EXPECT_LT(pmt_get(1024, &got), 0);
    EXPECT_LT(pmt_set(-1, &e), 0);
}

TEST_F(MatchTable, TypeNames)
{
    const struct {
        const char *name;
        int type;
    } names[] = {{"cfg", 0}, {"mem", 1}, {"rc", 2}, {"io", 3}, {"mem64", 5},
                 {"Mem", -1}, {"", -1}, {nullptr, -1}};
    for (const auto &n : names) {
        EXPECT_EQ(pmt_type_from_str(n.name), n.type) << (n.name ? n.name : "null");
    }
}

TEST_F(MatchTable, TheLowestMatchingValidEntryWins)
{
    const uint64_t head = 1 | 7ull << 3 | 7ull << 6;
    const uint64_t key = pmt_cfg_key(2, 0x100, false, 0x10);
    set_entry(9, pmt_cfg_key(2, 0x100, false, 0), head | 0xffffull << 10, 1);
    set_entry(5, pmt_cfg_key(2, 0, false, 0), head, 1);    // any bdf on port 2
    EXPECT_EQ(pmt_lookup(key), 5);
    set_entry(5, pmt_cfg_key(2, 0, false, 0) & ~1ull, head, 0);    // made invalid
    EXPECT_EQ(pmt_lookup(key), 9);
    EXPECT_LT(pmt_lookup(pmt_cfg_key(3, 0x100, false, 0)), 0);
    EXPECT_LT(pmt_lookup(pmt_bar_key(2, 0x400, false)), 0);    // a BAR access
}

}    // namespace
