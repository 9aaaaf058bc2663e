// One pass of the system monitor's six checks, and the directory-use check
// over a tree of 10,000 files beside `du -s` of the same tree run as a
// process: the checks share the monitor's loop with its 1 s heartbeat.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "card_image.hpp"
#include "sdk/card_root.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sdk/trace.hpp"

extern char **environ;

namespace {

constexpr int TREE_DIRS = 100;
constexpr int TREE_FILES_PER_DIR = 100;
constexpr char TREE[] = "/data/tree";

// Takes the place of the trace callback and drops each message, so that trace output neither costs
// time nor mixes with the table.
int
quiet (uint32_t, sdk::types::trace_level_e, const char *, ...)
{
    return 0;
}

// A card root of the program's own with the tree, the monitor configured
// on it; once per process.
void
set_up (void)
{
    // A local static is initialized once, so each benchmark can call set_up() and whichever runs
    // first builds the tree.
    static bool done = [] {
        use_card_image("sysmon_bench.img");
        const char *tmp = getenv("TMPDIR");
        const std::string root = std::string(tmp ? tmp : "/tmp") + "/sysmon_bench_root";
        // Clears what an earlier run left, so that the tree holds exactly 100 x 100 = 10,000 files
        // of one byte.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/obfl");
        // Set before the first card_path() call below; the 1 replaces a value inherited from the
        // environment.
        setenv(sdk::CARD_ROOT_ENV, root.c_str(), 1);
        for (int d = 0; d < TREE_DIRS; d++) {
            const std::string dir = sdk::card_path(TREE) + "/d" + std::to_string(d);
            std::filesystem::create_directories(dir);
            for (int f = 0; f < TREE_FILES_PER_DIR; f++) {
                std::ofstream(dir + "/f" + std::to_string(f)) << "x";
            }
        }
        sdk::lib::logger::trace_cb_ = quiet;
        // The configuration keeps plain pointers to the catalog and the array, so both are static
        // and outlive this lambda.
        static auto catalog = std::make_unique<sdk::lib::catalog>();
        static sysmon_memory_threshold_cfg_s dirs[] = {{TREE, 75}};
        g_sysmon_cfg = {};
        g_sysmon_cfg.catalog = catalog.get();
        g_sysmon_cfg.memory_threshold_cfg = dirs;
        g_sysmon_cfg.num_memory_threshold_cfg = 1;
        memory_threshold_cfg_init();
        return true;
    }();
    (void)done;
}

void
BM_MonitorPass (benchmark::State &state)
{
    set_up();
    for (auto _ : state) {
        // One iteration runs the whole list, so the time reported is the sum of the checks, not
        // the cost of one.
        for (const monfunc_s &f : monfunclist) {
            f.func();
        }
    }
}

void
BM_DirectoryCheckOf10000Files (benchmark::State &state)
{
    set_up();
    for (auto _ : state) {
        check_memory_threshold();
    }
}

void
BM_DuProcessOf10000Files (benchmark::State &state)
{
    set_up();
    const std::string tree = sdk::card_path(TREE);
    char *argv[] = {const_cast<char *>("/usr/bin/du"), const_cast<char *>("-s"),
                    const_cast<char *>(tree.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Sends du's total to /dev/null, which keeps it out of the benchmark's own standard output.
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid;
        // posix_spawn returns an error number, with zero for success; the break still reaches the
        // destroy call below.
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ) != 0) {
            state.SkipWithError("du does not run");
            break;
        }
        int status;
        // Waiting here counts du's whole run in the iteration and reaps the child before the next
        // one is spawned.
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&fa);
}

}    // namespace

BENCHMARK(BM_MonitorPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectoryCheckOf10000Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuProcessOf10000Files)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
