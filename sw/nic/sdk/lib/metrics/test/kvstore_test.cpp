// The table directory: creation, lookup by name and the limits.
#include <gtest/gtest.h>

#include <string>

#include "segment_fixture.hpp"
#include "sdk/lib/metrics/kvstore.hpp"

using sdk::metrics::TableMgrUptr;

namespace {

// Tests the table directory of a mapped segment through its manager and checks the results against
// the raw structures in shared memory. Each test starts with an empty directory, because the base
// fixture maps a new segment named after the test. The manager creates or finds tables, while the
// number of tables is read straight from the root table in the segment, independently of what the
// manager reports.
class KvstoreTest : public metrics_test::MappedSegmentTest {
protected:
    sdk::metrics::KvstoreMgr *kv(void) const { return shm_->Kvstore().get(); }
    int32_t tables(void) const
    {
        return reinterpret_cast<sdk::metrics::htable_ *>(shm_->Base() + header()->kvstore_root)
            ->num_entries;
    }
};

TEST_F(KvstoreTest, CreateTableKeepsTheFirstBucketCount)
{
    TableMgrUptr t = kv()->CreateTable("ports", 1000);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Header()->num_buckets, 1000);
    EXPECT_STREQ(t->Header()->name, "ports");
    // The header is the directory entry's value: 156 + 8 * 1000 bytes.
    auto *entry_trailer = reinterpret_cast<sdk::metrics::ht_entry_trailer_t *>(
        reinterpret_cast<char *>(t->Header()) - sizeof(sdk::metrics::ht_entry_trailer_t));
    // self is the entry's offset from the segment base, not an address, so it has to be added to
    // Base().
    auto *entry = reinterpret_cast<sdk::metrics::ht_entry_t *>(shm_->Base() + entry_trailer->self);
    EXPECT_EQ(entry->val_len, 8156);
    // Dividing and multiplying by 65536 rounds the offset down to the start of its page: 70000
    // gives 65536. The slab trailer lies at a fixed offset within that page.
    auto *page = reinterpret_cast<sdk::metrics::Slab_t *>(
        shm_->Base() + (entry_trailer->self / 65536) * 65536 + sdk::metrics::SLAB_TRAILER_OFFSET);
    EXPECT_EQ(page->chunk_size, 10240);

    TableMgrUptr again = kv()->CreateTable("ports", 50);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Header(), t->Header());
    EXPECT_EQ(again->Header()->num_buckets, 1000);
    EXPECT_EQ(kv()->Table("ports")->Header(), t->Header());
    EXPECT_EQ(tables(), 1);
}

TEST_F(KvstoreTest, TabletsAboveTwentyFiveHundredBuckets)
{
    // Up to 2500 buckets a table has no tablets; above that the count is rounded up to whole
    // tablets of 2500, so 2501 gives 2 tablets and 5000 buckets.
    struct {
        int32_t requested, buckets, tablets, flags;
    } cases[] = {{2500, 2500, 0, 0}, {2501, 5000, 2, 1}, {7500, 7500, 3, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.requested);
        std::string name = "t";
        name += std::to_string(c.requested);
        TableMgrUptr t = kv()->CreateTable(name, c.requested);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->Header()->num_buckets, c.buckets);
        EXPECT_EQ(t->Header()->num_tablets, c.tablets);
        EXPECT_EQ(t->Header()->flags, c.flags);
    }
}

TEST_F(KvstoreTest, NamesAndCountsOutsideTheLimitsAreRefused)
{
    EXPECT_TRUE(kv()->CreateTable(std::string(127, 'n'), 10));
    EXPECT_FALSE(kv()->CreateTable(std::string(128, 'n'), 10));
    EXPECT_FALSE(kv()->CreateTable("", 10));
    EXPECT_FALSE(kv()->CreateTable("no_buckets", 0));
    EXPECT_FALSE(kv()->Table(""));
    EXPECT_FALSE(kv()->Table("absent"));
    // Only the 127-character name was entered; refused creations and failed lookups add nothing.
    EXPECT_EQ(tables(), 1);
}

// A table whose tablets do not fit takes nothing: the pages it took come
// back and the directory stays as it was.
TEST_F(KvstoreTest, TableThatDoesNotFitLeavesNothingBehind)
{
    const int32_t free_pages = header()->pool.free_pages;
    // At 8 bytes a bucket, 750000 buckets need 6000000 bytes, more than the 4194304 of the whole
    // segment.
    EXPECT_FALSE(kv()->CreateTable("huge", 2500 * 300));
    EXPECT_EQ(header()->pool.free_pages, free_pages);
    EXPECT_EQ(tables(), 0);
    EXPECT_FALSE(kv()->Table("huge"));
}

TEST_F(KvstoreTest, TwoProcessesCreatingOneNameShareOneTable)
{
    for (int i = 0; i < 2; i++) {
        // The children run one after the other, asking for 100 and then 101 buckets; the 100 found
        // below shows that the first request stands.
        in_child([&] { EXPECT_TRUE(kv()->CreateTable("shared", 100 + i)); });
    }
    EXPECT_EQ(tables(), 1);
    EXPECT_EQ(kv()->Table("shared")->Header()->num_buckets, 100);
}

TEST_F(KvstoreTest, DumpInfoListsTheTables)
{
    ASSERT_TRUE(kv()->CreateTable("ports", 10));
    testing::internal::CaptureStdout();
    kv()->DumpInfo();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Num root buckets: 2500, Num tables: 1, used buckets: 1\nTables:\n"),
              std::string::npos);
    EXPECT_NE(out.find("Kind: ports, buckets: 10, flags: 0, tablets: 0, entries: 0, used buckets: 0\n"),
              std::string::npos);
}

}    // namespace
