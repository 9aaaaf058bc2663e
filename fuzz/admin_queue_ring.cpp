// A LIF's admin queue walking its ring in host memory: the input as what
// the host left there and what the earlier process kept about the queue.
// A head picks how the queue came up (the driver's Init with its ring
// addresses and size; a restart's record with the next slot, colour and
// flags; a hitless record with the saved queue state as well), the doorbell
// leaves the producer index, and the descriptors fill the ring; then the
// service serves what is posted. What must hold: a walk serves fewer
// commands than the ring has slots, each as the ring holds it at its slot,
// and every access to host memory is the function's own (its LIF's tag),
// reading only the request ring and writing only the completion ring.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "adminq/adminq.hpp"
#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "devq/devq.hpp"
#include "fuzz/support.hpp"
#include "hostmem/hostmem.hpp"

namespace {

constexpr uint16_t LIF = 9;
constexpr uint32_t INTR_BASE = 100;
constexpr uint64_t QSTATE = cardsim::HBM_BASE_ADDR + 0x400000;
constexpr uint64_t REQ_QSTATE = QSTATE + 0x1000;
constexpr uint64_t RESP_QSTATE = QSTATE + 0x2000;
constexpr uint64_t BUS_MASK = hostmem::BUS_ADDR_LIMIT - 1;

enum start_e : uint8_t { FRESH, RESTART, HITLESS, STARTS };

struct __attribute__((packed)) head_s {
    uint8_t start;
    uint8_t ring_size;
    uint16_t p_index;
    uint64_t ring_base;       // the driver's bus addresses
    uint64_t cq_ring_base;
    uint8_t intr;    // bit 0
    adminq_pstate_v1_s record;    // a restart's and a hitless start's
};

struct served_s {
    std::vector<std::vector<uint8_t>> cmds;
};

void
handler (void *obj, void *cmd, void *, void *comp, void *)
{
    auto *served = static_cast<served_s *>(obj);
    const auto *bytes = static_cast<const uint8_t *>(cmd);
    served->cmds.emplace_back(bytes, bytes + AdminQ::CMD_SIZE);
    static_cast<uint8_t *>(comp)[0] = 0;
}

std::unique_ptr<AdminQ>
queue (served_s *served)
{
    auto q = std::make_unique<AdminQ>("fuzz", LIF, 7, 2, 16, 7, 3, 16, INTR_BASE, handler, served,
                                      nullptr, true, nullptr, false);
    q->SetQueueStateMap([](uint32_t qid) { return qid == 0 ? int64_t(QSTATE) : -1; });
    return q;
}

// Brings the queue up as the head says; false when the service refused.
bool
bring_up (const head_s &head, const uint8_t *saved_qstate, served_s *served,
          std::unique_ptr<AdminQ> *q, adminq_pstate_v1_s *record)
{
    *q = queue(served);
    if (!(*q)->InitService(record, 0, 1, 2, REQ_QSTATE, RESP_QSTATE, nullptr, true)) {
        return false;
    }
    const bool driver_init = (*q)->Init(head.ring_base, head.cq_ring_base, head.ring_size,
                                        QSTATE, 1, 0, 1, 2, true, head.intr & 1, false);
    if (head.start == FRESH) {
        return driver_init;
    }
    // The earlier process is gone; its record is all the new one has.
    *q = queue(served);
    *record = head.record;
    if (head.start == RESTART) {
        return (*q)->StatefulInit(record, REQ_QSTATE, RESP_QSTATE, nullptr, true);
    }
    adminq_pstate_hitless_v1_s hitless{};
    hitless.pstate = head.record;
    memcpy(hitless.host_qstate, saved_qstate, sizeof(hitless.host_qstate));
    return (*q)->HitlessInit(&hitless, 0, 1, 2, REQ_QSTATE, RESP_QSTATE, nullptr);
}

bool
own_host_addr (uint64_t addr)
{
    hostmem::host_addr_s a;
    return hostmem::decode(addr, &a) && a.tagged && a.lif == LIF;
}

bool
within (uint64_t addr, uint64_t len, uint64_t base, uint64_t bytes)
{
    return addr >= base && addr - base <= bytes && len <= bytes - (addr - base);
}

// The request ring as the host left it, when the queue state names one.
std::vector<uint8_t>
ring_before (const devq::qstate_s &qs)
{
    if (qs.ring_size < devq::RING_SIZE_MIN || qs.ring_size > devq::RING_SIZE_MAX) {
        return {};
    }
    std::vector<uint8_t> ring(size_t(AdminQ::CMD_SIZE) << qs.ring_size);
    if (hostmem::read(qs.ring_base, ring.data(), ring.size()) != sdk::SDK_RET_OK) {
        return {};
    }
    return ring;
}

void
check_walk (const served_s &served, const devq::qstate_s &qs, uint16_t first_slot,
            const std::vector<uint8_t> &ring_image)
{
    const uint32_t entries = 1u << qs.ring_size;
    fuzz::expect(served.cmds.size() < entries);
    const std::vector<hostmem::access_s> accesses = hostmem::accesses();
    if (accesses.empty()) {
        return;
    }
    fuzz::expect(own_host_addr(qs.ring_base) && own_host_addr(qs.cq_ring_base));
    const uint64_t ring = qs.ring_base & BUS_MASK;
    const uint64_t cq = qs.cq_ring_base & BUS_MASK;
    for (const hostmem::access_s &a : accesses) {
        fuzz::expect(a.addr.tagged && a.addr.lif == LIF);
        fuzz::expect(a.write ? within(a.addr.bus_addr, a.len, cq, uint64_t(entries) * AdminQ::COMP_SIZE)
                             : within(a.addr.bus_addr, a.len, ring, uint64_t(entries) * AdminQ::CMD_SIZE));
    }
    // Rings the host made overlap are its own loss.
    const uint64_t ring_bytes = uint64_t(entries) * AdminQ::CMD_SIZE;
    const uint64_t cq_bytes = uint64_t(entries) * AdminQ::COMP_SIZE;
    if (ring_image.empty() || (cq < ring + ring_bytes && ring < cq + cq_bytes)) {
        return;
    }
    for (size_t i = 0; i < served.cmds.size(); i++) {
        const uint64_t slot = (first_slot + i) % entries;
        fuzz::expect(memcmp(&ring_image[slot * AdminQ::CMD_SIZE], served.cmds[i].data(),
                            AdminQ::CMD_SIZE) == 0);
    }
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    static bool once = [] {
        std::string err;
        fuzz::expect(cardsim::card::instance()->reset(err));
        return true;
    }();
    (void)once;
    head_s head;
    uint8_t saved_qstate[AdminQ::QSTATE_SIZE] = {};
    if (size < sizeof(head)) {
        return 0;
    }
    memcpy(&head, data, sizeof(head));
    data += sizeof(head);
    size -= sizeof(head);
    head.start %= STARTS;
    if (head.start == HITLESS) {
        const size_t n = std::min(size, sizeof(saved_qstate));
        memcpy(saved_qstate, data, n);
        data += n;
        size -= n;
    }
    callrecord::reset();
    hostmem::clear();
    devq::qstate_write(QSTATE, devq::qstate_s{});
    served_s served;
    std::unique_ptr<AdminQ> q;
    adminq_pstate_v1_s record{};
    const bool up = bring_up(head, saved_qstate, &served, &q, &record);

    // The host's descriptors at its ring, then its doorbell.
    const uint64_t ring = hostmem::tagged_addr(head.ring_base & BUS_MASK, LIF);
    fuzz::expect(hostmem::write(ring, data, size) == sdk::SDK_RET_OK || size == 0 ||
                 (head.ring_base & BUS_MASK) + size > hostmem::BUS_ADDR_LIMIT);
    devq::qstate_set_p_index(QSTATE, head.p_index);
    devq::qstate_s qs{};
    devq::qstate_read(QSTATE, &qs);
    const uint16_t first_slot = record.c_index;
    const std::vector<uint8_t> ring_image = ring_before(qs);
    callrecord::log_start();
    q->Flush();
    if (up && qs.ring_size >= devq::RING_SIZE_MIN && qs.ring_size <= devq::RING_SIZE_MAX) {
        check_walk(served, qs, first_slot, ring_image);
    } else {
        fuzz::expect(served.cmds.empty());
    }
    q->Reset();
    callrecord::reset();
    return 0;
}
