// A hostile host behind port 0 of the bundled card while the agent runs:
// for a minute it writes random bytes into every BAR of every function it
// enumerated (the command pages, the interrupt registers and the doorbell
// pages lie there) and into their configuration spaces, as any host may.
// The agent must come out of it serving: alive, answering over gRPC, and
// answering a host driver's IDENTIFY as the README shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "agent_process.hpp"
#include "lif.grpc.pb.h"
#include "own_network.hpp"
#include "hostside/host.hpp"
#include "hostsim/devcmd_client.hpp"
#include "sdk/test/eventually.hpp"

namespace {

using namespace std::chrono_literals;

constexpr auto HOSTILE_TIME = 60s;
// A random configuration write may move a BAR, turn decoding off or reset
// a function; every so many writes the host enumerates again, so that the
// BARs it writes to keep being the card's.
constexpr unsigned WRITES_PER_ROUND = 4000;
// One write in this many goes to a configuration space; one in this many
// others posts a command of random bytes as a driver posts one (done
// cleared, the doorbell rung), so that the device runs it.
constexpr unsigned CFG_WRITE_ONE_IN = 8;
constexpr unsigned COMMAND_ONE_IN = 16;
// Posted commands address one of a function's first LIFs.
constexpr uint16_t COMMAND_LIFS = 4;
constexpr uint16_t CFG_SPACE_SIZE = 4096;
constexpr uint8_t ACCESS_SIZES[] = {1, 2, 4, 8};

// The seed of this run: HOSTILE_HOST_SEED when set (to replay a run),
// else a fresh one.
uint64_t
run_seed (void)
{
    if (const char *s = getenv("HOSTILE_HOST_SEED")) {
        return strtoull(s, nullptr, 0);
    }
    return (uint64_t(std::random_device{}()) << 32) | std::random_device{}();
}

hostside::config_s
host_config (void)
{
    hostside::config_s cfg;
    cfg.port = 0;
    // The agent's service answers the configuration accesses while it
    // serves the writes' effects; under the sanitizers that takes a while.
    cfg.timeout = 10s;
    return cfg;
}

class hostile_host {
public:
    explicit hostile_host(uint64_t seed) : rng_(seed), host_(host_config()) {}

    // Power on (already on is fine), every function enumerated and every
    // PF's VFs enabled: what the host has to write to. A result_e.
    int bring_up(void)
    {
        int rc = host_.power_on();
        rc = rc == hostside::OK ? host_.enumerate() : rc;
        std::vector<hostside::function_s> pfs;
        for (const hostside::function_s &f : host_.functions()) {
            if (f.totalvfs) {
                pfs.push_back(f);
            }
        }
        for (const hostside::function_s &pf : pfs) {
            rc = rc == hostside::OK ? host_.vf_enable(pf.bdf, pf.totalvfs) : rc;
        }
        return rc;
    }
    const std::vector<hostside::function_s> &functions(void) const { return host_.functions(); }

    // A function level reset of every function, as a driver does before it
    // takes a function over: the VFs first, since their PF's takes them
    // away. A result_e.
    int reset_all(void)
    {
        const std::vector<hostside::function_s> all = functions();
        int rc = hostside::OK;
        for (bool vfs : {true, false}) {
            for (const hostside::function_s &f : all) {
                rc = rc == hostside::OK && f.vf == vfs ? host_.flr(f.bdf) : rc;
            }
        }
        return rc;
    }

    // A random write of a random size to a random place in a random
    // function's BAR or configuration space; whether the card took it
    // does not matter.
    void write_somewhere(void)
    {
        const hostside::function_s &f = functions()[pick(functions().size())];
        if (f.bars.empty() || pick(CFG_WRITE_ONE_IN) == 0) {
            const uint8_t size = ACCESS_SIZES[pick(3)];
            const uint16_t offset = uint16_t(pick(CFG_SPACE_SIZE / size) * size);
            host_.cfg_write(f.bdf, offset, size, uint32_t(rng_()));
            cfg_writes_++;
            return;
        }
        if (f.bars[0].index == 0 && pick(COMMAND_ONE_IN) == 0) {
            post_random_command(f.bars[0].addr);
            return;
        }
        const hostside::bar_s &bar = f.bars[pick(f.bars.size())];
        const uint8_t size = ACCESS_SIZES[pick(std::size(ACCESS_SIZES))];
        const uint64_t offset = pick(bar.size / size) * size;
        bar_writes_ += host_.mem_write(bar.addr + offset, size, rng_()) == hostside::OK;
    }

