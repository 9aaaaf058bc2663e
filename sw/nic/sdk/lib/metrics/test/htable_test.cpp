// Hash tables in the segment: keys, replacement under a reader, deletion,
// tablets and walks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "segment_fixture.hpp"
#include "sdk/lib/metrics/htable.hpp"
#include "sdk/lib/metrics/kvstore.hpp"

using sdk::metrics::TableMgr;
using sdk::metrics::TableMgrUptr;

namespace {

// A 16-byte key with its value as text: an entry of 16 + 16 + 8 bytes,
// one class-1 chunk.
struct key16 {
    // Zeroed, because all 16 bytes are passed as the key: the padding after the text must be the
    // same at each use for a lookup to match.
    char bytes[16] = {};
    explicit key16(int i) { snprintf(bytes, sizeof(bytes), "key%d", i); }
};

class HtableTest : public metrics_test::MappedSegmentTest {
protected:
    // The bucket count is part of the name, so table(1) is "t1", the name DumpsShowEntries expects
    // in the output.
    TableMgrUptr table(int32_t buckets = 1000)
    {
        std::string name = "t";
        name += std::to_string(buckets);
        return shm_->Kvstore()->CreateTable(name, buckets);
    }
    // Copies the value before giving back the reference Find took, so a check made through here
    // leaves the reference counts as they were. An absent key reads as "".
    static std::string value_of(TableMgr *t, const key16 &k)
    {
        char *v = t->Find(k.bytes, 16);
        if (v == nullptr) {
            return "";
        }
        std::string s(v);
        EXPECT_TRUE(t->Release(v).IsOK());
        return s;
    }
    // Values are cut to 7 characters and padded with zeros to 8 bytes, which keeps each entry in a
    // class-1 chunk, the class the tests count with free_chunks(1).
    static void publish(TableMgr *t, const key16 &k, const char *value)
    {
        char bytes[8] = {};
        strncpy(bytes, value, sizeof(bytes) - 1);
        ASSERT_TRUE(t->Publish(k.bytes, 16, bytes, sizeof(bytes)).IsOK());
    }
};

// The longest key is taken, while a null key, an empty one and one of 512 bytes are refused by
// each of the four calls that take a key.
TEST_F(HtableTest, KeysOfOneTo511BytesAreAccepted)
{
    TableMgrUptr t = table();
    const std::string longest(511, 'k');
    ASSERT_TRUE(t->Publish(longest.data(), 511, "value", 6).IsOK());
    char *v = t->Find(longest.data(), 511);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "value");
    EXPECT_TRUE(t->Release(v).IsOK());

    const std::string too_long(512, 'k');
    struct {
        const char *key;
        int16_t len;
    } refused[] = {{nullptr, 4}, {"k", 0}, {too_long.data(), 512}};
    for (const auto &r : refused) {
        SCOPED_TRACE(r.len);
        EXPECT_EQ(t->Publish(r.key, r.len, "v", 2).Error(), "Invalid key");
        EXPECT_EQ(t->Delete(r.key, r.len).Error(), "Invalid key");
        EXPECT_EQ(t->Find(r.key, r.len), nullptr);
        EXPECT_EQ(t->Create(r.key, r.len, 8), nullptr);
    }
    // Only the 511-byte key counts: a refused Publish or Create must not leave an entry behind.
    EXPECT_EQ(t->Header()->num_entries, 1);
}

TEST_F(HtableTest, ReaderKeepsAReplacedValueUntilRelease)
{
    TableMgrUptr t = table();
    const key16 k(1);
    publish(t.get(), k, "first");
    char *held = t->Find(k.bytes, 16);
    ASSERT_NE(held, nullptr);
    publish(t.get(), k, "second");
    EXPECT_EQ(t->Header()->num_entries, 1);
    EXPECT_EQ(value_of(t.get(), k), "second");
    EXPECT_STREQ(held, "first");
    // The table's reference went to the replacement, so only the reader's own is left.
    EXPECT_EQ(t->RefCount(held), 1);
    // The chunk of "second" stays in use, so the old chunk's page is not emptied by the release.
    // An emptied page would leave the class with all its chunks, and the count would fall instead
    // of rising by one.
    const int32_t before = free_chunks(1);
    EXPECT_TRUE(t->Release(held).IsOK());
    EXPECT_EQ(free_chunks(1), before + 1);
}

