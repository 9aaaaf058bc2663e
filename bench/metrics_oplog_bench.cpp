// The metrics hash table and the operational log regions beside the
// libraries one would otherwise reach for, in one run:
//   - Publish, Find and Release of 16-byte keys with 16-byte values in a
//     metrics table, from one and from four processes, beside a
//     Boost.Interprocess map in a managed shared-memory segment under an
//     interprocess mutex with the same keys;
//   - region writes of 32, 192 and 1024 bytes beside spdlog's asynchronous
//     logger writing the same lines to a null sink, and a consumer's read
//     rate.
// Every segment lives below a card root of the run's own and is removed
// at the end.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/interprocess/allocators/allocator.hpp>
#include <boost/interprocess/containers/map.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>
#include <boost/interprocess/sync/interprocess_mutex.hpp>
#include <boost/interprocess/sync/scoped_lock.hpp>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sdk/lib/metrics/kvstore.hpp"
#include "sdk/lib/metrics/shm.hpp"
#include "sdk/lib/operd/region.hpp"

namespace bip = boost::interprocess;

namespace {

// Times shared-memory stores and log writers under equal loads. Each store is a function-local
// static, built and filled with the same keys on first use, so processes forked later inherit its
// mapping and work on the same memory. The store benchmarks pass one operation to
// timed_in_processes, which runs it here or in forked children, and hand the elapsed seconds to
// report. The log benchmarks run in this process alone. The temporary root has to exist before a
// table or region is opened and has to outlast them.
constexpr int KEYS = 1024;
constexpr int OPS_PER_PROCESS = 200000;
constexpr char METRICS_SEGMENT[] = "bench_metrics";
constexpr char REGION[] = "bench";
constexpr int REGION_CHUNKS = 16384;

using key16 = std::array<char, 16>;
using value16 = std::array<char, 16>;

key16
key_of (int i)
{
    key16 k{};
    // The multiplier is odd, so different i give different products modulo 2^64 and the first
    // eight bytes already tell the keys apart. Bytes 8 to 11 hold i itself and the last four stay
    // zero.
    const uint64_t lo = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1);
    memcpy(k.data(), &lo, sizeof(lo));
    memcpy(k.data() + 8, &i, sizeof(i));
    return k;
}

const std::vector<key16> &
keys (void)
{
    static const std::vector<key16> all = [] {
        std::vector<key16> v;
        for (int i = 0; i < KEYS; i++) {
            v.push_back(key_of(i));
        }
        return v;
    }();
    return all;
}

// The run's card root, its configuration and its segments.
struct bench_root {
    std::string dir;
    bench_root()
    {
        const char *tmp = getenv("TMPDIR");
        // The process id keeps runs that overlap in separate directories.
        dir = std::string(tmp ? tmp : "/tmp") + "/metrics_oplog_bench." + std::to_string(getpid());
        std::filesystem::create_directories(dir + "/tlvr/run");
        std::filesystem::create_directories(dir + "/nic/conf");
        // Writes {"bench": {"chunk-count": "16384", "severity": "3"}}; BM_RegionRead sizes its
        // batches from the same chunk constant.
        std::ofstream(dir + "/nic/conf/operd-regions.json")
            << R"({")" << REGION << R"(": {"chunk-count": ")" << REGION_CHUNKS
            << R"(", "severity": "3"}})";
        setenv("CARD_ROOT", dir.c_str(), 1);
        // Values inherited from the caller's shell would otherwise stay visible to this run.
        unsetenv("OPERD_REGIONS");
        unsetenv("OPERD_SUFFIX");
    }
    ~bench_root()
    {
        for (const auto &f : std::filesystem::directory_iterator(dir + "/tlvr/run")) {
            // Size 0 with no flags looks up an existing segment and creates none; a file without
            // one gives -1 and is passed over. ftok needs the file to exist, so this loop comes
            // before the directory is removed.
            int id = shmget(ftok(f.path().c_str(), 1), 0, 0);
            if (id >= 0) {
                shmctl(id, IPC_RMID, nullptr);
            }
        }
        std::filesystem::remove_all(dir);
    }
};

bench_root &
root (void)
{
    static bench_root r;
    return r;
}

sdk::metrics::TableMgr *
metrics_table (void)
{
    static sdk::metrics::TableMgrUptr table = [] {
        // Finishes building the root before the table, so that at exit the table is destroyed
        // first and the root's clean-up runs after it.
        root();
        auto shm = std::make_shared<sdk::metrics::Shm>();
        if (!shm->MemMap(METRICS_SEGMENT, sdk::metrics::METRICS_SHM_SIZE).IsOK()) {
            abort();
        }
        auto t = shm->Kvstore()->CreateTable("bench", 1000);
        const value16 v{};
        // With the keys published up front, the timed publishes meet keys already in the table,
        // and the finds look up keys that were put there.
        for (const auto &k : keys()) {
            t->Publish(k.data(), 16, v.data(), 16);
        }
        return t;
    }();
    return table.get();
}

