/*
 * Keeps a LIF's queue bookkeeping between runs of the command and sends commands over its admin
 * queue. The constructor loads the record from the LIF's host memory, adminq() sets the queue up
 * or resumes it from the saved cursor, and queue() and new_queue() hand out pointers into the
 * loaded record. Changes stay in this object until save() writes the whole record back. Those
 * pointers, and the doorbells made here, must not outlive the session.
 */
#include "driver_session.hpp"

#include <cstdio>
#include <cstring>

#include "hostsim/lif_lookup.hpp"

namespace hostsimcmd {

namespace {

constexpr uint32_t STATE_MAGIC = 0x48534431;    // "HSD1"
constexpr uint8_t ADMINQ_RING_SIZE = 4;    // 16 commands, as a driver has them

std::span<uint8_t>
bytes_of (saved_lif_s &s)
{
    return {reinterpret_cast<uint8_t *>(&s), sizeof(s)};
}

}    // namespace

driver_session::driver_session(const function_s &fn, uint16_t lif)
    : fn_(fn), lif_(lif), host_fn_(static_cast<uint16_t>(fn.lif_base + lif), true)
{
    // Memory without the magic, as after a card reset or forget(), starts an empty record, and so
    // does a read that fails.
    if (!host_fn_.read(STATE_ADDR, bytes_of(state_)) || state_.magic != STATE_MAGIC) {
        state_ = {};
        state_.magic = STATE_MAGIC;
    }
}

bool
driver_session::save (void)
{
    // While the queue object exists it holds the current cursor; the copy in state_ is brought up
    // to date only here. If this run never opened the queue, the loaded cursor is written back
    // unchanged.
    if (adminq_) {
        state_.adminq = adminq_->cursor();
    }
    return host_fn_.write(STATE_ADDR, bytes_of(state_));
}

bool
driver_session::forget (const function_s &fn, uint16_t lif)
{
    const hostsim::host_function host_fn(static_cast<uint16_t>(fn.lif_base + lif), true);
    // Zeroing wipes the magic too, which is what makes the next constructor start afresh.
    return host_fn.zero(STATE_ADDR, sizeof(saved_lif_s));
}

hostsim::doorbell
driver_session::doorbell_of (uint16_t pid, uint8_t hw_type, uint32_t hw_index) const
{
    // BAR 2 holds a doorbell page for each of the function's LIFs, in order.
    if (fn_.host != nullptr) {
        // LIF 2's page, for example, starts 2 x VORTA_DB_PAGE_SIZE above BAR 2.
        return hostsim::bar_doorbell({fn_.host, fn_.bar2 + uint64_t(lif_) * VORTA_DB_PAGE_SIZE,
                                      pid, hw_type, hw_index});
    }
    const std::optional<uint64_t> qstate =
        hostsim::mapped_qstate_addr(fn_.lif_base + lif_, hw_type, hw_index);
    if (!qstate) {
        // The failed lookup shows up when the doorbell is rung, as a message and false, not when
        // it is made.
        return [this, hw_type, hw_index](uint16_t) {
            fprintf(stderr,
                    "hostsim: the chip's queue-state map has no queue %u of type %u for LIF %u\n",
                    hw_index, hw_type, fn_.lif_base + lif_);
            return false;
        };
    }
    return hostsim::qstate_doorbell(*qstate);
}

hostsim::admin_queue *
driver_session::adminq (void)
{
    if (adminq_) {
        return &*adminq_;
    }
    const hostsim::adminq_rings rings = {ADMINQ_RING, ADMINQ_CQ, ADMINQ_RING_SIZE, 0};
    // With the flag set by an earlier run, the rings keep their contents and no Q_INIT is sent;
    // only the queue object is rebuilt.
    if (!state_.adminq_up) {
        // The rings must be empty before the device learns of them. A ring size of 4 means 16
        // entries, hence the shift.
        if (!host_fn_.zero(ADMINQ_RING, uint64_t(sizeof(vorta_dev_cmd)) << ADMINQ_RING_SIZE) ||
            !host_fn_.zero(ADMINQ_CQ, uint64_t(sizeof(vorta_dev_cmd_comp)) << ADMINQ_RING_SIZE)) {
            fprintf(stderr, "hostsim: host memory refused the admin queue's rings\n");
            return nullptr;
        }
        hostsim::q_init_s q;
        q.lif_index = lif_;
        q.type = VORTA_QTYPE_ADMINQ;
        q.flags = VORTA_QINIT_F_ENA;
        q.ring_size = ADMINQ_RING_SIZE;
        q.ring = ADMINQ_RING;
        q.cq_ring = ADMINQ_CQ;
        const hostsim::devcmd_answer a = fn_.page->run(hostsim::q_init_cmd(q));
        if (!a.done || a.comp.status != VORTA_RC_SUCCESS) {
            fprintf(stderr, "hostsim: the admin queue's Q_INIT %s (status %u)\n",
                    a.done ? "failed" : "had no answer", a.comp.status);
            return nullptr;
        }
        const hostsim::q_hw_s hw = hostsim::q_init_answer(a.comp);
        // Saved because later runs skip Q_INIT and could not otherwise learn where the doorbell
        // is.
        state_.adminq_up = 1;
        state_.adminq_hw_type = hw.hw_type;
        state_.adminq_hw_index = hw.hw_index;
        state_.adminq = {};
    }
    adminq_.emplace(host_fn_, rings,
                    doorbell_of(0, state_.adminq_hw_type, state_.adminq_hw_index), fn_.wait,
                    state_.adminq);
    return &*adminq_;
}

std::optional<vorta_dev_cmd_comp>
driver_session::run (const vorta_dev_cmd &cmd, const char *what)
{
    hostsim::admin_queue *q = adminq();
    if (q == nullptr) {
        return std::nullopt;
    }
    if (!q->post(cmd)) {
        fprintf(stderr, "hostsim: %s: the admin queue took no command\n", what);
        return std::nullopt;
    }
    const std::optional<vorta_dev_cmd_comp> comp = q->wait_completion();
    if (!comp) {
        fprintf(stderr, "hostsim: %s: no completion on the admin queue\n", what);
        // Its late answer must not pass for a later command's: the next
        // run sets the queue up afresh.
        state_.adminq_up = 0;
        // Without this, adminq() would return the old object before it looked at adminq_up.
        adminq_.reset();
    }
    return comp;
}

saved_queue_s *
driver_session::queue (uint8_t type, uint32_t index)
{
    for (saved_queue_s &q : state_.queues) {
        if (q.used && q.type == type && q.index == index) {
            return &q;
        }
    }
    fprintf(stderr, "hostsim: LIF %u has no %s queue %u set up by q_init\n", lif_,
            type == VORTA_QTYPE_TXQ ? "transmit" : "receive", index);
    return nullptr;
}

uint32_t
driver_session::position (const saved_queue_s &q) const
{
    // Pointer arithmetic within state_.queues: q must be a reference that queue() or new_queue()
    // gave, not a copy.
    return static_cast<uint32_t>(&q - state_.queues);
}

saved_queue_s *
driver_session::new_queue (uint8_t type, uint32_t index)
{
    saved_queue_s *free_slot = nullptr;
    // The loop goes on past the first free slot, since a record of the same type and index may lie
    // further on and must be reused rather than doubled. A free slot is returned with used still
    // 0, for the caller to fill in.
    for (saved_queue_s &q : state_.queues) {
        if (q.used && q.type == type && q.index == index) {
            return &q;
        }
        if (!q.used && free_slot == nullptr) {
            free_slot = &q;
        }
    }
    if (free_slot == nullptr) {
        fprintf(stderr, "hostsim: LIF %u keeps at most %u queues\n", lif_, MAX_SAVED_QUEUES);
    }
    return free_slot;
}

}    // namespace hostsimcmd
