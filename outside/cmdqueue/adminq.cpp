#include "adminq/adminq.hpp"

#include <ev.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "adminq_notices.hpp"
#include "callrecord/callrecord.hpp"
#include "devq/devq.hpp"
#include "hostmem/hostmem.hpp"
#include "irq/intr.hpp"

namespace {

constexpr uint32_t COMP_INDEX_OFFSET = 2;
constexpr uint32_t COLOR_OFFSET = 15;
constexpr uint8_t COLOR_BIT = 0x80;
constexpr uint64_t HOST_ADDR_BIT = 1ull << 63;

// Serves a call that answers true or false; the others are only logged.
template <typename Fn>
bool
serve (const char *call, std::string args, Fn &&fn)
{
    return callrecord::serve(call, std::move(args), [&] { return fn(); });
}

void
note (const char *call)
{
    callrecord::record(call, "", 0);
}

std::string
hex (uint64_t v)
{
    char s[24];
    snprintf(s, sizeof(s), "0x%" PRIx64, v);
    return s;
}

// The driver's queue state: the 64 bytes of devq::qstate_s, the rest of its
// QSTATE_SIZE zero.
struct host_qstate_s {
    devq::qstate_s qs;
    uint8_t rest[AdminQ::QSTATE_SIZE - sizeof(devq::qstate_s)];
};
static_assert(sizeof(host_qstate_s) == AdminQ::QSTATE_SIZE);

// A host device's ring of 2^ring_size slots at a bus address lies wholly
// below the bus addresses' limit: the slots past it would carry into the
// tag and reach another function's memory.
bool
ring_fits (uint64_t bus_addr, uint8_t ring_size, uint32_t slot_size)
{
    const uint64_t bytes = uint64_t{slot_size} << ring_size;
    return bus_addr < hostmem::BUS_ADDR_LIMIT && bytes <= hostmem::BUS_ADDR_LIMIT - bus_addr;
}

bool
write_qstate (uint64_t addr, const void *image, uint32_t len)
{
    // Queue states are card memory: a host address is none.
    return addr != 0 && !(addr & HOST_ADDR_BIT) &&
           devq::dma_write(addr, image, len) == sdk::SDK_RET_OK;
}

}    // namespace

AdminQ::AdminQ(const char *name, uint16_t lif, uint8_t, uint32_t, uint16_t, uint8_t, uint32_t,
               uint16_t, uint32_t intr_base, adminq_cb_t handler, void *handler_obj,
               struct ev_loop *loop, bool host_dev, sdk::lib::mem_allocator *, bool poll)
    : name_(name ? name : ""), lif_(lif), intr_base_(intr_base), handler_(handler),
      handler_obj_(handler_obj), loop_(loop), host_dev_(host_dev), poll_(poll),
      timer_(new ev_timer), cmd_(CMD_SIZE), comp_(COMP_SIZE), req_data_(DATA_SIZE),
      resp_data_(DATA_SIZE)
{
    ev_timer_init(timer_, on_poll, POLL_INTERVAL, POLL_INTERVAL);
    timer_->data = this;
    own_.lif = lif;
    own_.color = 1;
}

AdminQ::~AdminQ()
{
    stop_polling();
    delete timer_;
}

