// Bytes per second that edma_q::copy moves between card memory and host
// memory on the simulated card, beside memcpy of the same sizes between two
// buffers of the process, in the same run; the last lines give each copy's
// time beside memcpy's and their ratio.
//
// The program works on its own card image (CARDSIM_IMAGE, by default
// edma_copy_bench.img in TMPDIR or /tmp), which it clears.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "card_image.hpp"
#include "cardsim/card.hpp"
#include "edmaq/edmaq.hpp"
#include "hostmem/hostmem.hpp"
#include "peer_ratio_reporter.hpp"

namespace {

constexpr uint16_t LIF = 5;
constexpr uint64_t RING = cardsim::HBM_BASE_ADDR + 0x100000;
constexpr uint64_t COMP_RING = RING + 2048;
constexpr uint64_t QSTATE = RING + 4096;
constexpr uint64_t CARD_BUF = RING + 0x10000;
constexpr uint64_t HOST_BUF = 0x10000000 | hostmem::HOST_ADDR_TAG;
constexpr uint16_t sizes[] = {64, 1024, 4096, edma_q::MAX_COPY};

struct direction_s {
    const char *name;
    uint64_t src, dst;
};
const direction_s directions[] = {
    {"card_to_host", CARD_BUF, HOST_BUF},
    {"host_to_card", HOST_BUF, CARD_BUF},
};

edma_q *queue;

// Bytes that start on a page boundary.
class page_buffer {
public:
    explicit page_buffer(size_t size)
        : bytes_(static_cast<uint8_t *>(std::aligned_alloc(4096, (size + 4095) & ~size_t(4095))))
    {
    }
    ~page_buffer() { std::free(bytes_); }
    page_buffer(const page_buffer &) = delete;
    page_buffer &operator=(const page_buffer &) = delete;

    uint8_t *get(void) const { return bytes_; }

private:
    uint8_t *bytes_;
};

void
BM_edma_copy (benchmark::State &state, const direction_s &d)
{
    const auto size = static_cast<uint16_t>(state.range(0));
    for (auto _ : state) {
        if (queue->copy(d.src, d.dst, size) != 0) {
            state.SkipWithError("copy failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void
BM_memcpy (benchmark::State &state)
{
    const auto size = static_cast<size_t>(state.range(0));
    // On page boundaries, as card memory's and host memory's buffers are:
    // two vectors one after the other lie a few bytes off each other's
    // page offset, which slows the C library's copy of a page tenfold.
    page_buffer src(size), dst(size);
    memset(src.get(), 0x5A, size);
    for (auto _ : state) {
        memcpy(dst.get(), src.get(), size);
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

}    // namespace

int
main (int argc, char **argv)
{
    use_card_image("edma_copy_bench.img");
    std::string err;
    cardsim::card *card = cardsim::card::instance();
    if (card == nullptr || !card->reset(err)) {
        fprintf(stderr, "edma_copy_bench: no card image: %s\n", err.c_str());
        return 1;
    }
    queue = edma_q::factory("bench", LIF, 7, 1, RING, COMP_RING, 64, nullptr, nullptr);
    if (queue == nullptr || !queue->init(nullptr, QSTATE, 0, 0, 0)) {
        fprintf(stderr, "edma_copy_bench: the queue did not start\n");
        return 1;
    }
    for (const direction_s &d : directions) {
        auto *b = benchmark::RegisterBenchmark((std::string("edma_q/") + d.name).c_str(),
                                               BM_edma_copy, d);
        for (uint16_t size : sizes) {
            b->Arg(size);
        }
    }
    auto *m = benchmark::RegisterBenchmark("memcpy", BM_memcpy);
    for (uint16_t size : sizes) {
        m->Arg(size);
    }
    std::vector<peer_ratio_reporter::pair_s> pairs;
    for (const direction_s &d : directions) {
        for (uint16_t size : sizes) {
            pairs.push_back({"edma_q/" + std::string(d.name) + "/" + std::to_string(size),
                             "memcpy/" + std::to_string(size)});
        }
    }
    benchmark::Initialize(&argc, argv);
    peer_ratio_reporter reporter(
        pairs, [](const benchmark::BenchmarkReporter::Run &r) { return r.GetAdjustedCPUTime(); },
        "ns");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    edma_q::destroy(queue);
    return 0;
}
