/*
 * Checks host memory transactions on one port, which is brought up with cleared host memory before
 * each test and closed after it. Plain reads and writes are tried at a page boundary, at an
 * address out of reach and with the host powered off. Raw TLPs are built by hand as 32-bit words,
 * and both their data and their status record are checked.
 */
#include "pciesvc/hostmem_tlp.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hostmem/hostmem.hpp"
#include "port_up.hpp"

namespace {

constexpr int PORT = 4;
constexpr uint64_t ADDR = 0x7f001000;

class HostMemTlpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(hostmem::clear(), sdk::SDK_RET_OK);
        svctest::bring_up(PORT);
    }
    void TearDown() override { pcieport_close(PORT); }
};

TEST_F(HostMemTlpTest, ReadsAndWritesStopAtThePageEnd)
{
    const char text[] = "sixteen bytes!!";
    // 15 characters and the terminator make 16, so the text read back is a complete string.
    EXPECT_EQ(hostmem_write(PORT, 0x0100, ADDR, text, sizeof(text)), 16);
    char back[16] = {};
    EXPECT_EQ(hostmem_read(PORT, 0x0100, ADDR, back, sizeof(back)), 16);
    EXPECT_STREQ(back, text);
    // 8 bytes before the page end: a read of 16 moves 8.
    EXPECT_EQ(hostmem_read(PORT, 0x0100, ADDR - 8, back, sizeof(back)), 8);
    EXPECT_LT(hostmem_read(PORT, 0x0100, 1ull << 52, back, 4), 0);
}

TEST_F(HostMemTlpTest, NothingGoesUpWithoutTheHost)
{
    pcieport::sim::host_power(PORT, false);
    // The poll lets the port notice that the host is gone before the transfers are tried.
    pcieport_poll(PORT);
    char buf[4] = {};
    EXPECT_LT(hostmem_read(PORT, 0, ADDR, buf, 4), 0);
    EXPECT_LT(hostmem_write(PORT, 0, ADDR, buf, 4), 0);
    rawtlp_status_t st{};
    const uint32_t rd[] = {0x00000001, 0x000000FF, static_cast<uint32_t>(ADDR)};
    EXPECT_LT(rawtlp_send(PORT, rd, sizeof(rd), buf, sizeof(buf), &st), 0);
}

TEST_F(HostMemTlpTest, RawTlpsReadAndWriteHostMemory)
{
    // MemWr32 of two words, then MemRd64 of them.
    const uint32_t wr[] = {0x40000002, 0x000000FF, static_cast<uint32_t>(ADDR), 0x11223344,
                           0x55667788};
    rawtlp_status_t st{};
    ASSERT_EQ(rawtlp_send(PORT, wr, sizeof(wr), nullptr, 0, &st), 0);
    EXPECT_EQ(rawtlp_sta_errs(PORT, &st), 0);
    // A four-word header: the address takes two words, the high one first. The low 0x2 of the
    // first word is the length in words, hence the 8 bytes expected below.
    const uint32_t rd[] = {0x20000002, 0x000000FF, 0, static_cast<uint32_t>(ADDR)};
    uint32_t resp[8] = {};
    ASSERT_EQ(rawtlp_send(PORT, rd, sizeof(rd), resp, sizeof(resp), &st), 0);
    EXPECT_EQ(rawtlp_sta_errs(PORT, &st), 0);
    EXPECT_EQ(st.cpl_bytes, 8u);
    EXPECT_EQ(resp[0], 0x11223344u);
    EXPECT_EQ(resp[1], 0x55667788u);
}

TEST_F(HostMemTlpTest, BadTlpsAreReportedNotSent)
{
    // The write announces two words and carries one; the last read has two header words where
    // three are needed. The call itself still returns 0, and the error shows only in the status.
    const struct {
        const char *what;
        std::vector<uint32_t> words;
        bool unsupported;
    } cases[] = {
        {"configuration read", {0x04000001, 0x000000FF, 0x01000000}, true},
        {"write with a short payload", {0x40000002, 0x000000FF, 0x1000, 1}, false},
        {"header cut short", {0x00000001, 0x000000FF}, false},
    };
    for (const auto &c : cases) {
        rawtlp_status_t st{};
        uint32_t resp[8];
        ASSERT_EQ(rawtlp_send(PORT, c.words.data(), 4 * c.words.size(), resp, sizeof(resp), &st), 0)
            << c.what;
        EXPECT_EQ(st.unsupported, c.unsupported ? 1u : 0u) << c.what;
        EXPECT_EQ(st.malformed, c.unsupported ? 0u : 1u) << c.what;
        EXPECT_EQ(st.completed, 0u) << c.what;
        EXPECT_LT(rawtlp_sta_errs(PORT, &st), 0) << c.what;
    }
}

}    // namespace
