// The floor under any handshake between two cores: one cache line passed
// back and forth between a thread on one processor and a thread on another,
// one round trip per iteration. A command round trip through a shared page
// can be no faster. Linked into the benchmark programs that compare with it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "cpu_pin.hpp"

namespace {

struct alignas(64) line_s {
    std::atomic<uint64_t> word{0};
};

void
BM_CacheLinePingPong (benchmark::State &state)
{
    const std::vector<int> cpus = allowed_cpus();
    if (cpus.size() < 2) {
        state.SkipWithError("needs two processors");
        return;
    }
    line_s line;
    std::atomic<bool> stop{false};
    // The partner answers each odd value with the next even one.
    std::thread partner([&] {
        uint64_t seen = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            const uint64_t v = line.word.load(std::memory_order_acquire);
            if (v != seen && (v & 1)) {
                seen = v;
                line.word.store(v + 1, std::memory_order_release);
            }
        }
    });
    pin_thread(partner.native_handle(), cpus[1]);
    {
        pinned_here here(cpus[0]);
        uint64_t v = 0;
        for (auto _ : state) {
            line.word.store(v + 1, std::memory_order_release);
            while (line.word.load(std::memory_order_acquire) != v + 2) {
            }
            v += 2;
        }
    }
    stop = true;
    partner.join();
}

}    // namespace

BENCHMARK(BM_CacheLinePingPong)->UseRealTime();
