// The EAL's start, the packet-buffer pool and the ports' names.
#include <rte_bus.h>
#include <rte_dev.h>
#include <rte_eal.h>
#include <rte_log.h>

#include <cstdio>
#include <new>

#include "eal_args.hpp"
#include "global_config.hpp"
#include "sdk/lib/dpdk/dpdk.hpp"
#include "sdk/trace.hpp"

namespace sdk::lib::dpdk {

// dpdk_init fills this before the first device is made; the devices then read it without a lock.
dpdk_global_config_s g_dpdk_config;
struct rte_eth_conf ethdev_conf;

namespace {

// Ports numbered 32 and above are not learned, so the factory cannot find them by name.
constexpr uint16_t MAX_PORTS = 32;
// Buffers an lcore may keep to itself. DPDK wants a pool of at least 1.5 times its cache, so
// pool_size must be 375 or more.
constexpr unsigned POOL_CACHE = 250;
constexpr uint64_t CKSUM_OFFLOADS_RX =
    RTE_ETH_RX_OFFLOAD_IPV4_CKSUM | RTE_ETH_RX_OFFLOAD_UDP_CKSUM | RTE_ETH_RX_OFFLOAD_TCP_CKSUM;
constexpr uint64_t CKSUM_OFFLOADS_TX =
    RTE_ETH_TX_OFFLOAD_IPV4_CKSUM | RTE_ETH_TX_OFFLOAD_UDP_CKSUM | RTE_ETH_TX_OFFLOAD_TCP_CKSUM;
constexpr uint64_t RSS_HASHES = RTE_ETH_RSS_IPV4 | RTE_ETH_RSS_NONFRAG_IPV4_TCP |
                                RTE_ETH_RSS_NONFRAG_IPV4_UDP | RTE_ETH_RSS_IPV6 |
                                RTE_ETH_RSS_NONFRAG_IPV6_TCP | RTE_ETH_RSS_NONFRAG_IPV6_UDP;
// The IPv4 types are bits 2, 4 and 5 (0x34), the IPv6 ones bits 8, 10 and 11 (0xd00); the build
// stops if DPDK numbers them otherwise.
static_assert(RSS_HASHES == 0xd34);

void
learn_ports (void)
{
    for (uint16_t port = 0; port < MAX_PORTS; port++) {
        // The search gives the first unowned port at or after this one, so equality means this
        // very port. With ports 0 and 3, the search from 1 gives 3 and 1 is skipped. A port
        // claimed by an owner is skipped too.
        if (rte_eth_find_next_owned_by(port, RTE_ETH_DEV_NO_OWNER) != port ||
            !rte_eth_dev_is_valid_port(port)) {
            continue;
        }
        struct rte_eth_dev_info info;
        if (rte_eth_dev_info_get(port, &info) == 0 && info.device) {
            // The name is the device's, so of two ports on one device the later one keeps the
            // entry.
            g_dpdk_config.name_to_port[rte_dev_name(info.device)] = port;
            SDK_TRACE_DEBUG("dpdk port %u: %s", port, rte_dev_name(info.device));
        }
    }
}

void
set_port_config (void)
{
    ethdev_conf = {};
    ethdev_conf.link_speeds = RTE_ETH_LINK_SPEED_AUTONEG;
    ethdev_conf.rxmode.mq_mode = RTE_ETH_MQ_RX_RSS;
    ethdev_conf.rxmode.offloads = CKSUM_OFFLOADS_RX;
    ethdev_conf.txmode.mq_mode = RTE_ETH_MQ_TX_NONE;
    ethdev_conf.txmode.offloads = CKSUM_OFFLOADS_TX;
    ethdev_conf.txmode.hw_vlan_reject_tagged = 0;
    ethdev_conf.txmode.hw_vlan_insert_pvid = 0;
    // Without a key of ours the driver hashes with its default one.
    ethdev_conf.rx_adv_conf.rss_conf.rss_key = nullptr;
    ethdev_conf.rx_adv_conf.rss_conf.rss_key_len = 0;
    ethdev_conf.rx_adv_conf.rss_conf.rss_hf = RSS_HASHES;
    ethdev_conf.intr_conf.lsc = 0;

    auto &rx = g_dpdk_config.rxq_conf;
    rx = {};
    rx.rx_thresh = {.pthresh = 8, .hthresh = 8, .wthresh = 4};
    rx.rx_free_thresh = 0;
    auto &tx = g_dpdk_config.txq_conf;
    tx = {};
    tx.tx_thresh = {.pthresh = 32, .hthresh = 0, .wthresh = 0};
    tx.tx_rs_thresh = 32;
    tx.tx_free_thresh = 32;
    // The same set as the port's txmode; port_conf later masks both by one capability word.
    tx.offloads = CKSUM_OFFLOADS_TX;
}

}    // namespace

sdk_ret_t
dpdk_init (sdk_dpdk_params_s *params)
{
    if (params == nullptr || params->log_file_path.empty() || params->pool_name.empty()) {
        return SDK_RET_INVALID_ARG;
    }
    // The EAL runs once per process; a second start would also take its
    // log away from the file the first one gave it.
    static bool started = false;
    if (started) {
        SDK_TRACE_ERR("DPDK is already initialized");
        return SDK_RET_ERR;
    }
    // The EAL may keep pointers into its arguments: they live on.
    static std::vector<std::string> args;
    args = eal_argument_list(params->eal_args, params->vdevs);
    auto *argv = new (std::nothrow) char *[args.size() + 1];
    if (argv == nullptr) {
        return SDK_RET_OOM;
    }
    for (size_t i = 0; i < args.size(); i++) {
        // argv points into the strings of args, so args must not change from here on.
        argv[i] = args[i].data();
    }
    argv[args.size()] = nullptr;

    FILE *log = fopen(params->log_file_path.c_str(), "w");
    if (log == nullptr) {
        SDK_TRACE_ERR("Failed to open DPDK log file %s for writing",
                      params->log_file_path.c_str());
        delete[] argv;
        return SDK_RET_ERR;
    }
    const char *failure = nullptr;
    // The stream and level are set before the EAL starts so that its startup messages reach the
    // file. The first failure skips the steps after it.
    if (rte_openlog_stream(log) != 0) {
        failure = "Failed to register log stream with DPDK";
    } else if (rte_log_set_level(RTE_LOGTYPE_EAL, RTE_LOG_DEBUG) != 0) {
        failure = "Failed to set DPDK EAL log level";
    } else if (rte_eal_init(static_cast<int>(args.size()), argv) < 0) {
        failure = "Failed to initialize DPDK";
    }
    delete[] argv;
    if (failure == nullptr) {
        // The headroom is added to the caller's size: 2048 bytes of data make buffers of 2176.
        g_dpdk_config.pool =
            rte_pktmbuf_pool_create(params->pool_name.c_str(), params->pool_size, POOL_CACHE, 0,
                                    params->mbuf_data_size + RTE_PKTMBUF_HEADROOM, 0);
        if (g_dpdk_config.pool == nullptr) {
            failure = "Failed to create the packet buffer pool";
        }
    }
    if (failure) {
        SDK_TRACE_ERR("%s", failure);
        // DPDK must let go of the stream before the file is closed, or its next message would go
        // to a closed FILE. On success the file stays open for DPDK.
        rte_openlog_stream(nullptr);
        fclose(log);
        return SDK_RET_ERR;
    }
    // Set only on success, so a call refused for its arguments or its log file does not bar a
    // later one.
    started = true;
    // The virtual devices become ports during rte_eal_init, so their names can be learned only
    // now.
    learn_ports();
    set_port_config();
    return SDK_RET_OK;
}

}    // namespace sdk::lib::dpdk
