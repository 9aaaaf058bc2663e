/*
 * Links the 64-byte lines of a block into one random cycle of pointers, then walks it, taking each
 * address from the line before. The constructor builds the cycle, and follow() resumes where its
 * last call stopped. The fixed seed repeats the order for a given size.
 */
#include "serial_latency.hpp"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace flow_bench {

namespace {

constexpr uint64_t LINE = 64;
constexpr uint64_t LARGE_PAGE = uint64_t(2) << 20;

}    // namespace

pointer_chase::pointer_chase (uint64_t bytes)
{
    // Rounds up to whole 2 MiB pages, as aligned_alloc needs: 3 MiB becomes 4 MiB.
    bytes_ = (bytes + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    lines_ = static_cast<uint8_t *>(aligned_alloc(LARGE_PAGE, bytes_));
    if (lines_ == nullptr) {
        fprintf(stderr, "flow_table_bench: no memory for the pointer chase\n");
        exit(1);
    }
    madvise(lines_, bytes_, MADV_HUGEPAGE);
    // One cycle through every line (Sattolo's shuffle), so that the chase
    // never settles into a short loop that the caches hold.
    uint64_t n = bytes_ / LINE;
    std::vector<uint32_t> next(n);
    for (uint64_t i = 0; i < n; i++) {
        next[i] = uint32_t(i);
    }
    std::mt19937_64 rng(3);
    for (uint64_t i = n - 1; i > 0; i--) {
        // Modulo i, not i + 1: a slot that could swap with itself might split the cycle.
        std::swap(next[i], next[rng() % i]);
    }
    for (uint64_t i = 0; i < n; i++) {
        const void *to = lines_ + next[i] * LINE;
        memcpy(lines_ + i * LINE, &to, sizeof(to));
    }
    at_ = lines_;
}

pointer_chase::~pointer_chase ()
{
    free(lines_);
}

const void *
pointer_chase::follow (uint64_t loads)
{
    const void *p = at_;
    for (uint64_t i = 0; i < loads; i++) {
        p = *static_cast<const void *const *>(p);
    }
    at_ = p;
    return p;
}

}    // namespace flow_bench
