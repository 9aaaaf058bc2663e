// The pass-through programs of the chip as tests need them to have run: the
// packet stages reporting their queues stopped, at once or at a chosen poll
// of a quiesce's wait (or never), and a stage stopping a queue on an error.
// They write the queue states' status bytes as the programs would.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sdk/lib/pal/pal.hpp"

namespace chipprog {

class kyv_chip_actor {
public:
    // The status bytes of the queue states: bit 0 stopped, bits 2-7 the
    // error the queue stopped on.
    static constexpr uint32_t TX_PKT_STATUS = 14;
    static constexpr uint32_t RX_PKT_STATUS = 13;
    static constexpr uint32_t PREF_STATUS = 23;
    static constexpr uint8_t STOPPED = 0x01;

    // The packet-stage queue states of the LIF's Tx and Rx queues.
    kyv_chip_actor(std::vector<uint64_t> tx_pkt, std::vector<uint64_t> rx_pkt)
        : tx_pkt_(std::move(tx_pkt)), rx_pkt_(std::move(rx_pkt))
    {
    }

    // Every queue reports its stop now.
    void report_stops(void) const
    {
        for (uint64_t q : tx_pkt_) {
            write8(q + TX_PKT_STATUS, STOPPED);
        }
        for (uint64_t q : rx_pkt_) {
            write8(q + RX_PKT_STATUS, STOPPED);
        }
    }
    // The stops are reported for the given poll of the next wait (1: before
    // the first, 0: never); gap() is that wait's pause between two polls.
    void stop_at_poll(uint32_t poll)
    {
        stop_at_ = poll;
        gaps_ = 0;
        if (poll == 1) {
            report_stops();
        }
    }
    void gap(void)
    {
        if (++gaps_ + 1 == stop_at_) {
            report_stops();
        }
    }
    uint32_t gaps(void) const { return gaps_; }

    // A stage stops a queue on an error: its status byte at status_addr.
    static void stop_on_error(uint64_t status_addr, uint8_t code)
    {
        write8(status_addr, uint8_t(code << 2 | STOPPED));
    }

private:
    static void write8(uint64_t addr, uint8_t v) { sdk::lib::pal_mem_wr(addr, &v, 1, 0); }

    std::vector<uint64_t> tx_pkt_, rx_pkt_;
    uint32_t stop_at_ = 0, gaps_ = 0;
};

}    // namespace chipprog