bool
AdminQ::Init (uint64_t ring_base, uint64_t cq_ring_base, uint8_t ring_size,
              uint64_t qstate_addr, uint16_t intr_index, uint16_t pid, uint8_t cos_a,
              uint8_t cos_b, bool enable, bool intr, bool debug)
{
    std::string args = "ring=" + hex(ring_base) + " cq_ring=" + hex(cq_ring_base) +
                       " size=" + std::to_string(ring_size) + " qstate=" + hex(qstate_addr) +
                       " intr=" + std::to_string(intr_index) + " enable=" + std::to_string(enable);
    return serve("AdminQ::Init", args, [&] {
        host_qstate_s image{};
        devq::qstate_s &qs = image.qs;
        const uint32_t abs_intr = intr_base_ + intr_index;
        uint64_t ring = 0, cq_ring = 0;
        if (ring_size < devq::RING_SIZE_MIN || ring_size > devq::RING_SIZE_MAX ||
            (host_dev_ && !(ring_fits(ring_base, ring_size, CMD_SIZE) &&
                            ring_fits(cq_ring_base, ring_size, COMP_SIZE))) ||
            !devq::driver_addr(ring_base, host_dev_, lif_, &ring) ||
            !devq::driver_addr(cq_ring_base, host_dev_, lif_, &cq_ring) ||
            (intr && intr_assert_addr(abs_intr) == INTR_NO_ADDR)) {
            return false;
        }
        qs.ring_base = ring;
        qs.cq_ring_base = cq_ring;
        qs.cos = devq::cos_byte(cos_a, cos_b);
        qs.rings = devq::RINGS_ONE;
        qs.pid = pid;
        qs.flags = devq::qstate_flags(enable, intr, debug, host_dev_);
        qs.ring_size = ring_size;
        qs.intr = static_cast<uint16_t>(abs_intr);
        if (!write_qstate(qstate_addr, &image, sizeof(image))) {
            return false;
        }
        state_->host_qstate = qstate_addr;
        state_->c_index = 0;
        state_->color = 1;
        state_->flags |= ADMINQ_PSTATE_F_HOST_QUEUE;
        return true;
    });
}

bool
AdminQ::program_service_queues (uint8_t pid, uint8_t cos_a, uint8_t cos_b,
                                uint64_t req_qstate, uint64_t resp_qstate)
{
    devq::qstate_s qs{};
    qs.cos = devq::cos_byte(cos_a, cos_b);
    qs.rings = devq::RINGS_ONE;
    qs.pid = pid;
    qs.flags = devq::QSTATE_F_ENABLED;
    return write_qstate(req_qstate, &qs, sizeof(qs)) && write_qstate(resp_qstate, &qs, sizeof(qs));
}

bool
AdminQ::InitService (adminq_pstate_v1_s *pstate, uint8_t pid, uint8_t cos_a, uint8_t cos_b,
                     uint64_t req_qstate, uint64_t resp_qstate,
                     sdk::platform::utils::program_info *, bool start)
{
    std::string args = "req_qstate=" + hex(req_qstate) + " resp_qstate=" + hex(resp_qstate);
    return serve("AdminQ::InitService", args, [&] {
        if (pstate == nullptr ||
            !program_service_queues(pid, cos_a, cos_b, req_qstate, resp_qstate)) {
            return false;
        }
        // What Init set up before the record came along goes into it.
        *pstate = *state_;
        pstate->flags |= ADMINQ_PSTATE_F_SERVICE;
        state_ = pstate;
        quiesced_ = !start;
        start_polling();
        return true;
    });
}

void
AdminQ::SetQueueStateMap (adminq_qstate_lookup_t admin_qstate)
{
    admin_qstate_ = std::move(admin_qstate);
}

// A record another process left: this LIF's, from a started service, and a
// driver's queue it names must be one of the LIF's admin queues, or the
// service would read rings from and complete into another queue's state.
bool
AdminQ::own_record (const adminq_pstate_v1_s &record) const
{
    if (record.lif != lif_ || !(record.flags & ADMINQ_PSTATE_F_SERVICE)) {
        return false;
    }
    if (!(record.flags & ADMINQ_PSTATE_F_HOST_QUEUE) || !admin_qstate_) {
        return true;
    }
    for (uint32_t qid = 0;; qid++) {
        const int64_t addr = admin_qstate_(qid);
        if (addr < 0) {
            return false;
        }
        if (static_cast<uint64_t>(addr) == record.host_qstate) {
            return true;
        }
    }
}

// A saved queue state names rings as Init would have set them up: of a
// size a driver may ask for and, for a host device, in the function's own
// host memory (its LIF's tag), else in card memory. Written back as it is,
// any other would have the service read and complete another function's
// memory.
bool
AdminQ::own_rings (const devq::qstate_s &qs) const
{
    if (qs.ring_size < devq::RING_SIZE_MIN || qs.ring_size > devq::RING_SIZE_MAX) {
        return false;
    }
    const struct {
        uint64_t addr;
        uint32_t slot_size;
    } rings[] = {{qs.ring_base, CMD_SIZE}, {qs.cq_ring_base, COMP_SIZE}};
    for (const auto &r : rings) {
        const bool host = r.addr & HOST_ADDR_BIT;
        uint64_t own = 0;
        if (host != host_dev_ ||
            (host && (!devq::own_addr(r.addr, lif_, &own) || own != r.addr ||
                      !ring_fits(r.addr & (hostmem::BUS_ADDR_LIMIT - 1), qs.ring_size,
                                 r.slot_size)))) {
            return false;
        }
    }
    return true;
}

