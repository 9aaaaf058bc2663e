// The scheduled bits, the notices they send and the counters.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "cardsim/card.hpp"
#include "doorbell/db_block.hpp"
#include "doorbell/db_notice.hpp"
#include "doorbell/db_regs.hpp"
#include "doorbell/db_sched.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

// The tests expect absolute counter values, so the card is reset before each one.
class DoorbellSched : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
    }
};

// A server of queue type 1 bound at its notice socket.
int
bind_server (uint8_t qtype)
{
    const std::string path = doorbell::db_notice_path(qtype);
    // bind creates the socket file but not its parent directories.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // A socket file left by an earlier run would make bind fail with the address in use.
    unlink(path.c_str());
    // Non-blocking, so a missing notice fails the recv below instead of hanging the test.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    strncpy(sa.sun_path, path.c_str(), sizeof(sa.sun_path) - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0) << path;
    return fd;
}

TEST_F(DoorbellSched, SettingABitTellsTheBoundServerAndEveryChangeIsCounted)
{
    // Sending a notice directly touches no counter, so the set count checked later is still 1.
    EXPECT_FALSE(doorbell::db_notice_send(66, 1, 3)) << "nobody bound";
    const int fd = bind_server(1);
    ASSERT_TRUE(doorbell::db_sched_set(66, 1, 3));
    doorbell::db_notice_s notice{};
    ASSERT_EQ(recv(fd, &notice, sizeof(notice), 0), ssize_t(sizeof(notice)));
    EXPECT_EQ(notice.lif, 66);
    EXPECT_EQ(notice.qtype, 1);
    EXPECT_EQ(notice.qid, 3u);

    EXPECT_TRUE(doorbell::db_sched_get(66, 1, 3));
    // A neighbouring queue id and a neighbouring LIF were never set, so neither may share the bit.
    EXPECT_FALSE(doorbell::db_sched_get(66, 1, 4));
    EXPECT_FALSE(doorbell::db_sched_get(67, 1, 3));
    doorbell::db_sched_clear(66, 1, 3);
    EXPECT_FALSE(doorbell::db_sched_get(66, 1, 3));
    // Read before the loop below, which adds 10000 more sets.
    EXPECT_EQ(sdk::lib::pal_reg_rd32(doorbell::DB_SCHED_SET_COUNT), 1u);
    EXPECT_EQ(sdk::lib::pal_reg_rd32(doorbell::DB_SCHED_CLEAR_COUNT), 1u);

    // A server that does not read loses notices, and the sender never waits.
    for (int i = 0; i < 10000; i++) {
        // Nothing reads fd here, so the socket's queue can fill; the loop finishing shows that the
        // send does not block.
        doorbell::db_sched_set(66, 1, 3);
    }
    close(fd);
}

TEST_F(DoorbellSched, DoorbellsAreCountedIntoTheDebugEntriesThatWatchTheirLif)
{
    // Entries 0 and 3 both watch LIF 66, entry 2 watches 67, and entry 1 names 67 without the
    // valid bit.
    const uint32_t watch[] = {1 | 66u << 5, 67u << 5, 1 | 67u << 5, 1 | 66u << 5};
    for (uint32_t i = 0; i < 4; i++) {
        sdk::lib::pal_reg_wr32(doorbell::DB_LIF_ENTRY_BASE + i * doorbell::DB_LIF_ENTRY_STRIDE,
                               watch[i]);
    }
    doorbell::db_count(66, true);
    doorbell::db_count(66, false);
    doorbell::db_count(67, false);
    // LIF 66 rang twice, once as host and once locally, so entries 0 and 3 each reach 2; the
    // single doorbell of LIF 67 reaches only entry 2.
    const uint32_t expected[] = {2, 0, 1, 2};    // entry 1 is not valid
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(sdk::lib::pal_reg_rd32(doorbell::DB_LIF_ENTRY_BASE +
                                         i * doorbell::DB_LIF_ENTRY_STRIDE +
                                         doorbell::DB_LIF_ENTRY_COUNT),
                  expected[i])
            << i;
    }
    // The global counters move once per doorbell, however many entries watch its LIF: one host
    // call and two local ones.
    EXPECT_EQ(sdk::lib::pal_reg_rd32(doorbell::DB_HOST_COUNT), 1u);
    EXPECT_EQ(sdk::lib::pal_reg_rd32(doorbell::DB_LOCAL_COUNT), 2u);
}

}    // namespace