// The Boost.Interprocess counterpart: one map in a managed segment.
struct boost_store {
    using entry = std::pair<const key16, value16>;
    using alloc = bip::allocator<entry, bip::managed_shared_memory::segment_manager>;
    using map = bip::map<key16, value16, std::less<key16>, alloc>;

    // The members initialise in declaration order, and each needs an earlier one: the segment
    // takes its name from here, and the map and mutex are built inside the segment. The process id
    // avoids a clash, which create_only would answer with an exception.
    std::string name = "metrics_oplog_bench_boost." + std::to_string(getpid());
    bip::managed_shared_memory segment{bip::create_only, name.c_str(), 32 << 20};
    map *m = segment.construct<map>("map")(segment.get_segment_manager());
    bip::interprocess_mutex *mutex = segment.construct<bip::interprocess_mutex>("mutex")();

    boost_store()
    {
        for (const auto &k : keys()) {
            m->emplace(k, value16{});
        }
    }
    // Shared memory outlives the process unless its name is removed. The mapping itself goes when
    // the segment member is destroyed, just after this body.
    ~boost_store() { bip::shared_memory_object::remove(name.c_str()); }
};

boost_store &
boost_map (void)
{
    static boost_store s;
    return s;
}

// Runs op over the keys in `processes` processes at once (this one when
// 1) and returns the seconds from the start signal to the last finish.
double
timed_in_processes (int processes, const std::function<void(int)> &op)
{
    auto run = [&] {
        for (int i = 0; i < OPS_PER_PROCESS; i++) {
            // 200,000 operations make 195 full passes over the 1,024 keys and then 320 more.
            op(i % KEYS);
        }
    };
    if (processes == 1) {
        const auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The pipe is the start signal: no byte is ever written, and the children wait for end of
    // file.
    int go[2];
    if (pipe(go) != 0) {
        abort();
    }
    std::vector<pid_t> kids;
    for (int p = 0; p < processes; p++) {
        pid_t pid = fork();
        if (pid == 0) {
            // End of file arrives only when every copy of the write end is closed. A child that
            // kept its own would block for good, and one that has not yet got this far holds the
            // others back, so they start together.
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1);
            run();
            // Leaves without running static destructors, which in a child would remove the
            // segments its parent and siblings still use.
            _exit(0);
        }
        kids.push_back(pid);
    }
    close(go[0]);
    // Read before the write end closes, so that no child's work can begin ahead of the clock. The
    // forks stay out of the time, but the children's exits are in it.
    const auto start = std::chrono::steady_clock::now();
    close(go[1]);
    for (pid_t kid : kids) {
        waitpid(kid, nullptr, 0);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void
report (benchmark::State &state, int processes, double seconds)
{
    state.SetIterationTime(seconds);
    // SetItemsProcessed replaces the count, so the earlier total is added back in. Four processes
    // add 4 x 200,000 = 800,000 per iteration.
    state.SetItemsProcessed(state.items_processed() +
                            static_cast<int64_t>(processes) * OPS_PER_PROCESS);
}

void
BM_MetricsPublish (benchmark::State &state)
{
    const int processes = static_cast<int>(state.range(0));
    // Fetched before any fork: a table first built inside a child would be that child's own work
    // and would count in its time.
    sdk::metrics::TableMgr *t = metrics_table();
    const value16 v{1};
    for (auto _ : state) {
        report(state, processes, timed_in_processes(processes, [&](int i) {
                   t->Publish(keys()[i].data(), 16, v.data(), 16);
               }));
    }
}

void
BM_MetricsFindRelease (benchmark::State &state)
{
    const int processes = static_cast<int>(state.range(0));
    sdk::metrics::TableMgr *t = metrics_table();
    for (auto _ : state) {
        report(state, processes, timed_in_processes(processes, [&](int i) {
                   char *v = t->Find(keys()[i].data(), 16);
                   // Reads through the pointer while the reference is still held. There is no null
                   // test, so this relies on metrics_table having published the key.
                   benchmark::DoNotOptimize(v[0]);
                   t->Release(v);
               }));
    }
}

// Find alone and Release alone: the references of a batch of finds are
// released afterwards, each phase timed on its own.
void
BM_MetricsFindOrRelease (benchmark::State &state, bool time_release)
{
    sdk::metrics::TableMgr *t = metrics_table();
    std::vector<char *> held(KEYS);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < KEYS; i++) {
            held[i] = t->Find(keys()[i].data(), 16);
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (char *v : held) {
            t->Release(v);
        }
        const auto t2 = std::chrono::steady_clock::now();
        // Both phases run whichever one is reported, so each reference taken in an iteration is
        // given back in it.
        state.SetIterationTime(
            std::chrono::duration<double>(time_release ? t2 - t1 : t1 - t0).count());
        state.SetItemsProcessed(state.items_processed() + KEYS);
    }
}

void
BM_BoostPublish (benchmark::State &state)
{
    const int processes = static_cast<int>(state.range(0));
    boost_store &s = boost_map();
    const value16 v{1};
    for (auto _ : state) {
        report(state, processes, timed_in_processes(processes, [&](int i) {
                   // Held until the lambda returns, so the lookup and the assignment happen as one
                   // step for the other processes.
                   bip::scoped_lock<bip::interprocess_mutex> held(*s.mutex);
                   (*s.m)[keys()[i]] = v;
               }));
    }
}

void
BM_BoostFind (benchmark::State &state)
{
    const int processes = static_cast<int>(state.range(0));
    boost_store &s = boost_map();
    for (auto _ : state) {
        report(state, processes, timed_in_processes(processes, [&](int i) {
                   value16 copy;
                   {
                       bip::scoped_lock<bip::interprocess_mutex> held(*s.mutex);
                       // Copied out under the lock, because another process could change the value
                       // once it is released.
                       copy = s.m->find(keys()[i])->second;
                   }
                   benchmark::DoNotOptimize(copy);
               }));
    }
}

sdk::operd::region &
bench_region (void)
{
    // The comma expression calls root() first and then yields REGION, so the environment and the
    // region configuration are in place before the constructor runs. The inner parentheses keep it
    // a single argument.
    static sdk::operd::region r((root(), REGION));
    return r;
}

std::string
line_of (size_t length)
{
    std::string line(length, 'x');
    for (size_t i = 0; i < length; i++) {
        // The alphabet repeats every 26 characters, so index 27 is 'b' again.
        line[i] = static_cast<char>('a' + i % 26);
    }
    return line;
}

void
BM_RegionWrite (benchmark::State &state)
{
    sdk::operd::region &r = bench_region();
    const std::string line = line_of(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        r.write(sdk::operd::ENCODER_PRINTF, sdk::operd::SEVERITY_INFO, line.data(), line.size());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A consumer reading back a ring's worth of records, written untimed.
void
BM_RegionRead (benchmark::State &state)
{
    sdk::operd::region &r = bench_region();
    const std::string line = line_of(static_cast<size_t>(state.range(0)));
    // Counts 192 bytes to a chunk, rounded up. Lines of 32 and 192 bytes take one chunk, giving
    // 16,384 records; 1,024 bytes take (1024 + 191) / 192 = 6, giving 2,730.
    const int records = REGION_CHUNKS / static_cast<int>((line.size() + 191) / 192);
    auto reader = sdk::operd::consumer::create(REGION);
    int64_t read = 0;
    for (auto _ : state) {
        for (int i = 0; i < records; i++) {
            r.write(sdk::operd::ENCODER_PRINTF, sdk::operd::SEVERITY_INFO, line.data(),
                    line.size());
        }
        const auto start = std::chrono::steady_clock::now();
        // Drains until read() reports nothing more. The items are what the reader returned, not
        // what was written, so a record it misses does not raise the rate.
        while (reader->read()) {
            read++;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(read);
}

void
BM_SpdlogAsyncNull (benchmark::State &state)
{
    static std::shared_ptr<spdlog::logger> log = [] {
        // The pool must exist before create_async, which would otherwise make a default one. The
        // static initialiser runs this once, as registering the same logger name twice throws.
        spdlog::init_thread_pool(8192, 1);
        return spdlog::create_async<spdlog::sinks::null_sink_mt>("bench_null");
    }();
    const std::string line = line_of(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Times the hand-over to the queue, not the sink. When its 8,192 places are full, the
        // default policy blocks the caller until the worker frees one.
        log->info("{}", line);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

}    // namespace

// Manual time makes the reported figure the one given to SetIterationTime, leaving out forks and
// other set-up. The arguments are process counts.
BENCHMARK(BM_MetricsPublish)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostPublish)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetricsFindRelease)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostFind)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MetricsFindOrRelease, Find, false)->UseManualTime();
BENCHMARK_CAPTURE(BM_MetricsFindOrRelease, Release, true)->UseManualTime();
BENCHMARK(BM_RegionWrite)->Arg(32)->Arg(192)->Arg(1024);
BENCHMARK(BM_SpdlogAsyncNull)->Arg(32)->Arg(192)->Arg(1024);
BENCHMARK(BM_RegionRead)->Arg(32)->Arg(192)->Arg(1024)->UseManualTime();

int
main (int argc, char **argv)
{
    // Built before the other statics and therefore destroyed after them, and it sets CARD_ROOT
    // ahead of any code that opens a segment.
    root();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stops the logger's worker thread before static destruction begins.
    spdlog::shutdown();
    return 0;
}
