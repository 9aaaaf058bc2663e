// The agent's trace function beside a direct call of its spdlog logger:
// a debug line that the logger's level drops, and one that it writes (to
// the agent's rotating files, not flushed, as debug lines are).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "utils/trace/trace.hpp"
#include "vamir_app/agent_trace.hpp"

namespace {

using sdk::types::trace_level_e;

// The agent logger over files in a directory of its own.
class agent_logger {
public:
    explicit agent_logger(trace_level_e level)
    {
        char tmpl[] = "/tmp/agent_trace_bench.XXXXXX";
        dir_ = mkdtemp(tmpl);
        core::g_trace_logger =
            utils::trace_init("agent", 1, true, (dir_ + "/err.log").c_str(),
                              (dir_ + "/agent.log").c_str(), 20971520, 4, level);
    }
    ~agent_logger()
    {
        utils::log::destroy(core::g_trace_logger);
        core::g_trace_logger = nullptr;
        std::filesystem::remove_all(dir_);
    }

private:
    std::string dir_;
};

void
BM_AgentTraceCb (benchmark::State &state)
{
    agent_logger logger(static_cast<trace_level_e>(state.range(0)));
    for (auto _ : state) {
        agent_trace_cb(11, sdk::types::TRACE_LEVEL_DEBUG, "[%s:%u] LIF %u is up", __FILE__,
                       unsigned(__LINE__), 70u);
    }
}

void
BM_SpdlogDirect (benchmark::State &state)
{
    agent_logger logger(static_cast<trace_level_e>(state.range(0)));
    auto spd = core::g_trace_logger->logger();
    for (auto _ : state) {
        spd->debug("[{}:{}] LIF {} is up", __FILE__, __LINE__, 70u);
    }
}

// Level 3: the debug line is dropped; level 4: it is written.
BENCHMARK(BM_AgentTraceCb)->ArgName("level")->Arg(3)->Arg(4);
BENCHMARK(BM_SpdlogDirect)->ArgName("level")->Arg(3)->Arg(4);

}    // namespace

BENCHMARK_MAIN();
