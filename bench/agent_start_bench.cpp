// How soon the pipeline agent answers: from the exec of `pipelineapp -c
// hal_hw.json` on a fresh simulated card with the bundled configuration to
// its first gRPC answer (PortGet), as the run command starts it. Making the
// card and stopping the agent (SIGTERM) are outside the timed part. And how
// much memory the agent holds at idle, a second after that answer: its
// resident set and the anonymous part of it.
//
// Each runs with the bundled host profile (pf_lifs:0/vfs:0) and with host
// profiles of one PF and its VFs: "pf_lifs:N/vfs:M" is a PF of N LIFs and
// M VFs of one LIF each.
//
// The program works in its own run directory (a card image, card root,
// logs and a copy of the configuration below TMPDIR or /tmp) and needs the
// agent's gRPC port, 127.0.0.1:11357, free.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grpcpp/create_channel.h>
#include <grpcpp/support/channel_arguments.h>
#include <grpcpp/security/credentials.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "port.grpc.pb.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *GRPC_ADDR = "127.0.0.1:11357";
constexpr auto GIVE_UP = std::chrono::seconds(60);

std::string g_run;    // the run directory

int
run (const std::string &cmd)
{
    const int status = system((cmd + " > /dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The run directory as the run command lays it out.
void
prepare (void)
{
    const char *tmp = getenv("TMPDIR");
    g_run = std::string(tmp ? tmp : "/tmp") + "/agent_start_bench";
    fs::remove_all(g_run);
    fs::create_directories(g_run + "/card/nic/conf");
    fs::create_directories(g_run + "/card/tlvr/run");
    fs::create_directories(g_run + "/log");
    fs::create_directories(g_run + "/tmp");
    // The agent writes below its configuration's "gen": a copy of its own.
    fs::copy(CONF_DIR, g_run + "/conf", fs::copy_options::recursive);
    fs::copy_file(std::string(CONF_DIR) + "/VERSION.json", g_run + "/card/nic/conf/VERSION.json");
    setenv("CARDSIM_IMAGE", (g_run + "/cardsim.img").c_str(), 1);
    setenv("CARD_ROOT", (g_run + "/card").c_str(), 1);
    setenv("CONFIG_PATH", (g_run + "/conf").c_str(), 1);
    setenv("LOG_DIR", (g_run + "/log").c_str(), 1);
    setenv("PERSISTENT_LOG_DIR", (g_run + "/log").c_str(), 1);
    setenv("TMP_DIR", (g_run + "/tmp").c_str(), 1);
    setenv("ZOVIPC_RUN_DIR", (g_run + "/ipc").c_str(), 1);
}

// The host profile the agent reads: the bundled one when pf_lifs is 0,
// else one PF of pf_lifs LIFs and vfs VFs of one LIF each on the bundled
// uplink.
void
host_profile (int64_t pf_lifs, int64_t vfs)
{
    for (const std::string file : {"device.json", "vamir/halde/device.json"}) {
        const std::string path = g_run + "/conf/" + file;
        fs::remove(path);
        if (pf_lifs == 0) {
            fs::copy_file(std::string(CONF_DIR) + "/" + file, path);
            continue;
        }
        std::ofstream(path)
            << R"({"eth_dev": [{"name": "eth0", "dev_uuid": 1, "type": "host",)"
            << R"( "network": {"uplink": 285278208}, "pcie": {"port": 0, "total_vfs": )" << vfs
            << R"(, "pf_spec": {"lif_count": )" << pf_lifs
            << R"(, "lif_spec": {"rxq_count": 1, "txq_count": 1, "adminq_count": 1},)"
            << R"( "intr_count": 2}, "vf_spec": {"lif_count": 1,)"
            << R"( "lif_spec": {"rxq_count": 1, "txq_count": 1, "adminq_count": 1},)"
            << R"( "intr_count": 2}}}]})";
    }
}

// A fresh card: a hardware board with the bundled FRU, and no state store
// (whose records an earlier start with another profile would leave), as a
// card that boots has none.
bool
fresh_card (void)
{
    fs::remove(g_run + "/tmp/fru.json");
    fs::remove_all(g_run + "/card/tlvr/run");
    fs::create_directories(g_run + "/card/tlvr/run");
    const std::string cardsim = CARDSIM;
    return run(cardsim + " create") == 0 && run(cardsim + " board platform hw") == 0 &&
           run(cardsim + " board fru " + CONF_DIR + "/fru.bin") == 0;
}

pid_t
start_agent (void)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string out = g_run + "/log/agent.out";
        freopen(out.c_str(), "w", stdout);
        freopen(out.c_str(), "a", stderr);
        execl(PIPELINEAPP, PIPELINEAPP, "-c", "hal_hw.json", nullptr);
        _exit(127);
    }
    return pid;
}

void
stop_agent (pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Asks PortGet until the agent answers; false when it never does.
bool
first_answer (pid_t pid)
{
    const auto until = std::chrono::steady_clock::now() + GIVE_UP;
    // A client that asks while the agent starts must try to connect again
    // at once, not after gRPC's growing back-off (1 s, then 1.6 s, ...).
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 1);
    args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 1);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 5);
    auto channel =
        grpc::CreateCustomChannel(GRPC_ADDR, grpc::InsecureChannelCredentials(), args);
    auto stub = qdx::PortSvc::NewStub(channel);
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return false;    // it ended before it answered
        }
        grpc::ClientContext ctx;
        // The call waits for the connection rather than failing at once
        // with the channel's last connection error.
        ctx.set_wait_for_ready(true);
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(100));
        qdx::PortGetResponse resp;
        if (stub->PortGet(&ctx, {}, &resp).ok()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The agent on a fresh card with the host profile of the benchmark's
// arguments, the time from its exec to its first answer in *took; -1 with
// the benchmark skipped when it does not come up.
pid_t
answering_agent (benchmark::State &state, double *took)
{
    host_profile(state.range(0), state.range(1));
    if (!fresh_card()) {
        state.SkipWithError("the simulated card could not be made");
        return -1;
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = start_agent();
    const bool answered = first_answer(pid);
    *took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!answered) {
        stop_agent(pid);
        state.SkipWithError("the agent never answered; see its output in the run directory");
        return -1;
    }
    return pid;
}

void
BM_ExecToFirstGrpcAnswer (benchmark::State &state)
{
    for (auto _ : state) {
        double took = 0;
        const pid_t pid = answering_agent(state, &took);
        if (pid < 0) {
            return;
        }
        stop_agent(pid);
        state.SetIterationTime(took);
    }
}

// A field of /proc/PID/smaps_rollup in MiB.
double
rollup_mib (pid_t pid, const std::string &field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field + ":")) {
            return std::stod(line.substr(field.size() + 1)) / 1024;
        }
    }
    return 0;
}

void
BM_MemoryAtIdle (benchmark::State &state)
{
    for (auto _ : state) {
        double took = 0;
        const pid_t pid = answering_agent(state, &took);
        if (pid < 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state.counters["rss_MiB"] = rollup_mib(pid, "Rss");
        state.counters["anon_MiB"] = rollup_mib(pid, "Anonymous");
        stop_agent(pid);
        state.SetIterationTime(took);
    }
}

// The bundled profile, then PFs with VFs up to the largest that the device
// manager's backup store holds (1 and 127), and a PF of about as many LIFs
// as the device manager's card memory region holds.
void
host_profiles (benchmark::internal::Benchmark *b)
{
    b->ArgNames({"pf_lifs", "vfs"});
    b->Args({0, 0})->Args({1, 7})->Args({1, 63})->Args({1, 127})->Args({790, 0});
}

BENCHMARK(BM_ExecToFirstGrpcAnswer)
    ->Apply(host_profiles)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_MemoryAtIdle)
    ->Apply(host_profiles)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}    // namespace

int
main (int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
