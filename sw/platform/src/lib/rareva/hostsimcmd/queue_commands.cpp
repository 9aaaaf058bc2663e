// The data queues' commands: q_init and q_control on the admin queue,
// rss_set, and the transmit and receive rings (tx, tx_post, rx).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver_session.hpp"
#include "lif_info_commands.hpp"
#include "odds/text.hpp"

namespace hostsimcmd {

namespace {

// Ring sizes are base-2 logarithms, as the count limits built with 1u << MAX_RING_SIZE show, so 2
// means a ring of four slots.
constexpr uint8_t MIN_RING_SIZE = 2;
// What a user hands over lies below the simulator's own memory.
constexpr uint64_t MAX_BUS_ADDR = OWN_MEMORY - 1;
// A frame is written into one buffer slot, so it may not be longer than the slot.
constexpr uint64_t MAX_FRAME = BUF_SLOT;
// Used when LEN is left out. parse_rx checks only a LEN that was given against BUF_SLOT, so this
// value itself has to stay within a slot.
constexpr uint64_t DEFAULT_RX_LEN = 2048;
// Two hex digits for each key byte.
constexpr size_t RSS_KEY_HEX = 2 * hostsim::RSS_KEY_SIZE;

// The maximum is what lets callers narrow the value afterwards: whoever casts to uint16_t passes
// UINT16_MAX, so no bits are lost.
bool
u64_arg (const char *text, uint64_t max, uint64_t *out)
{
    return text != nullptr && strtou64_max(text, max, out);
}

// Turns digit pairs into bytes, first pair first: "0a1f" gives 0x0a, 0x1f. Empty text and an odd
// number of digits are refused before out is touched, while a bad digit further on leaves the
// bytes read so far in out.
bool
hex_bytes (const char *text, std::vector<uint8_t> *out)
{
    const size_t len = strlen(text);
    if (len == 0 || len % 2 != 0) {
        return false;
    }
    out->clear();
    for (size_t i = 0; i < len; i += 2) {
        const char pair[3] = {text[i], text[i + 1], '\0'};
        char *end = nullptr;
        // strtoul alone would take a blank, a sign or a lone digit before other text, so both
        // characters must be hex digits first. The cast keeps a negative char out of isxdigit,
        // where it would be undefined.
        if (!isxdigit(static_cast<unsigned char>(pair[0])) ||
            !isxdigit(static_cast<unsigned char>(pair[1]))) {
            return false;
        }
        out->push_back(static_cast<uint8_t>(strtoul(pair, &end, 16)));
    }
    return true;
}

// A frame given as hex bytes or as @FILE.
bool
frame_arg (const char *text, std::vector<uint8_t> *out)
{
    if (text[0] == '@') {
        std::ifstream f(text + 1, std::ios::binary);
        if (!f) {
            return false;
        }
        out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    } else if (!hex_bytes(text, out)) {
        return false;
    }
    // Both sources meet the same limits here, so an empty file is refused just like an oversized
    // one.
    return !out->empty() && out->size() <= MAX_FRAME;
}

// The upper bound is checked by the parse and the lower one afterwards, which leaves the types
// from VORTA_QTYPE_RXQ to VORTA_QTYPE_TXQ.
bool
queue_type_arg (const char *text, uint64_t *type)
{
    return u64_arg(text, VORTA_QTYPE_TXQ, type) && *type >= VORTA_QTYPE_RXQ;
}

// TYPE INDEX RING_SIZE RING CQ_RING [SG_RING] [FLAGS] [INTR]
bool
parse_q_init (char **a, int n, hostsim::q_init_s *q)
{
    // Defaults for the optional arguments: no scatter-gather ring, the queue enabled at once,
    // interrupt 0. FLAGS given by the user replace the enable flag rather than add to it.
    uint64_t type, index, ring_size, ring, cq, sg = 0, flags = VORTA_QINIT_F_ENA, intr = 0;
    if (!queue_type_arg(a[0], &type) || !u64_arg(a[1], UINT32_MAX, &index) ||
        !u64_arg(a[2], MAX_RING_SIZE, &ring_size) || ring_size < MIN_RING_SIZE ||
        !u64_arg(a[3], MAX_BUS_ADDR, &ring) || !u64_arg(a[4], MAX_BUS_ADDR, &cq) ||
        (n > 5 && !u64_arg(a[5], MAX_BUS_ADDR, &sg)) || (n > 6 && !u64_arg(a[6], UINT16_MAX, &flags)) ||
        (n > 7 && !u64_arg(a[7], UINT16_MAX, &intr))) {
        return false;
    }
    // A ring address implies its flag, even when the user's FLAGS lack it. With SG_RING given and
    // FLAGS left out, the result is VORTA_QINIT_F_ENA | VORTA_QINIT_F_SG.
    if (sg != 0) {
        flags |= VORTA_QINIT_F_SG;
    }
    q->type = static_cast<uint8_t>(type);
    q->index = static_cast<uint32_t>(index);
    q->ring_size = static_cast<uint8_t>(ring_size);
    q->ring = ring;
    q->cq_ring = cq;
    q->sg_ring = sg;
    q->flags = static_cast<uint16_t>(flags);
    q->intr_index = static_cast<uint16_t>(intr);
    return true;
}

// Parses into a structure that is thrown away, as only the verdict counts. lif_index is not set by
// the parse; run_q_init takes it from the session.
bool
check_q_init (char **a, int n)
{
    hostsim::q_init_s q;
    return parse_q_init(a, n, &q);
}

bool
run_q_init (driver_session &s, char **a, int n)
{
    hostsim::q_init_s q;
    // The result is not looked at, here or in the other run functions below, so the matching check
    // must have accepted the same arguments beforehand. Otherwise the fields would be used unset.
    parse_q_init(a, n, &q);
    q.lif_index = s.lif();
    saved_queue_s *saved = s.new_queue(q.type, q.index);
    if (saved == nullptr) {
        return false;
    }
    const hostsim::queue_rings rings = {q.ring, q.cq_ring, q.sg_ring, q.ring_size,
                                        hostsim::TX_SG_SLOT_V0};
    // The rings are cleared before the command goes out, because with the enable flag set the
    // device may work on them as soon as it accepts q_init.
    if (!hostsim::data_queue(s.function(), rings, nullptr).clear_rings()) {
        fprintf(stderr, "hostsim: q_init: host memory refused the rings\n");
        return false;
    }
    const auto comp = s.run(hostsim::q_init_cmd(q), "q_init");
    if (!comp) {
        return false;
    }
    const hostsim::q_hw_s hw = hostsim::q_init_answer(*comp);
    printf("q_init status %u hw_index %" PRIu32 " hw_type %u\n", comp->status, hw.hw_index,
           hw.hw_type);
    // The saved entry is written only after a success status, since its hardware type and index
    // come from the answer and later commands ring the doorbell with them.
    if (comp->status != VORTA_RC_SUCCESS) {
        fprintf(stderr, "hostsim: q_init failed with status %u\n", comp->status);
        return false;
    }
    *saved = {1, q.type, hw.hw_type, q.index, hw.hw_index, rings, {}};
    return true;
}

// TYPE INDEX OPER
bool
check_q_control (char **a, int)
{
    uint64_t v;
    // One variable serves all three arguments, since only their validity matters here;
    // run_q_control parses them again. The highest operation accepted is Q_ENABLE.
    return queue_type_arg(a[0], &v) && u64_arg(a[1], UINT32_MAX, &v) &&
           u64_arg(a[2], hostsim::Q_ENABLE, &v);
}

bool
run_q_control (driver_session &s, char **a, int)
{
    uint64_t type, index, oper;
    u64_arg(a[0], UINT8_MAX, &type);
    u64_arg(a[1], UINT32_MAX, &index);
    u64_arg(a[2], UINT8_MAX, &oper);
    const auto comp = s.run(hostsim::q_control_cmd(s.lif(), uint8_t(type), uint32_t(index),
                                                   uint8_t(oper)),
                            "q_control");
    if (!comp) {
        return false;
    }
    printf("q_control status %u\n", comp->status);
    if (comp->status != VORTA_RC_SUCCESS) {
        fprintf(stderr, "hostsim: q_control failed with status %u\n", comp->status);
        return false;
    }
    return true;
}

// LIF TYPE KEY [TABLE_ADDR]
bool
parse_rss (char **a, int n, uint64_t *types, hostsim::rss_key *key, uint64_t *table)
{
    uint64_t v;
    std::vector<uint8_t> bytes;
    *table = 0;
    // The exact length is tested before the digits are read, so the byte vector holds RSS_KEY_SIZE
    // bytes when the key is copied out of it. The LIF is checked for range and then dropped, as
    // the command goes to the session's LIF.
    if (!u64_arg(a[0], UINT16_MAX, &v) || !u64_arg(a[1], UINT16_MAX, types) ||
        strlen(a[2]) != RSS_KEY_HEX || !hex_bytes(a[2], &bytes) ||
        (n > 3 && !u64_arg(a[3], MAX_BUS_ADDR, table))) {
        return false;
    }
    memcpy(key->data(), bytes.data(), key->size());
    return true;
}

bool
check_rss_set (char **a, int n)
{
    uint64_t types, table;
    hostsim::rss_key key;
    return parse_rss(a, n, &types, &key, &table);
}

bool
run_rss_set (driver_session &s, char **a, int n)
{
    uint64_t types, table;
    hostsim::rss_key key;
    parse_rss(a, n, &types, &key, &table);
    const auto comp = s.run(hostsim::rss_set_cmd(s.lif(), uint16_t(types), key, table), "rss_set");
    if (!comp) {
        return false;
    }
    printf("rss_set status %u\n", comp->status);
    if (comp->status != VORTA_RC_SUCCESS) {
        fprintf(stderr, "hostsim: rss_set failed with status %u\n", comp->status);
        return false;
    }
    return true;
}

// The LIF number is only checked for range and not handed back; the callers look the queue up in
// the session by its index.
bool
lif_qid_args (char **a, uint64_t *qid)
{
    uint64_t lif;
    return u64_arg(a[0], UINT16_MAX, &lif) && u64_arg(a[1], UINT32_MAX, qid);
}

// Each queue has a span of its own, and each ring slot a buffer within that span. For a queue at
// position 1, slot 3 lies at base + QUEUE_BUF_SPAN + 3 * BUF_SLOT.
uint64_t
buf_addr (const driver_session &s, uint64_t base, const saved_queue_s &q, uint32_t slot)
{
    return base + uint64_t(s.position(q)) * QUEUE_BUF_SPAN + uint64_t(slot) * BUF_SLOT;
}

// Rebuilds a working queue from what q_init saved and where the last command stopped. The caller
// must store the queue's cursor back into the saved entry when done, or the next command would
// start from the old position.
template <typename Queue>
Queue
queue_of (driver_session &s, const saved_queue_s &q)
{
    return Queue(s.function(), q.rings, s.doorbell_of(0, q.hw_type, q.hw_index), q.cursor);
}

void
print_tx_comp (const vorta_txq_comp &c)
{
    printf("tx comp_index %u status %u\n", c.comp_index, c.status);
}

// Takes transmit completions until the queue has none posted or the wait
// ends; false when descriptors were left.
bool
drain_tx (driver_session &s, hostsim::tx_queue &txq)
{
    // The lambda empties the completion ring on each call and ends the wait once nothing is
    // outstanding. That includes descriptors left by earlier tx_post commands, so their
    // completions are printed here too.
    hostsim::wait_until(s.fn().wait, [&] {
        while (const auto c = txq.completion()) {
            print_tx_comp(*c);
        }
        return txq.posted() == 0;
    });
    return txq.posted() == 0;
}

// LIF QID FRAME
bool
check_tx (char **a, int)
{
    uint64_t qid;
    std::vector<uint8_t> frame;
    return lif_qid_args(a, &qid) && frame_arg(a[2], &frame);
}

bool
run_tx (driver_session &s, char **a, int)
{
    uint64_t qid;
    std::vector<uint8_t> frame;
    lif_qid_args(a, &qid);
    frame_arg(a[2], &frame);
    saved_queue_s *q = s.queue(VORTA_QTYPE_TXQ, uint32_t(qid));
    if (q == nullptr) {
        return false;
    }
    hostsim::tx_queue txq = queue_of<hostsim::tx_queue>(s, *q);
    // The head is the slot the next post fills, so the frame goes into that slot's buffer.
    const uint64_t buf = buf_addr(s, TX_BUF_BASE, *q, txq.cursor().head);
    hostsim::tx_desc_s d;
    d.pieces = {{buf, static_cast<uint16_t>(frame.size())}};
    // The order matters: the frame must be in memory before its descriptor is posted, and the
    // descriptor before the doorbell is rung. A step that fails keeps the later ones from running.
    const bool ok = s.function().write(buf, frame) && txq.post(d) && txq.ring();
    // Stored even on failure, because the descriptor may have been posted although the doorbell
    // failed. It is stored again after the drain, which moves the tail.
    q->cursor = txq.cursor();
    if (!ok) {
        fprintf(stderr, "hostsim: tx: the frame could not be posted (ring full or host memory)\n");
        return false;
    }
    const bool drained = drain_tx(s, txq);
    q->cursor = txq.cursor();
    if (!drained) {
        fprintf(stderr, "hostsim: tx: no completion for slot %u\n", txq.cursor().tail);
    }
    return drained;
}

// LIF QID ADDR LEN [COUNT]
bool
parse_tx_post (char **a, int n, uint64_t *qid, uint64_t *addr, uint64_t *len, uint64_t *count)
{
    *count = 1;
    // COUNT stops at one less than the slots of the largest ring; a ring size of 4, for example,
    // would give (1u << 4) - 1 = 15. Zero is refused for both LEN and COUNT.
    return lif_qid_args(a, qid) && u64_arg(a[2], MAX_BUS_ADDR, addr) &&
           u64_arg(a[3], UINT16_MAX, len) && *len > 0 &&
           (n < 5 || (u64_arg(a[4], (1u << MAX_RING_SIZE) - 1, count) && *count > 0));
}

bool
check_tx_post (char **a, int n)
{
    uint64_t qid, addr, len, count;
    return parse_tx_post(a, n, &qid, &addr, &len, &count);
}

bool
run_tx_post (driver_session &s, char **a, int n)
{
    uint64_t qid, addr, len, count;
    parse_tx_post(a, n, &qid, &addr, &len, &count);
    saved_queue_s *q = s.queue(VORTA_QTYPE_TXQ, uint32_t(qid));
    if (q == nullptr) {
        return false;
    }
    hostsim::tx_queue txq = queue_of<hostsim::tx_queue>(s, *q);
    // These completions are dropped without being printed. The command does not wait for those of
    // its own posts, which stay for a later tx or tx_post to take.
    while (txq.completion()) {
        // what earlier posts left completed makes room
    }
    hostsim::tx_desc_s d;
    d.pieces = {{addr, static_cast<uint16_t>(len)}};
    uint64_t posted = 0;
    // The same descriptor is posted again and again, all copies pointing at the one user buffer,
    // until COUNT is reached or the ring takes no more.
    while (posted < count && txq.post(d)) {
        posted++;
    }
    // One doorbell covers the whole batch, and it is rung even when the ring filled early, so what
    // was posted still goes out. With COUNT 5 and room for 3, three are sent and the command then
    // fails.
    const bool rang = txq.ring();
    q->cursor = txq.cursor();
    printf("tx_post posted %" PRIu64 " p_index %u\n", posted, txq.cursor().head);
    if (posted < count || !rang) {
        fprintf(stderr, "hostsim: tx_post: %s\n",
                !rang ? "the doorbell could not be rung" : "the ring is full");
        return false;
    }
    return true;
}

// LIF QID COUNT [EXPECT [LEN]]
bool
parse_rx (char **a, int n, uint64_t *qid, uint64_t *count, uint64_t *expect, uint64_t *len)
{
    *expect = 0;
    *len = DEFAULT_RX_LEN;
    // Unlike tx_post, a COUNT of 0 is allowed: it posts nothing and only collects completions. LEN
    // may not exceed a slot, so a received frame cannot run into the next buffer.
    return lif_qid_args(a, qid) && u64_arg(a[2], (1u << MAX_RING_SIZE) - 1, count) &&
           (n < 4 || u64_arg(a[3], (1u << MAX_RING_SIZE) - 1, expect)) &&
           (n < 5 || (u64_arg(a[4], BUF_SLOT, len) && *len > 0));
}

bool
check_rx (char **a, int n)
{
    uint64_t qid, count, expect, len;
    return parse_rx(a, n, &qid, &count, &expect, &len);
}

void
print_rx (const hostsim::rx_queue &rxq, const vorta_rxq_comp &c)
{
    printf("rx comp_index %u status %u len %u rss_hash 0x%08" PRIx32
           " vlan_tci %u csum_flags 0x%02x pkt_type 0x%02x\n",
           c.comp_index, c.status, c.len, c.rss_hash, c.vlan_tci, c.csum_flags,
           c.pkt_type_color & VORTA_PKT_TYPE_MASK);
    // The bytes are printed only for a completion without error whose frame could be read back.
    std::vector<uint8_t> frame;
    if (c.status == 0 && rxq.frame(c, &frame)) {
        printf("  frame");
        for (uint8_t b : frame) {
            printf(" %02x", b);
        }
        printf("\n");
    }
}

bool
run_rx (driver_session &s, char **a, int n)
{
    uint64_t qid, count, expect, len;
    parse_rx(a, n, &qid, &count, &expect, &len);
    saved_queue_s *q = s.queue(VORTA_QTYPE_RXQ, uint32_t(qid));
    if (q == nullptr) {
        return false;
    }
    hostsim::rx_queue rxq = queue_of<hostsim::rx_queue>(s, *q);
    uint64_t posted = 0;
    // The head is read anew for each post, so every buffer belongs to the slot it is posted in.
    while (posted < count &&
           rxq.post(buf_addr(s, RX_BUF_BASE, *q, rxq.cursor().head), uint16_t(len))) {
        posted++;
    }
    // With nothing posted there is nothing to announce, so the doorbell is left alone and counts
    // as rung.
    const bool rang = count == 0 || rxq.ring();
    q->cursor = rxq.cursor();
    if (posted < count || !rang) {
        fprintf(stderr, "hostsim: rx: %s\n",
                !rang ? "the doorbell could not be rung" : "the ring is full");
        return false;
    }
    uint64_t seen = 0;
    // Takes everything available, even beyond EXPECT, and adds up across calls because seen is
    // captured by reference. With EXPECT 3, a call that finds two completions returns false and a
    // later one that finds two more ends with seen at 4.
    const auto take = [&] {
        while (const auto c = rxq.completion()) {
            print_rx(rxq, *c);
            seen++;
        }
        return seen >= expect;
    };
    // The direct call picks up what is already there, so the wait starts only when completions are
    // still due. With EXPECT 0 it never starts.
    const bool enough = take() || hostsim::wait_until(s.fn().wait, take);
    q->cursor = rxq.cursor();
    if (!enough) {
        fprintf(stderr, "hostsim: rx: %" PRIu64 " of %" PRIu64 " completions came\n", seen,
                expect);
    }
    return enough;
}

// The two numbers are the fewest and the most arguments. The parsers read the required ones
// without looking at the count, so the first number must cover them: q_init reads a[0] to a[4]
// unconditionally and a[7] at most, hence 5 and 8.
constexpr queue_command_s QUEUE_COMMANDS[] = {
    {"q_init", 5, 8, check_q_init, run_q_init, false},
    {"q_control", 3, 3, check_q_control, run_q_control, false},
    {"rss_set", 3, 4, check_rss_set, run_rss_set, true},
    {"tx", 3, 3, check_tx, run_tx, true},
    {"tx_post", 4, 5, check_tx_post, run_tx_post, true},
    {"rx", 3, 5, check_rx, run_rx, true},
    {"lif_stats", 1, 1, check_lif_stats, run_lif_stats, true},
};

}    // namespace

// Matches the whole name, case included. The entry returned belongs to the constant table and
// stays valid for the life of the program; an unknown name gives null.
const queue_command_s *
find_queue_command (const char *name)
{
    for (const queue_command_s &c : QUEUE_COMMANDS) {
        if (strcmp(c.name, name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

}    // namespace hostsimcmd
