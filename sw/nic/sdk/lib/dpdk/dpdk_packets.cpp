// The packet paths: bursts on the port's queues and DPDK's inline buffer
// operations. Nothing here allocates but the pool.
#include "global_config.hpp"
#include "sdk/lib/dpdk/dpdk.hpp"

namespace sdk::lib::dpdk {

namespace {

// A burst shorter than this means the queue is drained for now.
constexpr uint16_t RX_BURST_FULL = 32;
// Bounds the retries on a full queue, which follow one another without a pause.
constexpr int TX_ATTEMPTS = 16;

}    // namespace

dpdk_mbuf_ **
dpdk_device::receive_packets (uint16_t queue, uint16_t count, uint16_t *received)
{
    *received = 0;
    if (queue >= n_rxq_) {
        return nullptr;
    }
    // Each queue has its own slice of the block, so threads on different queues do not overwrite
    // each other's results.
    dpdk_mbuf_ **bufs = rx_bufs_ + static_cast<size_t>(queue) * RX_BURST_MAX;
    uint16_t limit = count < RX_BURST_MAX ? count : RX_BURST_MAX;
    uint16_t got = 0;
    while (got < limit) {
        // With 100 packets waiting and a driver that gives 32 at a time, the bursts are 32, 32, 32
        // and 4, and the short one ends the loop.
        uint16_t n = rte_eth_rx_burst(port_, queue, bufs + got, limit - got);
        got += n;
        if (n < RX_BURST_FULL) {
            break;
        }
    }
    *received = got;
    return got ? bufs : nullptr;
}

uint16_t
dpdk_device::transmit_packets (uint16_t queue, dpdk_mbuf_ **mbufs, uint16_t count)
{
    if (queue >= n_txq_) {
        return count;
    }
    uint16_t sent = 0;
    for (int i = 0; i < TX_ATTEMPTS && sent < count; i++) {
        // Each try resumes after the buffers already taken: if 6 of 10 went, the next starts at
        // mbufs + 6 with 4 left.
        sent += rte_eth_tx_burst(port_, queue, mbufs + sent, count - sent);
    }
    return count - sent;
}

void
dpdk_device::drop_packets (dpdk_mbuf_ **mbufs, uint16_t count)
{
    for (uint16_t i = 0; i < count; i++) {
        if (mbufs[i]) {
            rte_pktmbuf_free(mbufs[i]);
        }
    }
}

dpdk_mbuf_ *
dpdk_device::alloc_mbuf (void)
{
    return rte_pktmbuf_alloc(g_dpdk_config.pool);
}

sdk_ret_t
dpdk_device::alloc_mbuf_bulk (dpdk_mbuf_ **mbufs, uint16_t count)
{
    return rte_pktmbuf_alloc_bulk(g_dpdk_config.pool, mbufs, count) == 0 ? SDK_RET_OK
                                                                         : SDK_RET_OOM;
}

uint32_t
dpdk_device::avail_mbuf_count (void)
{
    // Before dpdk_init has made the pool the count is 0.
    return g_dpdk_config.pool ? rte_mempool_avail_count(g_dpdk_config.pool) : 0;
}

char *
dpdk_device::get_data_ptr (dpdk_mbuf_ *mbuf)
{
    return rte_pktmbuf_mtod(mbuf, char *);
}

uint32_t
dpdk_device::get_data_len (dpdk_mbuf_ *mbuf)
{
    // This is the total over a chain of segments, while get_data_ptr reaches the first segment
    // only.
    return rte_pktmbuf_pkt_len(mbuf);
}

char *
dpdk_device::add_header (dpdk_mbuf_ *mbuf, uint16_t len)
{
    // The header takes its room from the headroom in front of the data, so the packet itself does
    // not move.
    return rte_pktmbuf_prepend(mbuf, len);
}

char *
dpdk_device::remove_header (dpdk_mbuf_ *mbuf, uint16_t len)
{
    return rte_pktmbuf_adj(mbuf, len);
}

char *
dpdk_device::append_data (dpdk_mbuf_ *mbuf, uint16_t len)
{
    return rte_pktmbuf_append(mbuf, len);
}

}    // namespace sdk::lib::dpdk
