#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "cardsim/card.hpp"
#include "host_queue.hpp"
#include "hostmem/hostmem.hpp"

namespace pktengine {

namespace {

// A driver walks the completion ring as the colour tells it: it polls an
// entry's byte 15 until the colour is the pass's and then reads the rest.
// Whatever it then reads must be the new completion, never the one of the
// pass before. The writer keeps a slot free as the driver's ring credit
// would, so that it never laps the reader.
TEST(CompletionOrder, ADriverNeverSeesANewColourBesideAnOldIndex)
{
    std::string err;
    ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
    constexpr uint64_t RING = hostmem::tagged_addr(0x300000, 9);
    constexpr uint32_t ENTRIES = 64;
    constexpr uint32_t COUNT = 1000000;
    const auto colour_of = [](uint32_t k) { return uint8_t((k / ENTRIES) % 2 ? 0 : 0x80); };

    std::atomic<uint32_t> consumed{0};
    uint32_t wrong = 0;
    std::thread reader([&] {
        for (uint32_t k = 0; k < COUNT; k++) {
            const uint64_t at = RING + (k % ENTRIES) * 16ull;
            uint8_t last = 0;
            do {
                ASSERT_EQ(hostmem::read(at + 15, &last, 1), sdk::SDK_RET_OK);
            } while ((last & 0x80) != colour_of(k));
            std::atomic_thread_fence(std::memory_order_acquire);
            uint8_t rest[15];
            ASSERT_EQ(hostmem::read(at, rest, sizeof(rest)), sdk::SDK_RET_OK);
            wrong += uint32_t(rest[2] | rest[3] << 8) != (k & 0xFFFF);
            consumed.store(k + 1, std::memory_order_release);
        }
    });
    for (uint32_t k = 0; k < COUNT; k++) {
        while (k - consumed.load(std::memory_order_acquire) >= ENTRIES - 1) {
        }
        uint8_t comp[16] = {};
        comp[2] = uint8_t(k);
        comp[3] = uint8_t(k >> 8);
        comp[15] = colour_of(k);
        ASSERT_TRUE(write_completion(RING + (k % ENTRIES) * 16ull, comp));
    }
    reader.join();
    EXPECT_EQ(wrong, 0u);
}

}    // namespace

}    // namespace pktengine