TEST_F(HtableTest, DeleteWhileHeldFreesAtTheLastRelease)
{
    TableMgrUptr t = table();
    const key16 k(1);
    publish(t.get(), k, "value");
    publish(t.get(), key16(2), "keeps");    // keeps the chunk's page in use
    char *held = t->Find(k.bytes, 16);
    const int32_t before = free_chunks(1);
    ASSERT_TRUE(t->Delete(k.bytes, 16).IsOK());
    // The entry leaves the table's count at once, from 2 to 1, although its chunk stays allocated
    // for the reader.
    EXPECT_EQ(t->Header()->num_entries, 1);
    EXPECT_EQ(t->Find(k.bytes, 16), nullptr);
    EXPECT_EQ(free_chunks(1), before);
    EXPECT_STREQ(held, "value");
    EXPECT_TRUE(t->Release(held).IsOK());
    EXPECT_EQ(free_chunks(1), before + 1);
    // An absent key: its bucket is empty now.
    EXPECT_TRUE(t->Delete(k.bytes, 16).IsOK());
}

TEST_F(HtableTest, CreateGivesTheExistingValue)
{
    TableMgrUptr t = table();
    const key16 k(1);
    char *v = t->Create(k.bytes, 16, 8);
    ASSERT_NE(v, nullptr);
    strcpy(v, "mine");
    EXPECT_EQ(t->Create(k.bytes, 16, 8), v);
    // Still 1 after two calls: Create hands out the value without a reference for the caller,
    // unlike Find, so there is nothing to release here.
    EXPECT_EQ(t->RefCount(v), 1);
    EXPECT_EQ(t->Header()->num_entries, 1);
}

TEST_F(HtableTest, DpstatsEntriesHoldAnAddress)
{
    TableMgrUptr t = table();
    const key16 plain(1), dp(2);
    publish(t.get(), plain, "value");
    char *v = t->CreateDpstats(dp.bytes, 16, 0xC0001000, 64);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(t->FindDpstats(dp.bytes, 16), 0xC0001000u);
    // Neither CreateDpstats nor FindDpstats leaves a reference with the caller; the one counted is
    // the table's.
    EXPECT_EQ(t->RefCount(v), 1);
    // An ordinary entry has no address, and keeps no reference of the look.
    EXPECT_EQ(t->FindDpstats(plain.bytes, 16), 0u);
    char *pv = t->Find(plain.bytes, 16);
    // One reference is the table's and one this Find's. Had the FindDpstats above kept its own,
    // the count would be 3.
    EXPECT_EQ(t->RefCount(pv), 2);
    EXPECT_TRUE(t->Release(pv).IsOK());
}

TEST_F(HtableTest, TabletsServeLargeTablesAndAWalkSeesThemAll)
{
    TableMgrUptr t = table(2501);
    // 2501 buckets do not fit one tablet of 2500, so the table gets two and its bucket count is
    // rounded up to 5000.
    EXPECT_EQ(t->Header()->num_tablets, 2);
    EXPECT_EQ(t->Header()->num_buckets, 5000);
    std::set<std::string> published;
    bool low = false, high = false;
    for (int i = 0; i < 300; i++) {
        const key16 k(i);
        publish(t.get(), k, "v");
        published.insert(k.bytes);
        // Works out the key's bucket as a number from 0 to 4999, to make sure that the 300 keys
        // reach both tablets; otherwise the walk could pass without ever entering the second.
        const uint32_t idx = sdk::metrics::ht_hash(k.bytes, 16) % 5000;
        (idx < 2500 ? low : high) = true;
    }
    EXPECT_TRUE(low && high);
    std::set<std::string> walked;
    for (auto it = t->Iterator(); !it.IsNil(); it.Next()) {
        // Cuts the padding off the 16-byte key, so that it compares equal to the text put into
        // published.
        walked.insert(std::string(it.Key(), strnlen(it.Key(), 16)));
    }
    EXPECT_EQ(walked, published);
}

