// A simulated card with a device manager and a number of host Ethernet
// devices of one LIF each, built from a host profile, their firmware marked
// running, and on the crypto card a crypto device from the platform
// profile: what the device-command benchmarks post to. Everything lives for
// the rest of the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CryptDev;
class DeviceManager;
class Eth;
struct ev_loop;

struct eth_bench_card {
    DeviceManager *dm;
    struct ev_loop *loop;
    std::vector<Eth *> devices;
    CryptDev *crypt;    // only on the crypto card
};

constexpr uint32_t ETH_BENCH_DEVICES = 256;

// The card with ETH_BENCH_DEVICES devices "eth0", "eth1", ..., made on
// first use; an empty device list (and the reason on stderr) when it cannot
// be made.
eth_bench_card &eth_bench_card_get(void);
// A card of one Ethernet device "eth0" and the crypto device "crypto0" on
// the same loop, made on first use in the same way.
eth_bench_card &eth_crypt_bench_card_get(void);
