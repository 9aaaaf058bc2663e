// The engine's LIFs (from the queue-state map), its uplinks and the
// forwarding of frames between them.
#include "pktengine/engine.hpp"

#include <vector>

#include "devq/devq.hpp"
#include "host_queue.hpp"
#include "lif_counters.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace pktengine {

using sdk::asic::LIF_QSTATE_MAP_LIFS;
using sdk::asic::LIF_QSTATE_MAP_WORDS;

namespace {

constexpr uint32_t QTYPE_RX = 0;
constexpr uint32_t QTYPE_TX = 1;

}    // namespace

engine::engine(const engine_parts_s &parts, const engine_config_s &config)
    : parts_(parts), config_(config)
{
}

void
engine::scan_lifs (void)
{
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> words(size_t(LIF_QSTATE_MAP_LIFS) * LIF_QSTATE_MAP_WORDS);
    // Cleared before the read, so a failed read leaves no LIFs instead of those of an earlier
    // scan.
    lifs_.clear();
    if (sdk::lib::pal_reg_rd32w(sdk::asic::LIF_QSTATE_MAP_BASE, words.data(),
                                uint32_t(words.size())) != sdk::lib::PAL_RET_OK) {
        return;
    }
    for (uint32_t lif = 0; lif < LIF_QSTATE_MAP_LIFS; lif++) {
        uint32_t w[LIF_QSTATE_MAP_WORDS];
        for (uint32_t i = 0; i < LIF_QSTATE_MAP_WORDS; i++) {
            w[i] = words[size_t(lif) * LIF_QSTATE_MAP_WORDS + i];
        }
        const sdk::asic::lif_qstate_map_s m = sdk::asic::lif_qstate_map_decode(w);
        // Queues of one direction are enough; a valid entry with neither RX nor TX queues is left
        // out.
        if (m.valid && (m.type[QTYPE_RX].size != 0 || m.type[QTYPE_TX].size != 0)) {
            lifs_.push_back({lif, m.type[QTYPE_RX], m.type[QTYPE_TX]});
        }
    }
    // The agent publishes its programs before it makes any LIF: asked once
    // there are LIFs, not while the card is still coming up.
    if (!pcs_known_ && !lifs_.empty()) {
        // A failed query leaves pcs_known_ false, so the next scan that finds LIFs asks again.
        // Until it succeeds, ethernet_host_queue turns down every queue.
        pcs_known_ = parts_.eth_pcs(&pcs_);
    }
}

// The result points into lifs_, which scan_lifs clears and refills, so it must not be kept across
// a scan.
const engine::lif_s *
engine::find_lif (uint32_t lif) const
{
    for (const lif_s &l : lifs_) {
        if (l.id == lif) {
            return &l;
        }
    }
    return nullptr;
}

bool
engine::ethernet_host_queue (const host_queue_s &q, bool rx) const
{
    return pcs_known_ && q.host_dev() && eth_stage0_pc_is(rx ? pcs_.rx : pcs_.tx, q.bytes[QS_PC]);
}

void
engine::lif_count (uint32_t lif, uint32_t offset, uint64_t n)
{
    // A base of 0 means that there are no LIF statistics to write.
    if (config_.lif_stats_base == 0) {
        return;
    }
    // Each LIF has its own block: offset 8 of LIF 3 lies at the base plus 3 * LIF_STATS_BLOCK_SIZE
    // + 8. The LIF id is widened first so that the product is computed in 64 bits.
    const uint64_t addr = config_.lif_stats_base + uint64_t(lif) * LIF_STATS_BLOCK_SIZE + offset;
    if (auto *counter = reinterpret_cast<uint64_t *>(devq::card_bytes(addr, sizeof(uint64_t)))) {
        counter_add(counter, n);
    }
}

void
engine::count_drop (drop_reason_e reason)
{
    if (config_.counters) {
        counter_add(&config_.counters->drops[reason], 1);
    }
}

void
engine::raise (const host_queue_s &q, bool rx)
{
    if (config_.counters) {
        // A completion is counted even if the queue wants no interrupt.
        counter_add(rx ? &config_.counters->rx_completions : &config_.counters->tx_completions, 1);
    }
    if (!q.wants_intr()) {
        return;
    }
    // raise_intr stands first in the condition on purpose: with the operands swapped, an engine
    // without counters would raise no interrupts.
    if (parts_.raise_intr(uint32_t(q.u64(QS_INTR))) && config_.counters) {
        counter_add(&config_.counters->interrupts, 1);
    }
}

