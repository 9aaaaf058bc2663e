/*
 * Moves descriptors and completions through rings in host memory, with one cursor as the shared
 * state. put fills the slot at head, take consumes the slot at cq_tail and moves tail, and the
 * transmit and receive queues convert their records to and from these raw 16-byte forms. Posting
 * does not tell the card anything: the caller rings afterwards, so one doorbell can cover several
 * posts. take looks once and does not wait.
 */
#include "hostsim/data_queue.hpp"

#include <cstring>

namespace hostsim {

namespace {

constexpr uint32_t COMP_INDEX_OFFSET = 2;
constexpr uint32_t COMP_COLOR_OFFSET = 15;
constexpr uint32_t TX_SG_ELEM_SIZE = sizeof(vorta_txq_sg_elem);
constexpr size_t TX_MAX_NSGE = 15;    // the descriptor's 4-bit count

template <typename T>
T
record_of (const completion &c)
{
    static_assert(sizeof(T) == sizeof(completion));
    T rec;
    // Copied rather than cast, because a byte array need not have the alignment of T.
    memcpy(&rec, c.data(), sizeof(rec));
    return rec;
}

}    // namespace

data_queue::data_queue(host_function fn, queue_rings rings, doorbell db, ring_cursor at)
    : fn_(fn), rings_(rings), db_(std::move(db)), cursor_(at), entries_(1u << rings.ring_size)
{
    cursor_.head %= entries_;
    cursor_.tail %= entries_;
    cursor_.cq_tail %= entries_;
}

bool
data_queue::clear_rings (void) const
{
    // Stops at the first ring that fails. Cleared completions carry colour 0, which a cursor
    // starting at colour 1 does not accept.
    return fn_.zero(rings_.ring, uint64_t(entries_) * DATA_DESC_SIZE) &&
           fn_.zero(rings_.cq_ring, uint64_t(entries_) * DATA_COMP_SIZE) &&
           (rings_.sg_ring == 0 || fn_.zero(rings_.sg_ring, uint64_t(entries_) * rings_.sg_slot));
}

bool
data_queue::ring (void) const
{
    // An empty std::function would throw when called, so a queue without a doorbell reports false.
    return db_ && db_(cursor_.head);
}

bool
data_queue::put (const void *desc, uint32_t *slot)
{
    // With 8 entries, head 2 and tail 5, posted is (2 + 8 - 5) % 8 = 5 and space is 2.
    if (space() == 0 ||
        !fn_.write(rings_.ring + uint64_t(cursor_.head) * DATA_DESC_SIZE,
                   {static_cast<const uint8_t *>(desc), DATA_DESC_SIZE})) {
        return false;
    }
    if (slot != nullptr) {
        *slot = cursor_.head;
    }
    // head moves only after the write succeeded, so a failed put can be repeated into the same
    // slot.
    cursor_.head = static_cast<uint16_t>((cursor_.head + 1) % entries_);
    return true;
}

std::optional<completion>
data_queue::take (void)
{
    completion c{};
    // A failed read and a completion of the wrong colour look the same to the caller, and neither
    // moves the cursor.
    if (!fn_.read(rings_.cq_ring + uint64_t(cursor_.cq_tail) * DATA_COMP_SIZE, c) ||
        ((c[COMP_COLOR_OFFSET] & VORTA_COMP_COLOR) ? 1 : 0) != cursor_.color) {
        return std::nullopt;
    }
    // cq_tail advances by one for each completion, while tail below may jump over several
    // descriptors.
    cursor_.cq_tail = static_cast<uint16_t>((cursor_.cq_tail + 1) % entries_);
    if (cursor_.cq_tail == 0) {
        cursor_.color ^= 1;
    }
    uint16_t index = 0;
    memcpy(&index, c.data() + COMP_INDEX_OFFSET, sizeof(index));
    // In a ring of 8, index 5 puts tail at 6 and index 7 puts it back at 0.
    cursor_.tail = static_cast<uint16_t>((index + 1u) % entries_);
    return c;
}

bool
tx_queue::post (const tx_desc_s &desc, uint32_t *slot)
{
    const size_t nsge = desc.pieces.empty() ? 0 : desc.pieces.size() - 1;
    // The 4-bit count is the tighter limit for a 256-byte SG slot: 16 elements would fit, but 15
    // are allowed, so a descriptor takes at most 16 pieces.
    if (desc.pieces.empty() || nsge > TX_MAX_NSGE ||
        (nsge > 0 && (rings().sg_ring == 0 || nsge * TX_SG_ELEM_SIZE > rings().sg_slot)) ||
        space() == 0) {
        return false;
    }
    if (nsge > 0) {
        std::vector<vorta_txq_sg_elem> sg(nsge);
        for (size_t i = 0; i < nsge; i++) {
            sg[i] = {desc.pieces[i + 1].addr, desc.pieces[i + 1].len, {}};
        }
        // The SG entry shares the descriptor's index, so it has to be written before put moves
        // head.
        const uint64_t at = rings().sg_ring + uint64_t(cursor().head) * rings().sg_slot;
        if (!function().write(at, {reinterpret_cast<const uint8_t *>(sg.data()),
                                   sg.size() * sizeof(sg[0])})) {
            return false;
        }
    }
    const vorta_txq_desc d = {
        vorta_txq_desc_cmd(desc.opcode, desc.flags, uint8_t(nsge), desc.pieces[0].addr),
        desc.pieces[0].len, desc.vlan_tci, desc.hdr_len, desc.mss};
    return put(&d, slot);
}

std::optional<vorta_txq_comp>
tx_queue::completion (void)
{
    const auto c = take();
    if (!c) {
        return std::nullopt;
    }
    return record_of<vorta_txq_comp>(*c);
}

bool
rx_queue::post (uint64_t addr, uint16_t len, uint32_t *slot)
{
    vorta_rxq_desc d{};
    d.len = len;
    d.addr = addr;
    return put(&d, slot);
}

std::optional<vorta_rxq_comp>
rx_queue::completion (void)
{
    const auto c = take();
    if (!c) {
        return std::nullopt;
    }
    return record_of<vorta_rxq_comp>(*c);
}

bool
rx_queue::frame (const vorta_rxq_comp &comp, std::vector<uint8_t> *out) const
{
    vorta_rxq_desc d{};
    // The buffer's address comes from the descriptor still in the ring, so the frame must be
    // fetched before a later post reuses that slot.
    const uint64_t at = rings().ring + uint64_t(comp.comp_index % entries()) * DATA_DESC_SIZE;
    if (!function().read(at, {reinterpret_cast<uint8_t *>(&d), sizeof(d)})) {
        return false;
    }
    // A completion of 60 bytes on a 2048-byte buffer gives 60; one claiming more than the buffer
    // is cut to the buffer's length.
    out->resize(comp.len < d.len ? comp.len : d.len);
    return function().read(d.addr, *out);
}

}    // namespace hostsim
