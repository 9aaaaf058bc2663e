// An admin command rung through the queue's doorbell is served when the
// doorbell's notice arrives, not at the next poll.
#include <ev.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "adminq/adminq.hpp"
#include "cardsim/card.hpp"
#include "doorbell/db_block.hpp"
#include "hostmem/hostmem.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_qstate_map.hpp"

namespace {

constexpr uint16_t LIF = 12;
constexpr uint8_t RING_SIZE = 4;
constexpr uint32_t ENTRIES = 1u << RING_SIZE;
constexpr uint64_t HOST_RING = 0x3000000;
constexpr uint64_t HOST_CQ = 0x3100000;
// The LIF's states: 16 receive and 16 transmit queues of 128 bytes, then
// its admin queue.
constexpr uint64_t LIF_STATES = cardsim::HBM_BASE_ADDR + 0x800000;
// The 32 receive and transmit states take 32 * 128 = 0x1000 bytes, so the admin queue's state
// starts right after them.
constexpr uint64_t QSTATE = LIF_STATES + 0x1000;

void
answer (void *, void *cmd, void *, void *comp, void *)
{
    static_cast<uint8_t *>(comp)[4] = static_cast<uint8_t *>(cmd)[1];
}

uint8_t
answered_tag (uint32_t slot)
{
    std::array<uint8_t, AdminQ::COMP_SIZE> c{};
    hostmem::read(hostmem::tagged_addr(HOST_CQ, LIF) + slot * c.size(), c.data(), c.size());
    return c[4];
}

TEST(AdminQueueDoorbell, ACommandRungThroughTheDoorbellIsAnsweredWellInsideThePoll)
{
    std::string err;
    ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
    // Queue counts are given as powers of two: 2^4 receive, 2^4 transmit and 2^0 = 1 admin queue,
    // at type index 2, the type the doorbell below is rung for.
    const uint8_t entries[8] = {4, 4, 0}, size[8] = {2, 2, 2};
    uint32_t w[8];
    ASSERT_TRUE(sdk::asic::lif_qstate_map_encode(LIF_STATES, entries, size, w));
    ASSERT_EQ(sdk::lib::pal_reg_wr32w(sdk::asic::lif_qstate_map_addr(LIF), w, 8),
              sdk::lib::PAL_RET_OK);

    struct ev_loop *loop = ev_loop_new(EVFLAG_AUTO);
    adminq_pstate_v1_s pstate{};
    auto q = std::make_unique<AdminQ>("lif12", LIF, 7, 2, 16, 7, 3, 16, 100, answer, nullptr,
                                      loop, true, nullptr, true);
    ASSERT_TRUE(q->InitService(&pstate, 0, 1, 2, QSTATE + 0x1000, QSTATE + 0x2000, nullptr, true));
    ASSERT_TRUE(q->Init(HOST_RING, HOST_CQ, RING_SIZE, QSTATE, 1, 0, 1, 2, true, false, false));

    ev_async stop;
    // ev_break has to run on the loop's own thread; ev_async_send is the libev call another thread
    // may use to get it there.
    ev_async_init(&stop, [](struct ev_loop *l, ev_async *, int) { ev_break(l, EVBREAK_ALL); });
    ev_async_start(loop, &stop);
    std::thread server([loop] { ev_run(loop, 0); });

    // Each command in turn: posted, rung, and timed until its completion.
    std::vector<double> us;
    // Four passes over the ring, one command outstanding at a time. Tags run from 1 to 64 without
    // repeating, so neither an empty slot nor the completion of an earlier pass passes for the new
    // answer.
    for (uint32_t i = 0; i < 4 * ENTRIES; i++) {
        const uint32_t slot = i % ENTRIES;
        const uint8_t tag = uint8_t(i + 1);
        uint8_t cmd[AdminQ::CMD_SIZE] = {1, tag};
        ASSERT_EQ(hostmem::write(hostmem::tagged_addr(HOST_RING, LIF) + slot * sizeof(cmd), cmd,
                                 sizeof(cmd)),
                  sdk::SDK_RET_OK);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(doorbell::db_host_write(LIF, 2, doorbell::DB_HOST_UPD_SET_PINDEX,
                                            (slot + 1) % ENTRIES));
        // Spins without sleeping, so that a sleep's granularity does not enter the measured time.
        while (answered_tag(slot) != tag) {
            ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << i;
        }
        us.push_back(std::chrono::duration<double, std::micro>(
                         std::chrono::steady_clock::now() - start)
                         .count());
    }
    // The loop's thread ends first, then the queue goes, then the loop its watchers were started
    // on.
    ev_async_send(loop, &stop);
    server.join();
    q.reset();
    ev_loop_destroy(loop);

    std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
    // The bound is 0.001 s * 1e6 / 3, about 333 microseconds. Each command follows the previous
    // answer closely, so one left to the poll would wait nearly the whole 1000. The median
    // tolerates a few slow wakeups.
    EXPECT_LT(us[us.size() / 2], AdminQ::POLL_INTERVAL * 1e6 / 3)
        << "the median answer, in microseconds";
}

}    // namespace
