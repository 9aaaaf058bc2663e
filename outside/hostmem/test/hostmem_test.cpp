/*
 * Exercises the host memory store through its public calls: address decoding, copies over page
 * bounds, the page limit, the access log, injected failures and sharing between processes. The
 * store lies in a section of the card image, so its bytes outlast a single test; the fixture
 * therefore empties it before each test body runs. Most checks write with one address and read
 * back with the same or a neighbouring one. The log and failure tests also drive callrecord,
 * through which write and read pass.
 */
#include "hostmem/hostmem.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/test/support.hpp"

using hostmem::tagged_addr;
using sdk::test::in_child;

namespace {

// Page aligned (the low 12 bits are zero), so an offset added to it is also the offset into its
// page.
constexpr uint64_t BUS = 0x12345000;

class HostMemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        callrecord::reset();
        // A fatal failure here keeps the test body from running on a store that may still hold
        // another test's pages.
        ASSERT_EQ(hostmem::clear(), sdk::SDK_RET_OK);
    }
    void TearDown() override { callrecord::reset(); }
};

std::vector<uint8_t>
read_back (uint64_t addr, size_t len)
{
    // The buffer starts as 0xEE, so a zero in the result was put there by the read. The status
    // uses EXPECT since gtest's ASSERT macros need a function returning void.
    std::vector<uint8_t> out(len, 0xEE);
    EXPECT_EQ(hostmem::read(addr, out.data(), len), sdk::SDK_RET_OK);
    return out;
}

TEST_F(HostMemTest, AddressesDecodeAndReachTheirOwnSpace)
{
    const struct {
        const char *what;
        uint64_t addr;
        uint64_t len;
        sdk::sdk_ret_t ret;
        bool tagged;
        uint16_t lif;
    } cases[] = {
        {"untagged", BUS, 8, sdk::SDK_RET_OK, false, 0},
        {"tag without LIF", BUS | hostmem::HOST_ADDR_TAG, 8, sdk::SDK_RET_OK, true, 0},
        {"LIF 5's tag", tagged_addr(BUS, 5), 8, sdk::SDK_RET_OK, true, 5},
        {"LIF 6's tag", tagged_addr(BUS, 6), 8, sdk::SDK_RET_OK, true, 6},
        {"highest LIF", tagged_addr(BUS, 0x7FF), 8, sdk::SDK_RET_OK, true, 0x7FF},
        {"last bytes below 2^52", tagged_addr(hostmem::BUS_ADDR_LIMIT - 8, 5), 8,
         sdk::SDK_RET_OK, true, 5},
        {"runs past 2^52", tagged_addr(hostmem::BUS_ADDR_LIMIT - 8, 5), 9, sdk::SDK_RET_OOB,
         true, 5},
        {"LIF bits without the tag", BUS | (5ull << hostmem::LIF_SHIFT), 8,
         sdk::SDK_RET_INVALID_ARG, false, 0},
    };
    // Each space gets its own bytes at the same bus address; none sees
    // another's.
    uint8_t fill = 1;
    // The fill goes up for refused cases too, so a case's byte is its position in the table: 1 for
    // the untagged one, 6 for the last bytes below 2^52.
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes(c.len, fill++);
        EXPECT_EQ(hostmem::write(c.addr, bytes.data(), c.len), c.ret) << c.what;
        hostmem::host_addr_s a;
        // The range past 2^52 still decodes: decode looks at the address alone, and only the
        // copy's length check (9 > 8) refuses it.
        bool decodes = hostmem::decode(c.addr, &a);
        EXPECT_EQ(decodes, c.ret != sdk::SDK_RET_INVALID_ARG) << c.what;
        if (decodes) {
            EXPECT_EQ(a.tagged, c.tagged) << c.what;
            EXPECT_EQ(a.lif, c.lif) << c.what;
        }
    }
    fill = 1;
    for (const auto &c : cases) {
        uint8_t want = fill++;
        if (c.ret == sdk::SDK_RET_OK) {
            EXPECT_EQ(read_back(c.addr, c.len), std::vector<uint8_t>(c.len, want)) << c.what;
        }
    }
    // The refused write past the limit left the bytes before it alone.
    EXPECT_EQ(read_back(tagged_addr(hostmem::BUS_ADDR_LIMIT - 8, 5), 8),
              std::vector<uint8_t>(8, 6));
}

TEST_F(HostMemTest, CopiesAcrossPagesAndReadsZeroWhereNothingWasWritten)
{
    // 12388 bytes from offset 4046 of a page make pieces of 50, 4096, 4096, 4096 and 50 bytes, so
    // both partial pages and whole ones are copied.
    std::vector<uint8_t> bytes(3 * hostmem::PAGE_SIZE + 100);
    for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    uint64_t at = tagged_addr(BUS + hostmem::PAGE_SIZE - 50, 9);
    ASSERT_EQ(hostmem::write(at, bytes.data(), bytes.size()), sdk::SDK_RET_OK);
    EXPECT_EQ(read_back(at, bytes.size()), bytes);

    // The 10 bytes before the range share its first page, so here the zeros come from a page that
    // exists, not from the read's path for a missing one.
    std::vector<uint8_t> around = read_back(at - 10, 20);
    EXPECT_EQ(std::vector<uint8_t>(around.begin(), around.begin() + 10),
              std::vector<uint8_t>(10, 0));
    EXPECT_EQ(std::vector<uint8_t>(around.begin() + 10, around.end()),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10));
}

