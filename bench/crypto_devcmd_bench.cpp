// A command's round trip through the crypto function's page, from the host
// setting the doorbell to the host seeing done, beside the same NOP through
// the Ethernet function's page served by the same device-manager loop, and
// the cross-core cache-line ping-pong of the same run (cacheline_pingpong.cpp)
// as the floor of any such handshake. Then key loads: SESS_CONTROL commands
// per second through the crypto LIF's admin queue, a ring's worth posted at
// once, beside the same commands one at a time through the page.
//
// The program works on its own card image (CARDSIM_IMAGE, by default
// crypto_devcmd_bench.img in TMPDIR or /tmp), which it clears.
#include <benchmark/benchmark.h>
#include <ev.h>
#include <stdlib.h>

#include <cstring>

#include "cpu_pin.hpp"
#include "eth_bench_card.hpp"
#include "hostsim/admin_queue.hpp"
#include "hostsim/devcmd_client.hpp"
#include "hostsim/local_page.hpp"
#include "lif_devapi_double.hpp"
#include "loop_thread.hpp"
#include "rareva/crypt_dev.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

namespace {

constexpr uint64_t HOST_RING = 0x100000, HOST_CQ = 0x110000;
constexpr uint8_t ADMIN_RING_SIZE = 4;
constexpr uint32_t ADMIN_BATCH = (1u << ADMIN_RING_SIZE) - 1;    // one slot stays free

template <typename Cmd>
vorta_dev_cmd
as_devcmd (const Cmd &cmd)
{
    vorta_dev_cmd raw{};
    memcpy(&raw, &cmd, sizeof(cmd));
    return raw;
}

vorta_dev_cmd
key_load (uint32_t index)
{
    vocry_sess_control_cmd c{};
    c.opcode = VOCRY_CMD_SESS_CONTROL;
    c.type = VOCRY_SESS_TYPE_AEAD_AES_GCM;
    c.oper = VOCRY_SESS_OPER_WRITE;
    c.flags = VOCRY_SESS_F_KEY_COMPLETE;
    c.key_len = 16;
    c.key_seg_len = 16;
    c.index = index;
    for (uint32_t i = 0; i < 16; i++) {
        c.key[i] = uint8_t(index + i);
    }
    return as_devcmd(c);
}

// The crypto LIF running with its admin queue set up, once for the
// process: the pipeline up (the engine's rings left out, as without the
// P4+ programs), LIF_INIT and the admin queue's Q_INIT through the page.
bool
crypt_lif_running (eth_bench_card &card)
{
    static const bool running = [&] {
        static devemu_test::lif_devapi_double api;
        setenv("IPC_MOCK_MODE", "1", 1);
        card.dm->SetHalClient(&api);
        DeviceManager::hal_signal(true);
        hostsim::devcmd_client host(hostsim::page_of(*card.crypt), hostsim::run_loop(card.loop));
        vorta_dev_cmd init{};
        init.opcode = VOCRY_CMD_LIF_INIT;
        vocry_q_init_cmd q{};
        q.opcode = VOCRY_CMD_Q_INIT;
        q.type = VOCRY_QTYPE_ADMINQ;
        q.ring_size = ADMIN_RING_SIZE;
        q.ring_base = HOST_RING;
        q.cq_ring_base = HOST_CQ;
        q.flags = VOCRY_QINIT_F_ENA;
        return host.run(init).comp.status == VORTA_RC_SUCCESS &&
               host.run(as_devcmd(q)).comp.status == VORTA_RC_SUCCESS;
    }();
    return running;
}

enum page_e { CRYPT_PAGE, ETH_PAGE };

void
BM_PageRoundTrip (benchmark::State &state)
{
    eth_bench_card &card = eth_crypt_bench_card_get();
    const std::vector<int> cpus = allowed_cpus();
    if (card.devices.empty() || cpus.size() < 2) {
        state.SkipWithError(card.devices.empty() ? "no card" : "needs two processors");
        return;
    }
    const hostsim::devcmd_page page = state.range(0) == CRYPT_PAGE
                                          ? hostsim::page_of(*card.crypt)
                                          : hostsim::page_of(*card.devices[0]);
    hostsim::devcmd_client host(page, hostsim::poll(std::chrono::seconds(1)));
    vorta_dev_cmd nop{};    // opcode 0 on both pages
    {
        loop_thread serving(card.loop, cpus[1]);
        pinned_here here(cpus[0]);
        for (auto _ : state) {
            const hostsim::devcmd_answer answer = host.run(nop);
            if (!answer.done || answer.comp.status != VORTA_RC_SUCCESS) {
                state.SkipWithError("the command was not answered");
                break;
            }
        }
    }
    state.SetLabel(state.range(0) == CRYPT_PAGE ? "crypto page" : "ethernet page");
}

enum path_e { ADMIN_QUEUE, PAGE };

void
BM_KeyLoads (benchmark::State &state)
{
    eth_bench_card &card = eth_crypt_bench_card_get();
    const std::vector<int> cpus = allowed_cpus();
    if (card.devices.empty() || cpus.size() < 2 || !crypt_lif_running(card)) {
        state.SkipWithError(cpus.size() < 2 ? "needs two processors" : "no running crypto LIF");
        return;
    }
    // The driver's side of the queue lives as long as the card's: its
    // indexes and colour go on from one run of the benchmark to the next.
    const uint32_t lif = card.crypt->Res().lif_base;
    static hostsim::admin_queue adminq(
        hostsim::host_function(uint16_t(lif), true),
        {HOST_RING, HOST_CQ, ADMIN_RING_SIZE,
         uint64_t(card.dm->pd_client->lm_->get_lif_qstate_addr(lif, 1, 0))},
        hostsim::poll(std::chrono::seconds(1)));
    hostsim::devcmd_client host(hostsim::page_of(*card.crypt),
                                hostsim::poll(std::chrono::seconds(1)));
    const bool by_queue = state.range(0) == ADMIN_QUEUE;
    const uint32_t batch = by_queue ? ADMIN_BATCH : 1;
    uint32_t index = 0;
    {
        loop_thread serving(card.loop, cpus[1]);
        pinned_here here(cpus[0]);
        for (auto _ : state) {
            bool answered = true;
            if (by_queue) {
                for (uint32_t i = 0; i < batch; i++) {
                    answered &= adminq.post(key_load(index++ % 64));
                }
                for (uint32_t i = 0; i < batch; i++) {
                    auto comp = adminq.wait_completion();
                    answered &= comp.has_value() && comp->status == VORTA_RC_SUCCESS;
                }
            } else {
                const hostsim::devcmd_answer answer = host.run(key_load(index++ % 64));
                answered = answer.done && answer.comp.status == VORTA_RC_SUCCESS;
            }
            if (!answered) {
                state.SkipWithError("a key load was not answered");
                break;
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.SetLabel(by_queue ? "admin queue" : "page");
}

}    // namespace

BENCHMARK(BM_PageRoundTrip)->Arg(CRYPT_PAGE)->Arg(ETH_PAGE)->UseRealTime();
BENCHMARK(BM_KeyLoads)->Arg(ADMIN_QUEUE)->Arg(PAGE)->UseRealTime();
BENCHMARK_MAIN();
