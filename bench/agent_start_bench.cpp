// How soon the pipeline agent answers: from the exec of `pipelineapp -c
// hal_hw.json` on a fresh simulated card with the bundled configuration to
// its first gRPC answer (PortGet), as the run command starts it. Making the
// card and stopping the agent (SIGTERM) are outside the timed part.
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

// A fresh card: a hardware board with the bundled FRU.
bool
fresh_card (void)
{
    fs::remove(g_run + "/tmp/fru.json");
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

void
BM_ExecToFirstGrpcAnswer (benchmark::State &state)
{
    for (auto _ : state) {
        if (!fresh_card()) {
            state.SkipWithError("the simulated card could not be made");
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = start_agent();
        const bool answered = first_answer(pid);
        const auto took = std::chrono::steady_clock::now() - started;
        stop_agent(pid);
        if (!answered) {
            state.SkipWithError("the agent never answered; see its output in the run directory");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
}

BENCHMARK(BM_ExecToFirstGrpcAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
