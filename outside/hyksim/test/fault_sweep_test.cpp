/*
 * Runs a body repeatedly through the fault sweep, which fails one fallible call per run and
 * collects the runs that leave something behind. One body cleans up on every path and yields no
 * failures; the other returns early and must be named. Leaks are reclaimed before each sweep so
 * that earlier leftovers are not counted.
 */
#include <gtest/gtest.h>

#include <string>

#include "hyk/heap.h"
#include "hyksim/fault_sweep.hpp"
#include "hyksim/kernel.hpp"

namespace {

TEST(FaultSweep, TheToyModuleUnwindsEveryFailure)
{
    hyksim::reclaim_leaks();
    const hyksim::sweep_result_s result = hyksim::fault_sweep([] {
        hyk_ModuleID id = 0;
        std::string error;
        if (hyksim::load_module(HYKSIM_MODULE_DIR "/hyksim_toy.so", {{"toy_blocks", "3"}}, &id,
                                &error) == HYK_OK) {
            hyksim::unload_module(id);
        }
    });
    // The counting run and one per fallible call: heap, log, slab, its
    // first object and three blocks.
    EXPECT_EQ(result.runs, 8u);
    EXPECT_TRUE(result.failures.empty()) << result.failures.front();
}

TEST(FaultSweep, NamesTheFailureThatLeaks)
{
    hyksim::reclaim_leaks();
    const hyksim::sweep_result_s result = hyksim::fault_sweep([] {
        hyk_HeapCreateProps props = {};
        hyk_NameInitialize(&props.name, "sloppy");
        props.maximum = 4096;
        hyk_HeapID heap = 0;
        if (hyk_HeapCreate(&props, &heap) != HYK_OK) {
            return;
        }
        void *a = hyk_HeapAlloc(heap, 8);
        void *b = hyk_HeapAlloc(heap, 8);
        if (a == nullptr || b == nullptr) {
            // When the first allocation fails, b and the heap are left; when the second fails, a
            // and the heap are.
            return;    // forgets the heap and the other block
        }
        hyk_HeapFree(heap, a);
        hyk_HeapFree(heap, b);
        hyk_HeapDestroy(heap);
    });
    // A failed heap creation leaves nothing, so only the two allocations are reported.
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].rfind("hyk_HeapAlloc:1: heap: sloppy", 0), 0u)
        << result.failures[0];
    EXPECT_EQ(result.failures[1].rfind("hyk_HeapAlloc:2: ", 0), 0u) << result.failures[1];
    EXPECT_NE(result.failures[1].find("block of 8 bytes"), std::string::npos);
}

}    // namespace
