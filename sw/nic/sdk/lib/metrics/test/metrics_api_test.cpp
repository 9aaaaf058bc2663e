// The metrics table API: registration, the two table types, reads of rows
// and tables, and a second process's view.
#include <gtest/gtest.h>

#include <cstring>

#include "metrics_fixture.hpp"
#include "sdk/lib/metrics/kvstore.hpp"
#include "sdk/test/expect_assert.hpp"

using metrics_test::counters;
using namespace sdk::metrics;

namespace {

// Exercises the table API on a three-field schema whose middle field is named RESERVED. The same
// file backs a table whose rows point into card memory and one whose rows hold their values, which
// shows how the type changes what a read returns. Registrations and rows live in the shared
// segment, so some tests use successive child processes, or write to the segment directly, to
// check what a reader accepts.
class ApiTest : public metrics_test::MetricsApiTest {
protected:
    void SetUp() override
    {
        MetricsApiTest::SetUp();
        // The file goes in the directory that the base SetUp has put in the environment as the
        // schema path.
        write_schema("abc.json", "abc", {"a", "RESERVED", "b"});
    }
};

TEST_F(ApiTest, HbmTableReportsItsCountersFromCardMemory)
{
    in_child([&] {
        metrics_table_t *t = created("abc", HBM, "abc.json");
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->counters.size(), 3u);
        EXPECT_EQ(t->counters[0].type, METRICS_COUNTER_POINTER64);
        EXPECT_EQ(t->counters[1].type, METRICS_COUNTER_RSVD64);
        EXPECT_EQ(t->counters[2].type, METRICS_COUNTER_POINTER64);
        EXPECT_EQ(t->row_size, 24);

        // The fourth word lies past the 24-byte row; only the row with an explicit count of 4
        // reaches it.
        write_counters(card_block(0), {11, 12, 13, 14});
        row_address(t, 7, address(card_block(0)), -1);
        counters_t out;
        EXPECT_EQ(metrics_read(t, 7, &out), sdk::SDK_RET_OK);
        EXPECT_EQ(out, counters({{"a", 11}, {"b", 13}}));

        // Read at each read: a counter written now shows next time.
        write_counters(card_block(0), {21});
        out.clear();
        EXPECT_EQ(metrics_read(t, 7, &out), sdk::SDK_RET_OK);
        EXPECT_EQ(out, counters({{"a", 21}, {"b", 13}}));

        // An explicit count is an array of the first counter; 0 is none.
        row_address(t, 8, address(card_block(0)), 4);
        row_address(t, 9, address(card_block(0)), 0);
        out.clear();
        EXPECT_EQ(metrics_read(t, 8, &out), sdk::SDK_RET_OK);
        // With an explicit count the schema's layout is not applied, so the reserved word 12 comes
        // back as one more a.
        EXPECT_EQ(out, counters({{"a", 21}, {"a", 12}, {"a", 13}, {"a", 14}}));
        out.clear();
        EXPECT_EQ(metrics_read(t, 9, &out), sdk::SDK_RET_OK);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(metrics_read(t, 10, &out), sdk::SDK_RET_ENTRY_NOT_FOUND);
        // No count but -1 below 0 reads anything.
        row_address(t, 11, address(card_block(0)), -2);
        EXPECT_SDK_ASSERT(metrics_read(t, 11, &out), "num_counters");
        // Row 11 has to go before the table read below, which expects just rows 7, 8 and 9.
        ASSERT_TRUE(row_delete(t, 11) == sdk::SDK_RET_OK);

        rows_t rows;
        EXPECT_EQ(metrics_read_table(t, &rows), sdk::SDK_RET_OK);
        ASSERT_EQ(rows.size(), 3u);
        size_t values = 0;
        for (const auto &row : rows) {
            values += row.second.size();
        }
        EXPECT_EQ(values, 2u + 4u + 0u);
    });
}

TEST_F(ApiTest, SwTableHoldsItsValues)
{
    in_child([&] {
        metrics_table_t *t = created("abc", SW, "abc.json");
        ASSERT_NE(t, nullptr);
        for (const auto &c : t->counters) {
            EXPECT_EQ(c.type, METRICS_COUNTER_VALUE64);
        }
        uint64_t values[] = {1, 2, 3};
        // No length is passed, so the array has to hold a word for each counter in the schema,
        // here three.
        metrics_update(t, 5, values);
        counters_t out;
        EXPECT_EQ(metrics_read(t, 5, &out), sdk::SDK_RET_OK);
        EXPECT_EQ(out, counters({{"a", 1}, {"RESERVED", 2}, {"b", 3}}));
        values[0] = 100;
        metrics_update(t, 5, values);
        metrics_update(t, 6, values);
        rows_t rows;
        EXPECT_EQ(metrics_read_table(t, &rows), sdk::SDK_RET_OK);
        ASSERT_EQ(rows.size(), 2u);
        for (const auto &row : rows) {
            // The order of the rows is not assumed, so both carry the same values and either key
            // may come first.
            EXPECT_TRUE(row.first == 5 || row.first == 6);
            EXPECT_EQ(row.second, counters({{"a", 100}, {"RESERVED", 2}, {"b", 3}}));
        }
        EXPECT_EQ(row_delete(t, 5), sdk::SDK_RET_OK);
        EXPECT_EQ(metrics_read(t, 5, &out), sdk::SDK_RET_ENTRY_NOT_FOUND);
        EXPECT_EQ(row_delete(nullptr, 5), sdk::SDK_RET_INVALID_ARG);
        EXPECT_SDK_ASSERT(row_address(t, 1, nullptr, -1), "tbl->type == HBM");
    });
}

