// The packet engine: moves frames between the host LIFs' transmit and
// receive rings (as the LIF queue-state map in the chip's registers
// describes their queue states), the pipeline's tables and the uplinks.
//
// The engine does its work on calls (a doorbell notice, a sweep, a frame
// from an uplink), one at a time; the loop that makes these calls from
// sockets and timers is engine_loop (engine_loop.hpp). What it does to
// frames and where the tables send them it is handed as parts, so that the
// program wires the real ones and tests their doubles.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "pktengine/engine_counters.hpp"
#include "pktengine/eth_programs.hpp"
#include "pktengine/forward.hpp"
#include "pktengine/frames.hpp"
#include "sdk/platform/utils/lif_mgr/lif_qstate_map.hpp"

namespace pktengine {

struct host_queue_s;

struct engine_parts_s {
    forwarder *fwd;
    bool (*tx_frames)(const tx_packet_s &pkt, std::vector<frame_t> *out);
    rx_view_s (*rx_view)(const uint8_t *frame, size_t len, uint16_t rss_types,
                         const uint8_t (&key)[RSS_KEY_SIZE]);
    bool (*vlan_strip)(frame_t *frame, uint16_t *tci);
    // Raises a card interrupt (devq::assert_intr); false when there is none.
    bool (*raise_intr)(uint32_t intr);
    // The Ethernet queues' program counters (eth_stage0_pcs_learn); false
    // while they are not known, and asked again at the next scan.
    bool (*eth_pcs)(eth_stage0_pcs_s *out);
};

struct engine_config_s {
    uint64_t lif_stats_base;          // card address of the "lif_stats" region, 0: none
    engine_counters_s *counters;      // the engine's own counters (engine_counters_section)
};

// Sends a frame out of an uplink; false when it could not be sent.
using uplink_send_fn = std::function<bool(const frame_t &frame)>;

class engine {
public:
    engine(const engine_parts_s &parts, const engine_config_s &config);

    // Reads the LIF queue-state map again: the LIFs served from now on.
    void scan_lifs(void);
    // Serves one transmit queue (a doorbell notice for it).
    void tx_notice(uint16_t lif, uint32_t qid);
    // Serves every enabled transmit queue of every LIF in the map (after a
    // scan of the map).
    void sweep(void);
    // A frame that arrived on the uplink of the front-panel port.
    void from_uplink(uint32_t port, const frame_t &frame);

    // The uplink of a front-panel port, which the tables name by its
    // traffic-manager port and which frames arrive from as its logical
    // port.
    void attach_uplink(uint32_t port, uint32_t logical_port, uint32_t tm_port,
                       uplink_send_fn send);
    void detach_uplink(uint32_t port);

private:
    // A LIF of the map: its receive and transmit queue states.
    struct lif_s {
        uint32_t id;
        sdk::asic::lif_qinfo_s rx, tx;
    };
    struct uplink_s {
        uint32_t port, logical_port, tm_port;
        uplink_send_fn send;
    };

    void serve_tx(const lif_s &lif, uint32_t qid);
    void forward_from_host(uint32_t lif, const std::vector<frame_t> &frames);
    void deliver(const destination_s &dst, const frame_t &frame);
    void deliver_to_host(uint32_t lif, bool vlan_strip, const frame_t &frame);
    const lif_s *find_lif(uint32_t lif) const;
    // Whether the engine moves frames for the queue: a host queue in an
    // Ethernet state, which the LIF's Q_INIT wrote; anything else is another
    // device's (or the card's own) and is never read further nor written.
    bool ethernet_host_queue(const host_queue_s &q, bool rx) const;
    void lif_count(uint32_t lif, uint32_t offset, uint64_t n);
    void count_drop(drop_reason_e reason);
    // Counts a completion batch and raises the queue's interrupt if it has one.
    void raise(const host_queue_s &q, bool rx);

    engine_parts_s parts_;
    engine_config_s config_;
    std::recursive_mutex mutex_;
    std::vector<lif_s> lifs_;
    eth_stage0_pcs_s pcs_{};
    bool pcs_known_ = false;
    std::vector<uplink_s> uplinks_;
};

}    // namespace pktengine