void
engine::attach_uplink (uint32_t port, uint32_t logical_port, uint32_t tm_port,
                       uplink_send_fn send)
{
    std::lock_guard lock(mutex_);
    // Drops an earlier entry of the same port, so a port has at most one. detach_uplink locks
    // mutex_ again on this thread, so the mutex has to be a recursive one.
    detach_uplink(port);
    // The three numbers serve different lookups: port for attaching and the port counters,
    // logical_port as the source given to the forwarding tables, tm_port to match a destination.
    uplinks_.push_back({port, logical_port, tm_port, std::move(send)});
}

void
engine::detach_uplink (uint32_t port)
{
    std::lock_guard lock(mutex_);
    std::erase_if(uplinks_, [port](const uplink_s &u) { return u.port == port; });
}

namespace {

void
port_count (engine_counters_s *c, uint32_t port, bool rx, size_t bytes)
{
    // Ports count from 1 and the arrays from 0. Port 0 has to be refused here, since port - 1
    // would wrap round to a huge index.
    if (c == nullptr || port < 1 || port > ENGINE_PORTS) {
        return;
    }
    counter_add(rx ? &c->port_rx_packets[port - 1] : &c->port_tx_packets[port - 1], 1);
    counter_add(rx ? &c->port_rx_bytes[port - 1] : &c->port_tx_bytes[port - 1], bytes);
}

}    // namespace

void
engine::from_uplink (uint32_t port, const frame_t &frame)
{
    // Held until the last copy is delivered, so uplinks_ cannot change during the walk. The
    // uplinks' send functions therefore run with the lock held.
    std::lock_guard lock(mutex_);
    for (const uplink_s &u : uplinks_) {
        if (u.port != port) {
            continue;
        }
        port_count(config_.counters, port, true, frame.size());
        const std::vector<destination_s> dsts =
            parts_.fwd->forward({false, u.logical_port}, frame.data(), frame.size());
        if (dsts.empty()) {
            // Counted once for the frame. Drops inside deliver are counted per destination, so one
            // frame to several destinations can add more than one.
            count_drop(DROP_NO_DESTINATION);
        }
        for (const destination_s &d : dsts) {
            deliver(d, frame);
        }
        return;
    }
}

// Each frame a host LIF sent, to where the tables send it.
void
engine::forward_from_host (uint32_t lif, const std::vector<frame_t> &frames)
{
    for (const frame_t &f : frames) {
        // The frame itself decides which group of counters is used, so this is looked up anew for
        // each frame.
        const lif_cast_counters_s &c = lif_tx_counters(f);
        const std::vector<destination_s> dsts = parts_.fwd->forward({true, lif}, f.data(), f.size());
        if (dsts.empty()) {
            lif_count(lif, c.drop_packets, 1);
            count_drop(DROP_NO_DESTINATION);
            // A frame without a destination counts as dropped only, not among the LIF's sent
            // packets and bytes.
            continue;
        }
        // Once per frame, however many copies follow: a frame to three uplinks adds 1 here, and 1
        // to each uplink's port counters if its send succeeds.
        lif_count(lif, c.packets, 1);
        lif_count(lif, c.bytes, f.size());
        for (const destination_s &d : dsts) {
            deliver(d, f);
        }
    }
}

void
engine::deliver (const destination_s &dst, const frame_t &frame)
{
    if (dst.to_host) {
        deliver_to_host(dst.lif, dst.vlan_strip, frame);
        return;
    }
    for (const uplink_s &u : uplinks_) {
        if (u.tm_port != dst.tm_port) {
            continue;
        }
        // A refused frame counts as a drop and is left out of the port's transmit counters.
        if (!u.send(frame)) {
            count_drop(DROP_UPLINK_SEND);
            return;
        }
        port_count(config_.counters, u.port, false, frame.size());
        return;
    }
    // Reached only if no attached uplink has the destination's tm_port.
    count_drop(DROP_NO_UPLINK);
}

}    // namespace pktengine
