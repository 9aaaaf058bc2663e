// Host memory accesses to the BARs, the notify queue that hands the card's
// service the writes to notify regions, the doorbell interrupts that
// host writes of armed doorbell words fire, and the interrupt-control
// regions that the interrupt block serves.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "doorbell/db_block.hpp"
#include "hostbus/pciehw.hpp"
#include "irq/intr_block.hpp"
#include "pciehw_entries.hpp"
#include "sdk/lib/pal/pal_doorbell.hpp"

namespace {

bool
size_ok (uint64_t addr, uint8_t size)
{
    return (size == 1 || size == 2 || size == 4 || size == 8) && addr % size == 0;
}

// The card image's bytes at the card address of the access, or null. An
// access never runs past its region.
uint8_t *
card_bytes (const pciehw_bar_hit_s &hit, uint8_t size)
{
    const pciehbar_region_t &r = *hit.region;
    if (hit.offset + size > r.offset + r.size) {
        return nullptr;
    }
    cardsim::card *card = cardsim::card::instance();
    return card ? card->phys(hit.cardpa, size) : nullptr;
}

// A decoded window: host addresses [lo, hi) of a port that one region of
// a BAR maps straight onto the card image, as the tables stood at
// generation gen. Each thread keeps one per slot of host pages; a change
// to the tables, by any process, moves the generation and so retires
// every window, and the next access decodes again.
struct bar_window_s {
    const pciehw_shmem_t *shmem;
    uint64_t gen;
    int port;
    uint64_t lo, hi;
    uint8_t *bytes;          // the card image's at lo
    pciehw_bar_hit_s hit;    // an access at lo
};
constexpr unsigned k_windows = 16;
// Initial-exec: the library is linked, never loaded late, and the general
// model's call to find the thread's copy cost as much as the window saved.
__attribute__((tls_model("initial-exec"))) thread_local bar_window_s t_windows[k_windows];

bar_window_s &
window_slot (int port, uint64_t addr)
{
    return t_windows[((addr / PCIEHBAR_DB_PAGE) ^ unsigned(port)) % k_windows];
}

// The window around an access that resolved: the part of its region's
// page (of its 64-byte update slot in a doorbell region, each of which
// goes to its own place) that holds it. Left empty when the card image
// lacks the bytes.
void
window_fill (bar_window_s *w, const pciehw_shmem_t *shmem, uint64_t gen, int port,
             uint64_t addr, const pciehw_bar_hit_s &hit)
{
    const pciehbar_region_t &r = *hit.region;
    const uint64_t span = r.kind == PCIEHBAR_REGION_DB ? 64 : PCIEHBAR_DB_PAGE;
    const uint64_t rel = hit.offset - r.offset;
    const uint64_t before = rel % span, after = std::min(span - before, r.size - rel);
    cardsim::card *card = cardsim::card::instance();
    uint8_t *bytes = card ? card->phys(hit.cardpa - before, before + after) : nullptr;
    if (bytes == nullptr) {
        w->shmem = nullptr;
        return;
    }
    *w = {shmem, gen, port, addr - before, addr + after, bytes, hit};
    w->hit.offset -= before;
    w->hit.cardpa -= before;
}

bool
served_by_intr_block (const pciehw_bar_hit_s &hit)
{
    return hit.region && hit.region->kind == PCIEHBAR_REGION_INTR;
}

// A host access to an interrupt-control region, which the interrupt block
// serves: 0, or -1 (counted as unsupported) when it refuses it.
int
intr_block_access (pciehw_shmem_t *shmem, int port, const pciehw_bar_hit_s &hit, bool write,
                   uint8_t size, uint64_t *data)
{
    const uint64_t rel = hit.offset - hit.region->offset;
    const uint32_t intr = hit.region->lif + uint32_t(rel / INTR_CTRL_STRIDE);
    const uint32_t off = uint32_t(rel % INTR_CTRL_STRIDE);
    const int rc = write ? intr_ctrl_write(intr, off, size, *data)
                         : intr_ctrl_read(intr, off, size, data);
    pciehw_port_stats_t &st = shmem->stats[port];
    (rc != 0 ? st.mem_ur : write ? st.memwr : st.memrd)++;
    return rc;
}

// The bytes a host access reaches, or null: counted as unsupported unless
// the interrupt block serves the access (served_by_intr_block(*hit)).
uint8_t *
access_bytes (pciehw_shmem_t *shmem, int port, uint64_t addr, uint8_t size,
              pciehw_bar_hit_s *hit)
{
    const bool port_ok = shmem && port >= 0 && port < PCIEHDEV_NPORTS;
    if (!port_ok || !size_ok(addr, size)) {
        if (port_ok) {
            shmem->stats[port].mem_ur++;
        }
        return nullptr;
    }
    const uint64_t gen = pciehw_tables_gen(shmem);
    bar_window_s &w = window_slot(port, addr);
    if (w.shmem == shmem && w.gen == gen && w.port == port && addr >= w.lo &&
        addr - w.lo + size <= w.hi - w.lo) {
        const uint64_t into = addr - w.lo;
        *hit = w.hit;
        hit->offset += into;
        hit->cardpa += into;
        return w.bytes + into;
    }
    const bool resolved = pciehw_bar_resolve(shmem, port, addr, hit);
    if (resolved && served_by_intr_block(*hit)) {
        return nullptr;    // never a window: each access must reach the block
    }
    uint8_t *bytes = resolved ? card_bytes(*hit, size) : nullptr;
    if (bytes == nullptr) {
        shmem->stats[port].mem_ur++;
        return nullptr;
    }
    window_fill(&w, shmem, gen, port, addr, *hit);
    return bytes;
}

// Queues a write for the service; false when the queue is full.
bool
notify_post (pciehw_notifyq_t *q, const pciehdev_eventdata_s &evd)
{
    std::atomic_ref<uint32_t> head(q->head), tail(q->tail);
    const uint32_t h = head.load(std::memory_order_relaxed);
    if (h - tail.load(std::memory_order_acquire) >= PCIEHW_NOTIFYQ_DEPTH) {
        return false;
    }
    q->rec[h % PCIEHW_NOTIFYQ_DEPTH] = evd;
    head.store(h + 1, std::memory_order_release);
    return true;
}

void
notify (pciehw_shmem_t *shmem, int port, const pciehw_bar_hit_s &hit, uint8_t size,
        uint64_t data)
{
    pciehdev_eventdata_s evd = {};
    evd.evtype = PCIEHDEV_EV_MEMWR_NOTIFY;
    evd.port = uint8_t(port);
    evd.baridx = uint8_t(hit.bar);
    evd.lif = hit.hw->lifb;
    evd.size = size;
    evd.baraddr = hit.baraddr;
    evd.baroffset = hit.offset;
    evd.localpa = hit.cardpa;
    evd.data = data;
    const bool queued = notify_post(&shmem->notifyq[port], evd);
    (queued ? shmem->stats[port].notify : shmem->stats[port].notify_drop)++;
    if (queued) {
        pciehw_intr_raise(port, PCIEHW_INTR_NOTIFY);
    }
}

// The ports' ring position registers in the card image, found once: the
// image stays mapped where it is for the process's life.
uint8_t *
ring_position_regs (void)
{
    static uint8_t *const regs = [] {
        cardsim::card *card = cardsim::card::instance();
        return card ? card->phys(PCIEHW_AXIMST_POS_REG, 4 * uint64_t(PCIEHDEV_NPORTS)) : nullptr;
    }();
    return regs;
}

// Logs the transaction in the port's ring and moves the ring's position
// register on.
void
aximst_log (pciehw_shmem_t *shmem, int port, bool write, uint64_t addr, uint8_t size,
            uint64_t data, const pciehw_bar_hit_s *hit)
{
    if (shmem == nullptr || port < 0 || port >= PCIEHDEV_NPORTS) {
        return;
    }
    uint32_t &next = shmem->aximst_next[port];
    pciehw_aximst_t &e = shmem->aximst[port][next % PCIEHW_AXIMST_ENTRIES];
    e = {1, write, size, uint8_t(hit ? 0 : 1), uint8_t(hit && write && hit->region->notify), 0,
         hit ? hit->hw->bdf : uint16_t(0), addr, hit ? hit->cardpa : 0, data};
    next = (next + 1) % PCIEHW_AXIMST_ENTRIES;
    if (uint8_t *regs = ring_position_regs()) {
        const uint32_t pos = next << 1;
        memcpy(regs + 4 * port, &pos, sizeof(pos));
    }
}

// A host's 64-bit write into a doorbell page goes on to the doorbell block:
// the page names the LIF (from the region's first), the word within the
// update code's 64 bytes the queue type. Other widths ring nothing.
void
doorbell_write (const pciehw_bar_hit_s &hit, uint8_t size, uint64_t data)
{
    const pciehbar_region_t &r = *hit.region;
    if (r.kind != PCIEHBAR_REGION_DB || size != sizeof(uint64_t)) {
        return;
    }
    const uint64_t rel = hit.offset - r.offset;
    const uint64_t page = rel / PCIEHBAR_DB_PAGE, in_page = rel % PCIEHBAR_DB_PAGE;
    doorbell::db_host_write(uint16_t(r.lif + page), uint8_t(in_page >> 3 & 7),
                            uint8_t(in_page >> 6 & 0xf), data);
}

std::string
mem_args (int port, uint64_t addr, uint8_t size)
{
    return "port=" + std::to_string(port) + " addr=" + std::to_string(addr) +
           " size=" + std::to_string(size);
}

}    // namespace

