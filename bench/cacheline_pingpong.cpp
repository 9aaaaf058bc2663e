// The floor under any handshake between two cores: one cache line passed
// back and forth between a thread on one processor and a thread on another,
// one round trip per iteration. A command round trip through a shared page
// can be no faster. Linked into the benchmark programs that compare with it.
#include "cacheline_pingpong.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cpu_pin.hpp"

namespace {

struct alignas(64) line_s {
    std::atomic<uint64_t> word{0};
};

// The partner on its processor, answering each odd value of the line with
// the next even one while it lives; round() is one round trip from the
// calling thread.
class pingpong {
public:
    explicit pingpong(int partner_cpu)
        : partner_([this] {
              uint64_t seen = 0;
              while (!stop_.load(std::memory_order_relaxed)) {
                  const uint64_t v = line_.word.load(std::memory_order_acquire);
                  if (v != seen && (v & 1)) {
                      seen = v;
                      line_.word.store(v + 1, std::memory_order_release);
                  }
              }
          })
    {
        pin_thread(partner_.native_handle(), partner_cpu);
    }
    ~pingpong()
    {
        stop_ = true;
        partner_.join();
    }
    pingpong(const pingpong &) = delete;
    pingpong &operator=(const pingpong &) = delete;

    void round(void)
    {
        line_.word.store(v_ + 1, std::memory_order_release);
        while (line_.word.load(std::memory_order_acquire) != v_ + 2) {
        }
        v_ += 2;
    }

private:
    line_s line_;
    uint64_t v_ = 0;
    std::atomic<bool> stop_{false};
    std::thread partner_;
};

void
BM_CacheLinePingPong (benchmark::State &state)
{
    const std::vector<int> cpus = allowed_cpus();
    if (cpus.size() < 2) {
        state.SkipWithError("needs two processors");
        return;
    }
    pingpong p(cpus[1]);
    pinned_here here(cpus[0]);
    for (auto _ : state) {
        p.round();
    }
}

}    // namespace

double
cacheline_pingpong_ns (int cpu_a, int cpu_b, uint64_t rounds, int samples)
{
    pingpong p(cpu_b);
    pinned_here here(cpu_a);
    std::vector<double> ns;
    for (int s = 0; s < samples; s++) {
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t r = 0; r < rounds; r++) {
            p.round();
        }
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        ns.push_back(took.count() / double(rounds));
    }
    std::nth_element(ns.begin(), ns.begin() + samples / 2, ns.end());
    return ns[samples / 2];
}

BENCHMARK(BM_CacheLinePingPong)->UseRealTime();