    // A command of random bytes into the mailbox of the page at BAR 0,
    // posted without waiting for its completion.
    void post_random_command(uint64_t bar0)
    {
        vorta_dev_cmd cmd;
        auto *bytes = reinterpret_cast<uint8_t *>(&cmd);
        for (size_t i = 0; i < sizeof(cmd); i++) {
            bytes[i] = uint8_t(rng_());
        }
        cmd.lif_index = uint16_t(pick(COMMAND_LIFS));
        hostsim::devcmd_client(hostsim::bar_page{&host_, bar0}, hostsim::poll()).post(cmd);
        commands_++;
    }

    uint64_t bar_writes(void) const { return bar_writes_; }
    uint64_t commands(void) const { return commands_; }
    uint64_t cfg_writes(void) const { return cfg_writes_; }

private:
    uint64_t pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }

    std::mt19937_64 rng_;
    hostside::host host_;
    uint64_t bar_writes_ = 0;    // those the card took
    uint64_t cfg_writes_ = 0;
    uint64_t commands_ = 0;
};

// The agent's LIFs over gRPC: true when the call succeeds and lists them.
bool
grpc_answers (const e2e::agent_process &agent)
{
    qdx::LifClassicGetResponse lifs;
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + 30s);
    return qdx::LifClassicSvc::NewStub(agent.channel())->LifClassicGet(&ctx, {}, &lifs).ok() &&
           lifs.apistatus() == types::API_STATUS_OK &&
           size_t(lifs.response_size()) >= e2e::BUNDLED_LIFS;
}

class HostileHostE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!agent_test::own_network::usable()) {
            GTEST_SKIP() << "a network namespace of its own needs root";
        }
        setenv("ZOVIPC_RUN_DIR", ipc_dir_.path().c_str(), 1);
    }
    void TearDown() override
    {
        agent_.kill_if_running();
        e2e::remove_metrics_segment();
    }

    sdk::test::temp_dir ipc_dir_{"hostile-ipc"};
    e2e::agent_process agent_;
};

TEST_F(HostileHostE2E, RandomWritesToEveryBarAndConfigSpaceLeaveTheAgentServing)
{
    const uint64_t seed = run_seed();
    printf("hostile host seed 0x%" PRIx64 " (HOSTILE_HOST_SEED replays it)\n", seed);
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("HOSTILE_HOST_SEED=" + std::to_string(seed));

    agent_.start();
    ASSERT_TRUE(agent_.lifs_read_back()) << agent_.output();
    hostile_host host(seed);
    ASSERT_EQ(host.bring_up(), hostside::OK);
    ASSERT_FALSE(host.functions().empty());

    const auto end = std::chrono::steady_clock::now() + HOSTILE_TIME;
    unsigned rounds = 0;
    while (std::chrono::steady_clock::now() < end && agent_.running()) {
        for (unsigned i = 0; i < WRITES_PER_ROUND; i++) {
            host.write_somewhere();
        }
        rounds++;
        // A function the host reset may take a while to answer again.
        ASSERT_TRUE(sdk::test::eventually([&] { return host.bring_up() == hostside::OK; }, 60s))
            << "the host no longer enumerates the card after round " << rounds << "\n"
            << agent_.output();
    }
    printf("%u rounds: %" PRIu64 " BAR writes taken, %" PRIu64 " configuration writes, %" PRIu64
           " commands posted\n",
           rounds, host.bar_writes(), host.cfg_writes(), host.commands());

    ASSERT_TRUE(agent_.running()) << agent_.output();
    EXPECT_GT(host.bar_writes(), 0u);
    EXPECT_TRUE(grpc_answers(agent_)) << agent_.output();
    // The host wrote over what only the card writes (the pages' signatures
    // and firmware status among it); the resets put that back. Then a
    // driver's IDENTIFY, as the README's walk-through runs it, is answered
    // on the card's first page and through BAR 0 of the first PF.
    ASSERT_EQ(host.reset_all(), hostside::OK);
    for (const char *args : {"identify", "-b 0 identify"}) {
        e2e::run_result r;
        EXPECT_TRUE(sdk::test::eventually(
            [&] {
                r = e2e::hostsim(args);
                return r.status == 0;
            },
            60s))
            << args << "\n"
            << r.output;
        EXPECT_NE(r.output.find("identify status 0 "), std::string::npos) << args << "\n"
                                                                         << r.output;
    }
    std::chrono::milliseconds took;
    EXPECT_EQ(agent_.stop(&took), 0) << agent_.output();
}

}    // namespace
