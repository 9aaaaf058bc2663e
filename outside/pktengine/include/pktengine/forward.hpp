// Where the pipeline's tables send a frame: the source's lif_mapping, the
// VLAN's vlan_mapping, the registered MACs of the segment, its replication
// lists for broadcast and unknown traffic and the output_mapping of each
// destination. The tables are read from the chip through generic table
// access, as the agent programmed them; hash tables are kept in a snapshot
// that is rebuilt whenever the table's write counter moves, checked before
// every frame. Index tables and replication lists are read for each
// frame, as they are small reads.
//
// The decisions, as the agent programs the tables: the source's
// lif_mapping entry gives its lport, segment and VRF (a source without an
// entry, or whose entry is of the other kind, host or uplink, is unknown);
// a frame takes the segment and VRF of its VLAN's vlan_mapping entry under
// that segment (an untagged frame is of VLAN 0, the native VLAN), and stays
// in it without one. A registered MAC of the
// VRF goes to its lport, or to its replication list when it is a multicast
// entry; broadcast goes to the segment's broadcast list, an unknown
// multicast MAC to its unknown-multicast list; unknown unicast goes to the
// source's pinned lport when its entry skips the replication (none when
// that lport is 0), else to the unknown-unicast list. Each lport then
// leaves by its output_mapping entry. No copy goes back to its source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pktengine/frames.hpp"

namespace pktengine {

// Where a frame comes from: a host LIF (its id) or an uplink (its logical
// port).
struct source_s {
    bool from_host;
    uint32_t id;
};

// One copy of the frame to deliver.
struct destination_s {
    bool to_host;          // a host LIF's receive queues, else an uplink
    uint32_t lif;          // to_host: the LIF (dst_lif)
    uint32_t tm_port;      // else: the uplink's traffic-manager port (egress_port1)
    bool vlan_strip;       // remove the outer tag before delivery
};

// The LIF's RSS as the chip holds it: the parameters entry of table 137 and
// the 128-entry indirection table (queue of each bucket, enable bit).
struct rss_params_s {
    uint16_t types;
    uint8_t key[RSS_KEY_SIZE];    // wire order
    uint8_t queue[128];
    bool enabled[128];
};

// One thread at a time: the snapshots are the forwarder's own.
class forwarder {
public:
    // Needs the chip programming state and generic table access of the
    // pipeline brought up in this process (as a tool does); null when that
    // fails.
    static std::unique_ptr<forwarder> factory(void);
    virtual ~forwarder();

    // The copies of frame (as it arrived, tag included) the tables ask
    // for, one per destination; none when the source is unknown, the frame
    // is shorter than an Ethernet header or nothing matches.
    virtual std::vector<destination_s> forward(const source_s &src, const uint8_t *frame,
                                               size_t len) = 0;
    // The RSS of a LIF; false when the LIF has none programmed (its entry
    // of table 137 reads as zeros, never written).
    virtual bool rss(uint32_t lif, rss_params_s *params) = 0;
};

}    // namespace pktengine