TEST_F(HtableTest, WalkContinuesPastItsDeletedEntryAndGivesItsReferenceBack)
{
    TableMgrUptr t = table(1);    // one chain
    EXPECT_TRUE(t->Iterator().IsNil());
    for (int i = 0; i < 3; i++) {
        publish(t.get(), key16(i), "v");
    }
    {
        auto it = t->Iterator();
        char *first = it.Value();
        // The table's reference and the one the walk holds on its current entry.
        EXPECT_EQ(t->RefCount(first), 2);
        // Unlinked while current: the walk goes on with the next bucket,
        // and there is none.
        ASSERT_TRUE(t->Delete(it.Key(), 16).IsOK());
        it.Next();
        EXPECT_TRUE(it.IsNil());
    }
    // A walk left half way gives its reference back.
    const int32_t before = free_chunks(1);
    {
        auto it = t->Iterator();
        ASSERT_FALSE(it.IsNil());
        ASSERT_TRUE(t->Delete(it.Key(), 16).IsOK());
    }
    // Delete dropped the table's reference, and the iterator's destructor the last one, which
    // frees the chunk. The third entry keeps the page in the class, so the count rises by exactly
    // one.
    EXPECT_EQ(free_chunks(1), before + 1);
    EXPECT_EQ(t->Header()->num_entries, 1);
}

// A chain's last link damaged in the segment: lookups, walks, deletes and
// publishes stay inside the segment and end.
TEST_F(HtableTest, DamagedChainLinksEndTheWalk)
{
    TableMgrUptr t = table(1);    // one chain: key1, then key0
    publish(t.get(), key16(0), "zero");
    publish(t.get(), key16(1), "one");
    char *tail = t->Find(key16(0).bytes, 16);
    ASSERT_NE(tail, nullptr);
    // The trailer lies directly before the value, and its self field is the entry's offset from
    // the segment's base. Chain links are such offsets too, so self can serve as a link that
    // loops.
    const int32_t self = reinterpret_cast<sdk::metrics::ht_entry_trailer_t *>(
                             tail - sizeof(sdk::metrics::ht_entry_trailer_t))
                             ->self;
    auto *tail_entry = reinterpret_cast<sdk::metrics::ht_entry_t *>(shm_->Base() + self);
    // Given back before the damage, so that the cases below change nothing but the link.
    ASSERT_TRUE(t->Release(tail).IsOK());
    // Each link must be refused for a different reason. 0x7ffffff8 is 8 short of 2^31, so adding 8
    // or more to it no longer fits an int32_t, and a bounds check done in 32 bits would go wrong.
    const struct {
        const char *what;
        int32_t next;
    } cases[] = {{"a loop", self},
                 {"the segment's last bytes", SIZE - 8},
                 {"beyond the segment", 0x7ffffff8},
                 {"the header page", 16},
                 {"unaligned", self + 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tail_entry->next = c.next;
        // An absent key makes the lookup go through the whole chain and meet the damaged link; a
        // key that is present would end it earlier.
        EXPECT_EQ(value_of(t.get(), key16(2)), "");
        EXPECT_FALSE(t->Delete(key16(2).bytes, 16).IsOK());
        // A multiset, so that an entry visited twice through the loop would show up as a
        // difference.
        std::multiset<std::string> walked;
        for (auto it = t->Iterator(); !it.IsNil(); it.Next()) {
            walked.insert(std::string(it.Key(), strnlen(it.Key(), 16)));
        }
        EXPECT_EQ(walked, (std::multiset<std::string>{"key0", "key1"}));
        // key0 comes before the damaged link, so it must still be found.
        EXPECT_EQ(value_of(t.get(), key16(0)), "zero");
    }
    // The link still holds the last case's value, so this publish has to get past a damaged chain
    // and add its entry all the same.
    publish(t.get(), key16(2), "two");
    EXPECT_EQ(value_of(t.get(), key16(2)), "two");
}

// A loop back to the chain's head with a count of entries that overstates
// the table: each step finds a next entry, so only the count ends the walk.
TEST_F(HtableTest, AWalkVisitsNoMoreEntriesThanTheTableCounts)
{
    TableMgrUptr t = table(1);    // one chain: key1, then key0
    publish(t.get(), key16(0), "zero");
    publish(t.get(), key16(1), "one");
    auto *ht = t->Header();
    const int32_t head = ht->buckets()[0].ht_entry;
    char *tail = t->Find(key16(0).bytes, 16);
    ASSERT_NE(tail, nullptr);
    auto *tail_entry = reinterpret_cast<sdk::metrics::ht_entry_t *>(
        shm_->Base() +
        reinterpret_cast<sdk::metrics::ht_entry_trailer_t *>(tail - sizeof(sdk::metrics::ht_entry_trailer_t))->self);
    ASSERT_TRUE(t->Release(tail).IsOK());
    tail_entry->next = head;
    // Two entries counted as five: the walk goes key1, key0, key1, key0, key1 and then stops.
    ht->num_entries = 5;
    int walked = 0;
    // The limit of 100 lets the test fail instead of running forever if the count did not end the
    // walk.
    for (auto it = t->Iterator(); !it.IsNil() && walked < 100; it.Next()) {
        walked++;
    }
    EXPECT_EQ(walked, 5);
    tail_entry->next = 0;
    ht->num_entries = 2;
}

// A table header the segment holds damaged (no buckets, buckets past the
// segment's end, or a header outside it) leaves the table empty to a
// reader and refuses a writer.
TEST_F(HtableTest, ADamagedTableHeaderLeavesTheTableEmpty)
{
    TableMgrUptr t = table(4);
    publish(t.get(), key16(0), "zero");
    auto *ht = t->Header();
    // A copy of the header, put back after the cases, so that the last lookup can show the entries
    // survived the refused writes.
    const sdk::metrics::htable_ kept = *ht;
    const struct {
        const char *what;
        int32_t num_buckets;
        int32_t flags;
        int32_t num_tablets;
    } cases[] = {
        {"no buckets", 0, 0, 0},
        {"a negative count", -4, 0, 0},
        {"buckets past the segment's end", SIZE / 8, 0, 0},
        {"tablets that cannot hold the buckets", 8000, sdk::metrics::HT_FLAG_TABLETS, 1},
    };
    // Readers must report an absent key or an empty walk, and writers an error or nullptr. In the
    // last case one tablet would have to hold 8000 buckets, where two tablets serve 5000 in the
    // test above.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ht->num_buckets = c.num_buckets;
        ht->flags = c.flags;
        ht->num_tablets = c.num_tablets;
        EXPECT_EQ(value_of(t.get(), key16(0)), "");
        EXPECT_TRUE(t->Iterator().IsNil());
        EXPECT_FALSE(t->Publish(key16(1).bytes, 16, "one", 4).IsOK());
        EXPECT_FALSE(t->Delete(key16(0).bytes, 16).IsOK());
        EXPECT_EQ(t->Create(key16(1).bytes, 16, 8), nullptr);
    }
    *ht = kept;
    EXPECT_EQ(value_of(t.get(), key16(0)), "zero");
    // A header outside the segment, as a damaged directory would name it.
    sdk::metrics::TableMgr outside(
        reinterpret_cast<sdk::metrics::htable_ *>(shm_->Base() + SIZE - 8), shm_);
    // The header would start 8 bytes before the segment's end and run past it, so its fields must
    // not be relied on.
    EXPECT_EQ(outside.Find(key16(0).bytes, 16), nullptr);
    EXPECT_TRUE(outside.Iterator().IsNil());
}

