/*
 * Carries the host's configuration accesses to the service through slots in a shared file. Posting
 * claims a free slot, fills it, publishes it and raises an interrupt; the caller then asks for the
 * result with the slot number, or cancels. A slot's state word says who may touch the rest of it,
 * and a slot stays taken until a result or a cancel frees it.
 */
#include <mutex>
#include <thread>

#include "cfg_queue_layout.hpp"
#include "hostbus/pciehw.hpp"
#include "pcieport/card_file.hpp"

namespace pciesvc {

namespace {

// Counts yields, not time, so how long a cancel waits depends on the scheduler.
constexpr uint32_t k_serving_spins = 1000000;

}    // namespace

cfg_queue_s *
cfg_queue (int port)
{
    static std::mutex lock;
    static cfg_queue_s *queues;
    if (port < 0 || port >= NPORTS) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (queues == nullptr) {
        queues = static_cast<cfg_queue_s *>(
            pcieport::map_card_file("/var/run/pciesvc_cfgq", sizeof(cfg_queue_s) * NPORTS));
    }
    return queues ? &queues[port] : nullptr;
}

int
host_cfg_post (int port, const cfg_access_s &access)
{
    cfg_queue_s *q = cfg_queue(port);
    if (q == nullptr) {
        return -1;
    }
    for (uint32_t i = 0; i < CFGQ_DEPTH; i++) {
        uint32_t expected = SLOT_FREE;
        cfg_slot_s &s = q->slot[i];
        // Claimed before it is filled: the service skips a slot being filled.
        if (s.state.compare_exchange_strong(expected, SLOT_FILLING)) {
            s.access = access;
            s.status = CFG_SUCCESS;
            // The release order makes the access and status visible before the state that
            // announces them. The interrupt comes last, so the service finds the slot already
            // posted.
            s.state.store(SLOT_POSTED, std::memory_order_release);
            pciehw_intr_raise(port, PCIEHW_INTR_INDIRECT);
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Returns 1 while the answer is pending, 0 once with the answer, and -1 for a bad slot or one with
// nothing posted.
int
host_cfg_result (int port, int slot, uint32_t *data, cfg_status_t *status)
{
    cfg_queue_s *q = cfg_queue(port);
    if (q == nullptr || slot < 0 || slot >= static_cast<int>(CFGQ_DEPTH)) {
        return -1;
    }
    cfg_slot_s &s = q->slot[slot];
    const uint32_t state = s.state.load(std::memory_order_acquire);
    if (state == SLOT_POSTED || state == SLOT_SERVING) {
        return 1;
    }
    if (state != SLOT_ANSWERED) {
        return -1;
    }
    if (data) {
        *data = s.access.data;
    }
    if (status) {
        *status = static_cast<cfg_status_t>(s.status);
    }
    // Freed only after the copies above, because another post may claim and overwrite the slot at
    // once.
    s.state.store(SLOT_FREE, std::memory_order_release);
    return 0;
}

// Returns 0 when the access was withdrawn before the service took it, 1 when it had been answered
// and the answer is dropped, and -1 otherwise.
int
host_cfg_cancel (int port, int slot)
{
    cfg_queue_s *q = cfg_queue(port);
    if (q == nullptr || slot < 0 || slot >= static_cast<int>(CFGQ_DEPTH)) {
        return -1;
    }
    cfg_slot_s &s = q->slot[slot];
    uint32_t expected = SLOT_POSTED;
    // On failure the exchange stores the state it found in `expected`, which the loop and the test
    // below go on from.
    if (s.state.compare_exchange_strong(expected, SLOT_FREE)) {
        return 0;
    }
    // The service is answering it now; a service that died meanwhile
    // leaves the slot to it, rather than the host waiting for ever.
    for (uint32_t spins = 0; expected == SLOT_SERVING && spins < k_serving_spins; spins++) {
        std::this_thread::yield();
        expected = s.state.load(std::memory_order_acquire);
    }
    if (expected != SLOT_ANSWERED) {
        return -1;
    }
    s.state.store(SLOT_FREE, std::memory_order_release);
    return 1;
}

}    // namespace pciesvc