// What another process left in the segment is read no further than its
// own length: a row shorter than the schema's, a counter record whose name
// runs past the record.
TEST_F(ApiTest, RecordsAreReadNoFurtherThanTheyReach)
{
    in_child([&] {
        metrics_table_t *t = created("abc", SW, "abc.json");
        ASSERT_NE(t, nullptr);
        const sdk::metrics::key_t key = 7;
        const uint64_t one_word = 42;
        // Publishing directly bypasses metrics_update, so a row of 8 bytes can stand where the
        // schema's row has 24.
        ASSERT_TRUE(t->tbl->Publish(reinterpret_cast<const char *>(&key), sizeof(key),
                                    reinterpret_cast<const char *>(&one_word), sizeof(one_word))
                        .IsOK());
        counters_t out;
        EXPECT_EQ(metrics_read(t, key, &out), sdk::SDK_RET_OK);
        EXPECT_EQ(out, counters({{"a", 42}}));

        TableMgrUptr meta = get_shm()->Kvstore()->Table(METRICS_META_TABLE);
        ASSERT_NE(meta, nullptr);
        char *record = meta->Find("abc:0", 5);
        ASSERT_NE(record, nullptr);
        const int32_t too_long = 4000;
        // The record starts with the length of its name; 4000 claims more bytes than the record
        // holds.
        memcpy(record, &too_long, sizeof(too_long));
        EXPECT_TRUE(meta->Release(record).IsOK());
        EXPECT_EQ(metrics_open("abc"), nullptr);
    });
}

// Whoever registers a table first fixes its schema for every process.
TEST_F(ApiTest, LaterProcessesTakeTheFirstRegistration)
{
    write_schema("other.json", "abc", {"x", "y"});
    // This child has ended before the next one starts, so the registration has to be found in the
    // segment.
    in_child([&] { ASSERT_NE(created("abc", HBM, "abc.json"), nullptr); });
    in_child([&] {
        EXPECT_EQ(metrics_open("never_registered"), nullptr);
        // Longer than any table name; its length cut to 16 bits would name
        // "abc".
        EXPECT_EQ(metrics_open(("abc" + std::string(65536, 'x')).c_str()), nullptr);
        // Both ways in must give the first schema: the SW type and the fields x and y asked for
        // here are ignored.
        for (metrics_table_t *t :
             {created("abc", SW, "other.json"),
              static_cast<metrics_table_t *>(metrics_open("abc"))}) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->type, HBM);
            ASSERT_EQ(t->counters.size(), 3u);
            EXPECT_EQ(t->counters[1].name, "RESERVED");
            EXPECT_EQ(t->counters[1].type, METRICS_COUNTER_RSVD64);
            EXPECT_EQ(t->row_size, 24);
        }
    });
}

TEST_F(ApiTest, TableMissingFromTheSchemaFileHasNoCounters)
{
    in_child([&] {
        // A name the file does not list is no error, unlike the unusable files of the next test;
        // the table is registered without counters.
        metrics_table_t *t = created("absent", SW, "abc.json");
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->counters.empty());
        EXPECT_EQ(t->row_size, 0);
    });
}

TEST_F(ApiTest, BrokenSchemasEndRegistration)
{
    {
        std::ofstream(root_.path() + "/nomessages.json") << R"({"Tables": []})";
    }
    in_child([&] {
        EXPECT_ANY_THROW(created("t1", SW, "nomessages.json"));
        // EXPECT_EXIT runs the statement in a process of its own, so the abort does not end the
        // child around it.
        EXPECT_EXIT(created("t2", SW, "missing.json"), testing::KilledBySignal(SIGABRT),
                    "missing.json doesn't exist or not accessible");
    });
}

TEST(MetricsKeyTest, KeyTextIsTheBytesInMemoryOrder)
{
    sdk::metrics::key_t key;
    auto *bytes = reinterpret_cast<uint8_t *>(&key);
    for (int i = 0; i < 16; i++) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    // The groups are 4, 2, 2, 2 and 6 bytes; formatting them as integers would reverse the bytes
    // within a group on a little-endian host.
    EXPECT_EQ(metrics_key2str(&key), "00010203-0405-0607-0809-0a0b0c0d0e0f");
}

}    // namespace