TEST_F(HtableTest, DumpsShowEntries)
{
    TableMgrUptr t = table(1);
    const key16 k(1);
    // A value that is not text, to show that the dump prints bytes in hex and goes by the stored
    // length of 2, not by a terminating zero.
    ASSERT_TRUE(t->Publish(k.bytes, 16, "\x01\x02", 2).IsOK());
    testing::internal::CaptureStdout();
    t->DumpEntry(k.bytes, 16);
    t->DumpEntry("none", 4);
    t->DumpTable();
    const std::string out = testing::internal::GetCapturedStdout();
    // The count of 2 is the table's reference and the one the dump holds while it prints. The
    // bytes 6b 65 79 31 are "key1", followed by the key's zero padding.
    EXPECT_NE(out.find("Keylen: 16, Vallen: 2, refcnt: 2\nkey: 6b 65 79 31 00 "),
              std::string::npos);
    EXPECT_NE(out.find("\nValue: 01 02 \n"), std::string::npos);
    EXPECT_NE(out.find("hash entry not found\n"), std::string::npos);
    EXPECT_NE(out.find("Table: t1, buckets: 1, flags: 0, tablets: 0, entries: 1, used buckets: 1\n"
                       "  Idx: 0, Keylen: 16, Vallen: 2, refcnt: 2\n"),
              std::string::npos);
}

}    // namespace