int
pciehw_memrd (int port, uint64_t addr, uint8_t size, uint64_t *data)
{
    const auto args = [&] { return mem_args(port, addr, size); };
    return callrecord::serve("pciehw_memrd", args, [&] {
        pciehw_shmem_t *shmem = pciehw_get_shmem();
        pciehw_bar_hit_s hit = {};
        uint8_t *bytes = access_bytes(shmem, port, addr, size, &hit);
        *data = ~0ull;
        if (bytes == nullptr && served_by_intr_block(hit)) {
            const int rc = intr_block_access(shmem, port, hit, false, size, data);
            aximst_log(shmem, port, false, addr, size, *data, &hit);
            return rc;
        }
        if (bytes == nullptr) {
            aximst_log(shmem, port, false, addr, size, *data, nullptr);
            return -1;
        }
        *data = 0;
        memcpy(data, bytes, size);    // little endian, as the bus is
        shmem->stats[port].memrd++;
        aximst_log(shmem, port, false, addr, size, *data, &hit);
        return 0;
    });
}

int
pciehw_memwr (int port, uint64_t addr, uint8_t size, uint64_t data)
{
    const auto args = [&] { return mem_args(port, addr, size); };
    return callrecord::serve("pciehw_memwr", args, [&] {
        pciehw_shmem_t *shmem = pciehw_get_shmem();
        pciehw_bar_hit_s hit = {};
        uint8_t *bytes = access_bytes(shmem, port, addr, size, &hit);
        if (bytes == nullptr && served_by_intr_block(hit)) {
            const int rc = intr_block_access(shmem, port, hit, true, size, &data);
            aximst_log(shmem, port, true, addr, size, data, &hit);
            return rc;
        }
        if (bytes == nullptr) {
            aximst_log(shmem, port, true, addr, size, data, nullptr);
            return -1;
        }
        memcpy(bytes, &data, size);
        shmem->stats[port].memwr++;
        aximst_log(shmem, port, true, addr, size, data, &hit);
        if (hit.region->notify) {
            notify(shmem, port, hit, size, data);
        }
        doorbell_write(hit, size, data);
        // A device's doorbell word wakes the side that serves it.
        if (size == 4) {
            sdk::lib::pal_doorbell_written(hit.cardpa);
        }
        intr_msix_written(hit.cardpa);
        return 0;
    });
}

int
pciehw_notify_take (int port, pciehdev_eventdata_s *evd)
{
    pciehw_shmem_t *shmem = pciehw_get_shmem();
    if (shmem == nullptr || port < 0 || port >= PCIEHDEV_NPORTS) {
        return -1;
    }
    pciehw_notifyq_t *q = &shmem->notifyq[port];
    std::atomic_ref<uint32_t> head(q->head), tail(q->tail);
    const uint32_t t = tail.load(std::memory_order_relaxed);
    if (t == head.load(std::memory_order_acquire)) {
        return 0;
    }
    *evd = q->rec[t % PCIEHW_NOTIFYQ_DEPTH];
    tail.store(t + 1, std::memory_order_release);
    return 1;
}
