// The kernel stand-in's costs beside what a module would otherwise use:
// 64-byte heap blocks (each kept with its caller and charged to its heap)
// beside malloc, one at a time and in bursts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "hyk/heap.h"

namespace {

// Allocates and frees blocks of one size, either singly or as a whole batch held before the first
// free. The heap benchmarks build their heap ahead of the timed loop and destroy it afterwards,
// once its blocks have gone back. The malloc ones follow the same pattern without a heap.
constexpr size_t k_block = 64;
constexpr size_t k_burst = 512;

hyk_HeapID
bench_heap (void)
{
    hyk_HeapCreateProps props = {};
    hyk_NameInitialize(&props.name, "benchHeap");
    // The 64-bit cast comes before the shift: 64 << 20 gives 67,108,864 bytes, while a burst asks
    // for just 512 x 64 = 32,768.
    props.maximum = uint64_t{64} << 20;
    hyk_HeapID heap = 0;
    hyk_HeapCreate(&props, &heap);
    return heap;
}

void
BM_HeapBlockOneAtATime (benchmark::State &state)
{
    hyk_HeapID heap = bench_heap();
    for (auto _ : state) {
        void *block = hyk_HeapAlloc(heap, k_block);
        benchmark::DoNotOptimize(block);
        hyk_HeapFree(heap, block);
    }
    hyk_HeapDestroy(heap);
}

void
BM_MallocOneAtATime (benchmark::State &state)
{
    for (auto _ : state) {
        void *block = std::malloc(k_block);
        // Without this the compiler may drop the malloc and free pair, since nothing else uses the
        // block.
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void
BM_HeapBlockBurst (benchmark::State &state)
{
    hyk_HeapID heap = bench_heap();
    std::vector<void *> blocks(k_burst);
    for (auto _ : state) {
        for (void *&block : blocks) {
            block = hyk_HeapAlloc(heap, k_block);
        }
        for (void *block : blocks) {
            hyk_HeapFree(heap, block);
        }
    }
    // One iteration is 512 allocations and 512 frees, so an item here equals one iteration of the
    // one-at-a-time benchmark.
    state.SetItemsProcessed(state.iterations() * k_burst);
    hyk_HeapDestroy(heap);
}

void
BM_MallocBurst (benchmark::State &state)
{
    std::vector<void *> blocks(k_burst);
    for (auto _ : state) {
        for (void *&block : blocks) {
            block = std::malloc(k_block);
            benchmark::DoNotOptimize(block);
        }
        for (void *block : blocks) {
            std::free(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * k_burst);
}

BENCHMARK(BM_HeapBlockOneAtATime);
BENCHMARK(BM_MallocOneAtATime);
BENCHMARK(BM_HeapBlockBurst);
BENCHMARK(BM_MallocBurst);

}    // namespace

BENCHMARK_MAIN();
