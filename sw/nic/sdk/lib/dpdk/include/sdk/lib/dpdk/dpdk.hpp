// Raw packets through DPDK Ethernet ports: dpdk_init starts the EAL once
// per process with its log file, arguments and virtual devices, makes the
// packet-buffer pool and learns the ports' names; one dpdk_device per port
// then configures and starts it and moves bursts of packets.
//
// Buffers are DPDK's own, handed out and taken unchanged. No locks: a
// receive queue and a transmit queue each belong to one thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <rte_ethdev.h>
#include <rte_mbuf.h>

#include "sdk/sdk_ret.hpp"

namespace sdk::lib::dpdk {

using dpdk_mbuf_ = struct rte_mbuf;

struct sdk_dpdk_params_s {
    std::string log_file_path;    // receives DPDK's log; must not be empty
    std::string pool_name;        // must not be empty
    uint32_t pool_size;           // packet buffers in the pool
    uint16_t mbuf_data_size;      // without the 128-byte headroom
    std::vector<std::string> vdevs;
    std::string eal_args;         // words separated by single blanks
};

// A port's settings; a count of 0 keeps the default.
struct dpdk_init_params_s {
    std::string dev_name;         // as DPDK names the port
    uint32_t rx_queues;
    uint32_t tx_queues;
    uint32_t rx_descs;
    uint32_t tx_descs;
    uint16_t mtu;
};

struct dpdk_global_config_s {
    std::map<std::string, uint16_t> name_to_port;
    struct rte_mempool *pool = nullptr;
    struct rte_eth_rxconf rxq_conf = {};
    struct rte_eth_txconf txq_conf = {};
};

// The port configuration every port starts from, set by dpdk_init.
extern struct rte_eth_conf ethdev_conf;

sdk_ret_t dpdk_init(sdk_dpdk_params_s *params);

class dpdk_device {
public:
    static constexpr uint16_t RX_BURST_MAX = 256;

    // Null when the port cannot be configured and started.
    static dpdk_device *factory(dpdk_init_params_s *params);
    // Stops, closes and removes the port, then frees the device; when the
    // port's DPDK device cannot be removed the object is kept (SDK_RET_ERR).
    static sdk_ret_t destroy(dpdk_device *dev);

    // Up to min(count, 256) buffers into the queue's own array, which the
    // next call on that queue reuses: null when none came, or for a queue
    // the device does not have.
    dpdk_mbuf_ **receive_packets(uint16_t queue, uint16_t count, uint16_t *received);
    // The number left unsent, which stay with the caller (all of them for
    // a queue the device does not have).
    uint16_t transmit_packets(uint16_t queue, dpdk_mbuf_ **mbufs, uint16_t count);
    void drop_packets(dpdk_mbuf_ **mbufs, uint16_t count);

    dpdk_mbuf_ *alloc_mbuf(void);
    // SDK_RET_OOM, and nothing taken, when the pool cannot give them all.
    sdk_ret_t alloc_mbuf_bulk(dpdk_mbuf_ **mbufs, uint16_t count);
    static uint32_t avail_mbuf_count(void);

    static char *get_data_ptr(dpdk_mbuf_ *mbuf);
    static uint32_t get_data_len(dpdk_mbuf_ *mbuf);
    // Null, the buffer unchanged, when the room is short.
    static char *add_header(dpdk_mbuf_ *mbuf, uint16_t len);
    static char *remove_header(dpdk_mbuf_ *mbuf, uint16_t len);
    static char *append_data(dpdk_mbuf_ *mbuf, uint16_t len);

    uint16_t port_id(void) const { return port_; }
    uint16_t rx_queues(void) const { return n_rxq_; }
    uint16_t tx_queues(void) const { return n_txq_; }

private:
    dpdk_device() = default;
    ~dpdk_device();
    sdk_ret_t init_(dpdk_init_params_s *params);

    uint16_t port_ = 0;
    uint16_t n_rxq_ = 1;
    uint16_t n_txq_ = 1;
    uint16_t n_txd_ = 1024;
    uint16_t n_rxd_ = 1024;
    // RX_BURST_MAX buffers per receive queue, one block.
    dpdk_mbuf_ **rx_bufs_ = nullptr;
};

}    // namespace sdk::lib::dpdk
