// The bundled LIF table schema: the counters of a LIF's 1024-byte
// statistics block, each at its own word, read from card memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "metrics_fixture.hpp"

using namespace sdk::metrics;

namespace {

// Checks that the LIF schema places its counters where the statistics block has them, and that
// another process reads the right words. The test registers the table, fills one block of card
// memory for each of two LIFs with values that tell word and LIF apart, ties a row to each block,
// then reads the table from a nested child.
constexpr int LIF_STATS_BLOCK = 1024;

class LifTableTest : public metrics_test::MetricsApiTest {
protected:
    void SetUp() override
    {
        // The base SetUp points the variable at the test's own directory, so it has to run before
        // the line that replaces this with CONF_DIR.
        MetricsApiTest::SetUp();
        setenv(METRICS_CONFIG_PATH_ENV, CONF_DIR, 1);
    }
};

TEST_F(LifTableTest, CountersSitAtTheirOffsetsInTheStatisticsBlock)
{
    in_child([&] {
        metrics_table_t *t = created("Lif", HBM, "lif_metrics.json");
        ASSERT_NE(t, nullptr);
        ASSERT_LE(t->counters.size() * 8, static_cast<size_t>(LIF_STATS_BLOCK));
        struct {
            const char *name;
            size_t offset;
        } known[] = {{"rx_ucast_bytes", 0},       {"rx_dma_error", 112},
                     {"tx_mcast_bytes", 0x90},    {"tx_dma_error", 0xF0},
                     {"rx_queue_disabled", 256},  {"tx_desc_data_error", 344},
                     {"rx_rdma_ecn_packets", 488}, {"rdma_resp_tx_rnr_retry_err", 1000}};
        for (const auto &k : known) {
            SCOPED_TRACE(k.name);
            // Guards the index below: offset 1000 is word 125, so at least 126 counters are
            // needed.
            ASSERT_LT(k.offset / 8, t->counters.size());
            EXPECT_EQ(t->counters[k.offset / 8].name, k.name);
        }
        EXPECT_EQ(std::count_if(t->counters.begin(), t->counters.end(),
                                [](const counter_ &c) { return c.type != METRICS_COUNTER_RSVD64; }),
                  74);

        // Two LIFs' blocks; each word holds its own offset plus the LIF.
        for (int lif = 0; lif < 2; lif++) {
            std::vector<uint64_t> block(LIF_STATS_BLOCK / 8);
            for (size_t w = 0; w < block.size(); w++) {
                // The word at 0xF0 holds 240 for LIF 0 and 100240 for LIF 1; offsets stay below
                // 1024, so no two words are alike.
                block[w] = w * 8 + lif * 100000;
            }
            write_counters(card_block(lif), block);
            row_address(t, lif + 1, address(card_block(lif)), -1);
        }
        // A reader process opens the table by name.
        in_child([&] {
            void *reader = metrics_open("Lif");
            ASSERT_NE(reader, nullptr);
            write_counters(card_block(1) + 0x90, {42});
            rows_t rows;
            EXPECT_EQ(metrics_read_hw_table(reader, &rows), sdk::SDK_RET_OK);
            ASSERT_EQ(rows.size(), 2u);
            for (const auto &row : rows) {
                const uint64_t lif = static_cast<uint64_t>(row.first) - 1;
                // Reserved words take up space in the block but are left out of the row.
                ASSERT_EQ(row.second.size(), 74u);
                for (const auto &[name, value] : row.second) {
                    if (lif == 1 && name == "tx_mcast_bytes") {
                        EXPECT_EQ(value, 42u);
                    } else if (name == "tx_dma_error") {
                        EXPECT_EQ(value, 0xF0 + lif * 100000);
                    }
                }
            }
        });
    });
}

}    // namespace
