#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/lfq/lfq.hpp"

using sdk::lib::lfq;

namespace {

// The queue carries small integers disguised as pointers.
void *
item (uintptr_t n)
{
    return reinterpret_cast<void *>(n);
}

struct queue_deleter {
    void operator()(lfq *q) const { lfq::destroy(q); }
};
using queue_ptr = std::unique_ptr<lfq, queue_deleter>;

TEST(Lfq, RefusesCapacitiesItCannotHold)
{
    EXPECT_EQ(lfq::factory(0), nullptr);
    EXPECT_EQ(lfq::factory(lfq::k_max_capacity + 1), nullptr);
    queue_ptr q(lfq::factory(lfq::k_max_capacity));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->is_lock_free());
}

TEST(Lfq, InjectedFactoryFailureGivesNoQueue)
{
    callrecord::reset();
    callrecord::fail_next("lfq::factory", 1);
    EXPECT_EQ(lfq::factory(8), nullptr);
    queue_ptr q(lfq::factory(8));
    EXPECT_NE(q, nullptr);
    callrecord::reset();
}

TEST(Lfq, HoldsItsCapacityInOrderThenRefuses)
{
    constexpr uint32_t cap = 4;
    queue_ptr q(lfq::factory(cap));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->dequeue(), nullptr);
    EXPECT_FALSE(q->enqueue(nullptr));
    for (uintptr_t n = 1; n <= cap; n++) {
        EXPECT_TRUE(q->enqueue(item(n))) << n;
    }
    EXPECT_FALSE(q->enqueue(item(99)));
    for (uintptr_t n = 1; n <= cap; n++) {
        EXPECT_EQ(q->dequeue(), item(n));
    }
    EXPECT_EQ(q->dequeue(), nullptr);
    // Room freed by dequeue is used again.
    EXPECT_TRUE(q->enqueue(item(7)));
    EXPECT_EQ(q->dequeue(), item(7));
}

// Several producers and consumers at once: every item comes out exactly
// once, and each producer's items come out in the order it put them in.
TEST(Lfq, SeveralThreadsLoseAndRepeatNothing)
{
    constexpr uintptr_t producers = 4, consumers = 4, per_producer = 20000;
    queue_ptr q(lfq::factory(64));
    ASSERT_NE(q, nullptr);
    std::vector<std::atomic<uint32_t>> seen(producers * per_producer);
    std::atomic<uint64_t> taken{0};
    std::atomic<bool> out_of_order{false};
    // A queue that loses an item (or never frees room) would keep the
    // threads waiting for ever: they give up at a deadline instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto late = [deadline] { return std::chrono::steady_clock::now() > deadline; };

    std::vector<std::thread> threads;
    for (uintptr_t p = 0; p < producers; p++) {
        threads.emplace_back([&q, &late, p] {
            for (uintptr_t i = 0; i < per_producer; i++) {
                // Item 0 would be null: numbers start at 1.
                while (!q->enqueue(item(p * per_producer + i + 1))) {
                    if (late()) {
                        return;
                    }
                    std::this_thread::yield();
                }
            }
        });
    }
    for (uintptr_t c = 0; c < consumers; c++) {
        threads.emplace_back([&] {
            std::vector<uintptr_t> last(producers, 0);
            while (taken.load() < producers * per_producer && !late()) {
                void *got = q->dequeue();
                if (!got) {
                    std::this_thread::yield();
                    continue;
                }
                const uintptr_t n = reinterpret_cast<uintptr_t>(got) - 1;
                const uintptr_t from = n / per_producer;
                if (last[from] > n % per_producer + 1) {
                    out_of_order = true;
                }
                last[from] = n % per_producer + 1;
                seen[n]++;
                taken++;
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    ASSERT_EQ(taken.load(), producers * per_producer) << "items lost or never let in";
    EXPECT_FALSE(out_of_order.load());
    for (size_t n = 0; n < seen.size(); n++) {
        ASSERT_EQ(seen[n].load(), 1u) << "item " << n;
    }
    EXPECT_EQ(q->dequeue(), nullptr);
}

}    // namespace