TEST_F(HostMemTest, RefusesANullBuffer)
{
    // The buffer is checked before the address is decoded or the store looked up; a null buffer is
    // refused only with a non-zero length.
    EXPECT_EQ(hostmem::write(BUS, nullptr, 4), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(hostmem::read(BUS, nullptr, 4), sdk::SDK_RET_INVALID_ARG);
}

TEST_F(HostMemTest, AFullStoreRefusesNewPagesUntilCleared)
{
    uint8_t b = 1;
    // One byte is enough to take a whole page, so this loop uses up all 8192.
    for (uint32_t p = 0; p < hostmem::MAX_PAGES; p++) {
        ASSERT_EQ(hostmem::write(p * hostmem::PAGE_SIZE, &b, 1), sdk::SDK_RET_OK) << p;
    }
    // Tagged address 0 has another key than untagged address 0, so it needs a page of its own, one
    // more than the store has.
    EXPECT_EQ(hostmem::write(tagged_addr(0, 1), &b, 1), sdk::SDK_RET_NO_RESOURCE);
    // A page already held still takes writes.
    EXPECT_EQ(hostmem::write(5, &b, 1), sdk::SDK_RET_OK);
    ASSERT_EQ(hostmem::clear(), sdk::SDK_RET_OK);
    EXPECT_EQ(read_back(0, 1), std::vector<uint8_t>{0});
    EXPECT_EQ(hostmem::write(tagged_addr(0, 1), &b, 1), sdk::SDK_RET_OK);
}

TEST_F(HostMemTest, LogsEachAccessWithItsTag)
{
    callrecord::log_start();
    uint32_t v = 0xA5A5A5A5;
    ASSERT_EQ(hostmem::write(tagged_addr(BUS, 5), &v, sizeof(v)), sdk::SDK_RET_OK);
    ASSERT_EQ(hostmem::read(BUS, &v, sizeof(v)), sdk::SDK_RET_OK);
    EXPECT_EQ(hostmem::write(BUS | (3ull << hostmem::LIF_SHIFT), &v, 2),
              sdk::SDK_RET_INVALID_ARG);

    // The refused write is logged as well, because the argument check runs inside the recorded
    // call.
    std::vector<hostmem::access_s> log = hostmem::accesses();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].write);
    EXPECT_TRUE(log[0].addr.tagged);
    EXPECT_EQ(log[0].addr.lif, 5);
    EXPECT_EQ(log[0].addr.bus_addr, BUS);
    EXPECT_EQ(log[0].len, 4u);
    EXPECT_FALSE(log[1].write);
    EXPECT_FALSE(log[1].addr.tagged);
    EXPECT_EQ(log[2].ret, sdk::SDK_RET_INVALID_ARG);

    callrecord::log_start();
    EXPECT_TRUE(hostmem::accesses().empty());
}

TEST_F(HostMemTest, AnInjectedFailureReturnsItsCodeOnceAndStoresNothing)
{
    uint8_t b = 0x42;
    callrecord::fail_next("hostmem_write", sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(hostmem::write(tagged_addr(BUS, 2), &b, 1), sdk::SDK_RET_HW_PROGRAM_ERR);
    // The read has its own call name and is not failed; its zero shows that the write was stopped
    // before it stored the byte.
    EXPECT_EQ(read_back(tagged_addr(BUS, 2), 1), std::vector<uint8_t>{0});
    EXPECT_EQ(hostmem::write(tagged_addr(BUS, 2), &b, 1), sdk::SDK_RET_OK);
    EXPECT_EQ(read_back(tagged_addr(BUS, 2), 1), std::vector<uint8_t>{0x42});
}

// The host side (a driver simulator) and the card side are two processes.
TEST_F(HostMemTest, AnotherProcessReadsWhatTheCardWrote)
{
    const char block[] = "lif status block";
    ASSERT_EQ(hostmem::write(tagged_addr(BUS, 17), block, sizeof(block)), sdk::SDK_RET_OK);
    // The child returns 1 when it can't read the block and 2 when its reply is refused, so the
    // value tells which direction broke. The reply goes 64 bytes up, clear of the 17 bytes of the
    // block.
    EXPECT_EQ(in_child([&] {
                  char seen[sizeof(block)] = {};
                  if (hostmem::read(tagged_addr(BUS, 17), seen, sizeof(seen)) !=
                          sdk::SDK_RET_OK ||
                      memcmp(seen, block, sizeof(block)) != 0) {
                      return 1;
                  }
                  const char reply[] = "driver reply";
                  return hostmem::write(tagged_addr(BUS + 64, 17), reply, sizeof(reply)) ==
                                 sdk::SDK_RET_OK
                             ? 0
                             : 2;
              }),
              0);
    std::vector<uint8_t> reply = read_back(tagged_addr(BUS + 64, 17), 13);
    EXPECT_STREQ(reinterpret_cast<const char *>(reply.data()), "driver reply");
}

}    // namespace
