// A simulated card with a device manager and a number of host Ethernet
// devices of one LIF each, built from a host profile, their firmware marked
// running: what the device-command benchmarks post to. Everything lives for
// the rest of the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DeviceManager;
class Eth;
struct ev_loop;

struct eth_bench_card {
    DeviceManager *dm;
    struct ev_loop *loop;
    std::vector<Eth *> devices;
};

constexpr uint32_t ETH_BENCH_DEVICES = 64;

// The card with ETH_BENCH_DEVICES devices "eth0", "eth1", ..., made on
// first use; an empty device list (and the reason on stderr) when it cannot
// be made.
eth_bench_card &eth_bench_card_get(void);
