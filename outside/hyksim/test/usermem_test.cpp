/*
 * Checks copies between kernel memory and simulated user addresses. Inside a buffer they move the
 * bytes; past its end, before its start, at zero or at a kernel pointer both directions answer
 * HYK_INVALID_ADDRESS. A user address works only through the copy functions: touching it directly
 * faults, and it stops resolving once its buffer is destroyed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hyk/usermem.h"
#include "hyksim/user_buffer.hpp"

namespace {

TEST(UserMemory, CopiesReachOnlyTheInsideOfABuffer)
{
    hyksim::user_buffer buffer(100);
    std::memcpy(buffer.bytes(), "from the tool", 14);
    char text[14];
    ASSERT_EQ(hyk_CopyFromUser(text, buffer.address(), sizeof text), HYK_OK);
    EXPECT_STREQ(text, "from the tool");
    // Offset 90 plus 10 bytes ends exactly at the size of 100, the last range of this length that
    // fits.
    ASSERT_EQ(hyk_CopyToUser(buffer.address() + 90, "0123456789", 10), HYK_OK);
    EXPECT_EQ(std::memcmp(buffer.bytes() + 90, "0123456789", 10), 0);
    const struct {
        hyk_UserVA address;
        size_t length;
    } outside[] = {
        {buffer.address() + 91, 10},    // one byte past the end
        {buffer.address() - 1, 2},
        {0, 1},
        {reinterpret_cast<hyk_UserVA>(text), 1},    // kernel memory is no user address
    };
    for (const auto &o : outside) {
        EXPECT_EQ(hyk_CopyFromUser(text, o.address, o.length), HYK_INVALID_ADDRESS);
        EXPECT_EQ(hyk_CopyToUser(o.address, text, o.length), HYK_INVALID_ADDRESS);
    }
}

TEST(UserMemory, DereferencingAUserAddressFaults)
{
    hyksim::user_buffer buffer(16);
    auto *pointer = reinterpret_cast<volatile char *>(buffer.address());
    EXPECT_DEATH((void)pointer[0], "");
}

TEST(UserMemory, AFreedBufferIsNoLongerReached)
{
    hyk_UserVA address = 0;
    {
        hyksim::user_buffer buffer(16);
        address = buffer.address();
    }
    char byte;
    EXPECT_EQ(hyk_CopyFromUser(&byte, address, 1), HYK_INVALID_ADDRESS);
}

}    // namespace