bool
AdminQ::StatefulInit (adminq_pstate_v1_s *pstate, uint64_t req_qstate, uint64_t resp_qstate,
                      sdk::platform::utils::program_info *, bool start)
{
    std::string args = "req_qstate=" + hex(req_qstate) + " resp_qstate=" + hex(resp_qstate);
    return serve("AdminQ::StatefulInit", args, [&] {
        devq::qstate_s req, resp;
        if (pstate == nullptr || !own_record(*pstate) ||
            devq::qstate_read(req_qstate, &req) != sdk::SDK_RET_OK ||
            devq::qstate_read(resp_qstate, &resp) != sdk::SDK_RET_OK) {
            return false;
        }
        state_ = pstate;
        quiesced_ = !start;
        start_polling();
        return true;
    });
}

bool
AdminQ::HitlessInit (adminq_pstate_hitless_v1_s *hitless, uint8_t pid, uint8_t cos_a,
                     uint8_t cos_b, uint64_t req_qstate, uint64_t resp_qstate,
                     sdk::platform::utils::program_info *)
{
    std::string args = "req_qstate=" + hex(req_qstate) + " resp_qstate=" + hex(resp_qstate);
    return serve("AdminQ::HitlessInit", args, [&] {
        if (hitless == nullptr || !own_record(hitless->pstate) ||
            !program_service_queues(pid, cos_a, cos_b, req_qstate, resp_qstate)) {
            return false;
        }
        const adminq_pstate_v1_s &saved = hitless->pstate;
        if (saved.flags & ADMINQ_PSTATE_F_HOST_QUEUE) {
            // Commands the driver posted since the save are kept.
            host_qstate_s image;
            devq::qstate_s now;
            memcpy(&image, hitless->host_qstate, sizeof(image));
            if (!own_rings(image.qs) ||
                devq::qstate_read(saved.host_qstate, &now) != sdk::SDK_RET_OK) {
                return false;
            }
            image.qs.p_index = now.p_index;
            if (!write_qstate(saved.host_qstate, &image, sizeof(image))) {
                return false;
            }
        }
        own_ = saved;
        state_ = &own_;
        quiesced_ = false;
        start_polling();
        return true;
    });
}

void
AdminQ::HitlessSave (adminq_pstate_hitless_v1_s *hitless)
{
    note("AdminQ::HitlessSave");
    if (hitless == nullptr) {
        return;
    }
    memset(hitless, 0, sizeof(*hitless));
    hitless->pstate = *state_;
    if (state_->flags & ADMINQ_PSTATE_F_HOST_QUEUE) {
        devq::dma_read(state_->host_qstate, hitless->host_qstate, sizeof(hitless->host_qstate));
    }
}

bool
AdminQ::Quiesce (adminq_pstate_hitless_v1_s *hitless, sdk::platform::devapi *, bool disable)
{
    return serve("AdminQ::Quiesce", "disable=" + std::to_string(disable), [&] {
        quiesced_ = disable;
        if (disable && hitless) {
            HitlessSave(hitless);
        }
        return true;
    });
}

void
AdminQ::Flush (void)
{
    note("AdminQ::Flush");
    serve_posted();
}

void
AdminQ::PollStop (void)
{
    note("AdminQ::PollStop");
    stop_polling();
}

void
AdminQ::Reset (void)
{
    note("AdminQ::Reset");
    stop_polling();
    if (state_->flags & ADMINQ_PSTATE_F_HOST_QUEUE) {
        const host_qstate_s cleared{};
        write_qstate(state_->host_qstate, &cleared, sizeof(cleared));
    }
    state_->host_qstate = 0;
    state_->c_index = 0;
    state_->color = 1;
    state_->flags &= static_cast<uint8_t>(~ADMINQ_PSTATE_F_HOST_QUEUE);
}

