// The text of a replication's data names every field at its bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/impl/repl_entry.hpp"

namespace {

std::string
text_of (uint64_t word)
{
    uint8_t data[api::impl::REPL_DATA_SIZE];
    for (uint32_t i = 0; i < sizeof(data); i++) {
        data[i] = static_cast<uint8_t>(word >> (8 * i));
    }
    char buf[256];
    int n = api::impl::repl_entry_data_to_str(data, buf, sizeof(buf));
    EXPECT_EQ(n, static_cast<int>(strlen(buf)));
    return buf;
}

TEST(ReplEntry, TextNamesEachField)
{
    EXPECT_EQ(text_of(uint64_t(5) << 50),
              "\n\t\ttype DEFAULT, lport 5,(is_qid 0, qid/vnid 0), rw_idx 0,is_tunnel 0, "
              "tnnl_rw_index 0,qtype 0");
    // Each field at its highest value, the others 0.
    uint64_t all = 0xFFF | (1ull << 12) | (1ull << 13) | (2ull << 14) | (0xFFFFFFull << 16) |
                   (0x3FFull << 40) | (0x7FFull << 50) | (7ull << 61);
    EXPECT_EQ(text_of(all),
              "\n\t\ttype HONOR_INGRESS, lport 2047,(is_qid 1, qid/vnid 16777215), rw_idx "
              "4095,is_tunnel 1, tnnl_rw_index 1023,qtype 7");
}

// The length is what the whole text takes, also when the buffer cuts it.
TEST(ReplEntry, ShortBufferGetsTheFullLength)
{
    uint8_t data[api::impl::REPL_DATA_SIZE] = {};
    char buf[8];
    int n = api::impl::repl_entry_data_to_str(data, buf, sizeof(buf));
    EXPECT_EQ(n, static_cast<int>(text_of(0).size()));
    EXPECT_EQ(strlen(buf), sizeof(buf) - 1);
}

}    // namespace
