// One DPDK port: its configuration, start, stop and removal.
#include <rte_dev.h>

#include <new>

#include "global_config.hpp"
#include "sdk/lib/dpdk/dpdk.hpp"
#include "sdk/trace.hpp"

namespace sdk::lib::dpdk {

namespace {

// The shared configuration, less what the port cannot do: a virtual port
// without checksum offloads or RSS refuses to be configured with them.
struct port_conf_s {
    struct rte_eth_conf eth;
    struct rte_eth_txconf txq;
};

// Trims copies of the shared settings, so one port's limits do not carry over to the next. Without
// info, when the capability read failed, the settings go out whole and the driver decides.
port_conf_s
port_conf (uint16_t port, const struct rte_eth_dev_info *info)
{
    port_conf_s c = {ethdev_conf, g_dpdk_config.txq_conf};
    if (info == nullptr) {
        return c;
    }
    uint64_t rx = c.eth.rxmode.offloads, tx = c.eth.txmode.offloads;
    uint64_t rss = c.eth.rx_adv_conf.rss_conf.rss_hf;
    c.eth.rxmode.offloads &= info->rx_offload_capa;
    c.eth.txmode.offloads &= info->tx_offload_capa;
    // init_ hands these to the transmit queue setup apart from the port's own, so they need the
    // same mask.
    c.txq.offloads &= info->tx_offload_capa;
    c.eth.rx_adv_conf.rss_conf.rss_hf &= info->flow_type_rss_offloads;
    // With no hash type left there is nothing to spread packets by, so the RSS receive mode has to
    // go as well.
    if (c.eth.rx_adv_conf.rss_conf.rss_hf == 0) {
        c.eth.rxmode.mq_mode = RTE_ETH_MQ_RX_NONE;
    }
    // For example, rx 0xe asked of a port that can do 0x2 keeps 0x2 and logs 0xc as left off.
    if (rx != c.eth.rxmode.offloads || tx != c.eth.txmode.offloads ||
        rss != c.eth.rx_adv_conf.rss_conf.rss_hf) {
        SDK_TRACE_INFO("dpdk port %u lacks offloads: rx 0x%lx tx 0x%lx rss 0x%lx left off", port,
                       rx & ~c.eth.rxmode.offloads, tx & ~c.eth.txmode.offloads,
                       rss & ~c.eth.rx_adv_conf.rss_conf.rss_hf);
    }
    return c;
}

}    // namespace

dpdk_device::~dpdk_device()
{
    // The block holds pointers; deleting it does not return packet buffers to the pool.
    delete[] rx_bufs_;
}

dpdk_device *
dpdk_device::factory (dpdk_init_params_s *params)
{
    auto *dev = new (std::nothrow) dpdk_device();
    if (dev == nullptr) {
        SDK_TRACE_INFO("Factory ret[%d]", SDK_RET_OOM);
        return nullptr;
    }
    sdk_ret_t ret = dev->init_(params);
    SDK_TRACE_INFO("Factory ret[%d]", ret);
    // init_ allocates rx_bufs_ as its last step, so after a failure it is still null and the
    // destructor's delete[] does nothing.
    if (ret != SDK_RET_OK) {
        delete dev;
        return nullptr;
    }
    return dev;
}

sdk_ret_t
dpdk_device::init_ (dpdk_init_params_s *params)
{
    if (params == nullptr || params->dev_name.empty()) {
        return SDK_RET_INVALID_ARG;
    }
    auto it = g_dpdk_config.name_to_port.find(params->dev_name);
    if (it == g_dpdk_config.name_to_port.end()) {
        return SDK_RET_INVALID_ARG;
    }
    if (params->tx_queues) {
        n_txq_ = params->tx_queues;
    }
    if (params->rx_queues) {
        n_rxq_ = params->rx_queues;
    }
    if (params->tx_descs) {
        n_txd_ = params->tx_descs;
    }
    if (params->rx_descs) {
        n_rxd_ = params->rx_descs;
    }
    port_ = it->second;

    struct rte_eth_dev_info info;
    // A failed read does not stop the start: the port then gets the unmasked settings and an
    // uncapped MTU.
    bool have_info = rte_eth_dev_info_get(port_, &info) == 0;
    if (!have_info) {
        SDK_TRACE_ERR("Failed to read dpdk device info for port %u", port_);
    }
    port_conf_s conf = port_conf(port_, have_info ? &info : nullptr);
    // This fixes the number of queues, so it comes before their setup, and the start comes after
    // both.
    if (rte_eth_dev_configure(port_, n_rxq_, n_txq_, &conf.eth) != 0) {
        SDK_TRACE_ERR("Failed to configure dpdk port %u", port_);
        return SDK_RET_ERR;
    }

    uint16_t mtu = params->mtu;
    // A request for 9000 on a port whose max_mtu is 1500 becomes 1500. A refused MTU is logged and
    // the start goes on.
    if (have_info && mtu > info.max_mtu) {
        mtu = info.max_mtu;
    }
    if (rte_eth_dev_set_mtu(port_, mtu) == 0) {
        SDK_TRACE_INFO("MTU for dpdk port %u set to %u", port_, mtu);
    } else {
        SDK_TRACE_ERR("Failed to set MTU %u for dpdk port %u, using default MTU", mtu, port_);
    }

    for (uint16_t q = 0; q < n_rxq_; q++) {
        if (rte_eth_rx_queue_setup(port_, q, n_rxd_, 0, &g_dpdk_config.rxq_conf,
                                   g_dpdk_config.pool) != 0) {
            SDK_TRACE_ERR("Failed to set up receive queue %u of dpdk port %u", q, port_);
            return SDK_RET_ERR;
        }
    }
    for (uint16_t q = 0; q < n_txq_; q++) {
        // The masked copy goes in here, not g_dpdk_config.txq_conf, which may name offloads this
        // port lacks.
        if (rte_eth_tx_queue_setup(port_, q, n_txd_, 0, &conf.txq) != 0) {
            SDK_TRACE_ERR("Failed to set up transmit queue %u of dpdk port %u", q, port_);
            return SDK_RET_ERR;
        }
    }
    if (rte_eth_dev_start(port_) != 0) {
        SDK_TRACE_ERR("Failed to start dpdk port %u", port_);
        return SDK_RET_ERR;
    }
    // Two receive queues make 512 slots, and queue 1's begin at slot 256; receive_packets relies
    // on this layout.
    rx_bufs_ = new (std::nothrow) dpdk_mbuf_ *[static_cast<size_t>(n_rxq_) * RX_BURST_MAX]();
    return rx_bufs_ ? SDK_RET_OK : SDK_RET_OOM;
}

sdk_ret_t
dpdk_device::destroy (dpdk_device *dev)
{
    if (dev == nullptr) {
        return SDK_RET_OK;
    }
    uint16_t port = dev->port_;
    SDK_TRACE_INFO("Destroying dpdk dev, port %u", port);
    // With the port already gone there is nothing to stop or remove, and freeing the object is
    // enough.
    if (!rte_eth_dev_is_valid_port(port)) {
        delete dev;
        return SDK_RET_OK;
    }
    // The port's DPDK device, which closing the port may release.
    struct rte_eth_dev_info info;
    struct rte_device *rte_dev = rte_eth_dev_info_get(port, &info) == 0 ? info.device : nullptr;
    // DPDK closes a port only once it is stopped, and the device under it is removed after that.
    rte_eth_dev_stop(port);
    rte_eth_dev_close(port);
    SDK_TRACE_INFO("Removing RTE device, port %u", port);
    if (rte_dev == nullptr) {
        SDK_TRACE_ERR("RTE Device for port %u not exist", port);
        return SDK_RET_ERR;
    }
    if (rte_dev_remove(rte_dev) != 0) {
        SDK_TRACE_ERR("RTE Device removal port %u failed", port);
        return SDK_RET_ERR;
    }
    delete dev;
    return SDK_RET_OK;
}

}    // namespace sdk::lib::dpdk
