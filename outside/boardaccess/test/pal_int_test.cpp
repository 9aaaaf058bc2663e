// MSIs fired from another process of the card, and vectors left by a
// process that ended without closing them.
#include "sdk/lib/pal/pal_int.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "sdk/card_root.hpp"
#include "sdk/test/support.hpp"

namespace {

using namespace sdk::lib;

bool
fired (const pal_int_t &msi)
{
    // Polling leaves the datagram queued, so a pal_int_ack that follows still finds it to take.
    pollfd p = {msi.fd, POLLIN, 0};
    return poll(&p, 1, 5000) == 1;
}

TEST(PalIntTest, AnotherProcessFiresAnMsiThatIsTakenOnce)
{
    pal_int_t msi;
    uint64_t addr = 0;
    uint32_t data = 0;
    ASSERT_EQ(pal_int_open_msi(&msi, &addr, &data), 0);
    EXPECT_EQ(sdk::test::in_child([&] {
                  // Both firings queue on the one socket before the parent looks. addr + 1 is off
                  // the 4-byte spacing of vector addresses, so it names no vector.
                  return pal_int_fire_msi(addr, data) == 0 && pal_int_fire_msi(addr, data) == 0 &&
                                 pal_int_fire_msi(addr + 1, data) < 0
                             ? 0
                             : 1;
              }),
              0);
    ASSERT_TRUE(fired(msi));
    EXPECT_EQ(pal_int_ack(&msi), 0);
    EXPECT_LT(pal_int_ack(&msi), 0) << "both firings were taken at once";
    pal_int_close(&msi);
    // Closing removed the socket file, so the send has no destination.
    EXPECT_LT(pal_int_fire_msi(addr, data), 0) << "nobody holds it";
}

TEST(PalIntTest, VectorsOfEndedProcessesAreTakenAgainAndLiveOnesAreNot)
{
    // One child keeps its vector; another takes the next one and ends
    // without closing it.
    int ready[2], done[2];
    // ready carries the holder's vector number to the parent; done keeps the holder alive, blocked
    // in read, until the parent has made its checks.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        pal_int_t msi;
        uint64_t addr;
        uint32_t data;
        // MSI data is the vector number plus 1, so data 1 means vector 0. A failed open sends -1,
        // which the parent's held >= 0 check catches.
        const char n = pal_int_open_msi(&msi, &addr, &data) == 0 ? char(data - 1) : char(-1);
        (void)!write(ready[1], &n, 1);
        char c;
        (void)!read(done[0], &c, 1);
        // _exit ends the forked copy at once, so it does not go on to run the parent's remaining
        // tests.
        _exit(0);
    }
    char held = -1;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ASSERT_GE(held, 0);
    const int left = sdk::test::in_child([] {
        pal_int_t msi;
        uint64_t addr;
        uint32_t data;
        return pal_int_open_msi(&msi, &addr, &data) == 0 ? int(data - 1) : 255;
    });
    // The search takes the lowest free vector, so with the holder on 0 this child gets 1.
    EXPECT_EQ(left, held + 1);
    const std::string left_file = sdk::card_path("/var/run/msi/" + std::to_string(left));
    // The file outlives its process. The next open meets it as an address in use, finds the
    // connect refused, unlinks it and binds the same number again.
    EXPECT_TRUE(std::filesystem::exists(left_file));

    pal_int_t a, b;
    uint64_t addr_a, addr_b;
    uint32_t data_a, data_b;
    ASSERT_EQ(pal_int_open_msi(&a, &addr_a, &data_a), 0);
    ASSERT_EQ(pal_int_open_msi(&b, &addr_b, &data_b), 0);
    EXPECT_EQ(int(data_a - 1), left) << "the ended process's vector";
    EXPECT_EQ(int(data_b - 1), left + 1) << "past the one still held";
    (void)!write(done[1], "x", 1);
    waitpid(holder, nullptr, 0);
    pal_int_close(&a);
    pal_int_close(&b);
    // Closing a unlinked the file it had bound anew at the left-over path.
    EXPECT_FALSE(std::filesystem::exists(left_file));
}

}    // namespace
