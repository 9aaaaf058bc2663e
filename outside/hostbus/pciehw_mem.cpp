// Host memory accesses to the BARs, the notify queue that hands the card's
// service the writes to notify regions, and the doorbell interrupts that
// host writes of armed doorbell words fire.
#include <atomic>
#include <cstring>
#include <string>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "hostbus/pciehw.hpp"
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

// The bytes a host access reaches, or null (counted as unsupported).
uint8_t *
access_bytes (pciehw_shmem_t *shmem, int port, uint64_t addr, uint8_t size,
              pciehw_bar_hit_s *hit)
{
    uint8_t *bytes = size_ok(addr, size) && pciehw_bar_resolve(shmem, port, addr, hit)
                         ? card_bytes(*hit, size)
                         : nullptr;
    if (bytes == nullptr && shmem && port >= 0 && port < PCIEHDEV_NPORTS) {
        shmem->stats[port].mem_ur++;
    }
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
    cardsim::card *card = cardsim::card::instance();
    if (uint8_t *reg = card ? card->phys(PCIEHW_AXIMST_POS_REG + 4 * uint64_t(port), 4) : nullptr) {
        const uint32_t pos = next << 1;
        memcpy(reg, &pos, sizeof(pos));
    }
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
        pciehw_bar_hit_s hit;
        uint8_t *bytes = access_bytes(shmem, port, addr, size, &hit);
        *data = ~0ull;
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
        pciehw_bar_hit_s hit;
        uint8_t *bytes = access_bytes(shmem, port, addr, size, &hit);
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
        // A device's doorbell word wakes the side that serves it.
        if (size == 4) {
            sdk::lib::pal_doorbell_written(hit.cardpa);
        }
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