void
AdminQ::start_polling (void)
{
    if (loop_ && poll_) {
        ev_timer_start(loop_, timer_);
        adminq_notices::join(this, loop_, on_doorbell);
    }
}

void
AdminQ::stop_polling (void)
{
    if (loop_) {
        ev_timer_stop(loop_, timer_);
    }
    adminq_notices::leave(this);
}

void
AdminQ::on_poll (struct ev_loop *, ev_timer *w, int)
{
    static_cast<AdminQ *>(w->data)->serve_posted();
}

// A doorbell of the LIF's admin queue qid: served at once when it is this
// queue (by the queue-state map, when the LIF gave one).
void
AdminQ::on_doorbell (void *obj, uint16_t lif, uint32_t qid)
{
    auto *q = static_cast<AdminQ *>(obj);
    if (lif == q->lif_ &&
        (!q->admin_qstate_ || q->admin_qstate_(qid) == int64_t(q->state_->host_qstate))) {
        q->serve_posted();
    }
}

// Serves the slots from the service's consumer index to the producer index
// the doorbell left, both taken modulo the ring.
void
AdminQ::serve_posted (void)
{
    const uint8_t needed = ADMINQ_PSTATE_F_SERVICE | ADMINQ_PSTATE_F_HOST_QUEUE;
    devq::qstate_s qs;
    if (quiesced_ || (state_->flags & needed) != needed ||
        devq::qstate_read(state_->host_qstate, &qs) != sdk::SDK_RET_OK ||
        !(qs.flags & devq::QSTATE_F_ENABLED) || qs.ring_size < devq::RING_SIZE_MIN ||
        qs.ring_size > devq::RING_SIZE_MAX) {
        return;
    }
    const uint64_t queue = state_->host_qstate;
    const uint32_t entries = 1u << qs.ring_size;
    const uint32_t p_index = qs.p_index % entries;
    state_->c_index = static_cast<uint16_t>(state_->c_index % entries);
    // A command may reset or quiesce the queue; then the pass ends.
    while (state_->c_index != p_index && state_->host_qstate == queue && !quiesced_) {
        serve_one(qs.ring_base, qs.cq_ring_base, entries, qs.flags & devq::QSTATE_F_INTR,
                  qs.intr);
    }
}

void
AdminQ::serve_one (uint64_t ring_base, uint64_t cq_ring_base, uint32_t entries, bool intr,
                   uint16_t intr_num)
{
    const uint16_t slot = state_->c_index;
    const uint64_t queue = state_->host_qstate;
    const uint8_t color = state_->color;
    std::fill(comp_.begin(), comp_.end(), 0);
    std::fill(req_data_.begin(), req_data_.end(), 0);
    std::fill(resp_data_.begin(), resp_data_.end(), 0);
    // Taken before it runs: a command is never run twice.
    state_->c_index = static_cast<uint16_t>((slot + 1) % entries);
    if (state_->c_index == 0) {
        state_->color ^= 1;
    }
    if (devq::dma_read(ring_base + uint64_t(slot) * CMD_SIZE, cmd_.data(), CMD_SIZE) ==
        sdk::SDK_RET_OK) {
        handler_(handler_obj_, cmd_.data(), req_data_.data(), comp_.data(), resp_data_.data());
    } else {
        comp_[0] = ADMINQ_STATUS_EFAULT;
    }
    if (state_->host_qstate != queue) {
        return;    // the command reset the queue: its rings are gone
    }
    memcpy(&comp_[COMP_INDEX_OFFSET], &slot, sizeof(slot));
    comp_[COLOR_OFFSET] = static_cast<uint8_t>((comp_[COLOR_OFFSET] & ~COLOR_BIT) |
                                               (color ? COLOR_BIT : 0));
    devq::dma_write(cq_ring_base + uint64_t(slot) * COMP_SIZE, comp_.data(), COMP_SIZE);
    if (intr) {
        devq::assert_intr(intr_num);
    }
}
