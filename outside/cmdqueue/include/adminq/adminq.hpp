// A LIF's admin queue: the driver posts 64-byte commands into its request
// ring and rings the doorbell (the producer index in the queue's state in
// card memory); the service takes the queue's commands on its libev loop, at
// once when the doorbell's notice names the queue and at every poll. It
// hands each command once to the command callback, posts the 16-byte completion the
// callback filled into the driver's completion ring at the same slot (with
// the slot at bytes 2-3 and the pass's colour in bit 7 of byte 15) and
// raises the queue's interrupt.
//
// Ring indexes the driver wrote are taken modulo the ring size: the service
// never reads or writes outside the rings. For a host device the rings are
// in the function's own host memory (its LIF's tagged addresses), for the
// card's own functions in card memory.
//
// What the service needs to resume after a restart lives in the caller's
// persistent record (adminq_pstate_v1_s) and, for a hitless upgrade, in the
// hitless record. Calls are logged through callrecord under their names
// ("AdminQ::Init", ...), and those answering true or false can be failed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ev_loop;
struct ev_timer;

namespace devq {
struct qstate_s;
}
namespace sdk::lib {
class mem_allocator;
}
namespace sdk::platform {
class devapi;
}
namespace sdk::platform::utils {
class program_info;
}

// Runs one command: fills comp (status at byte 0) and may use both data
// buffers, which start zeroed.
using adminq_cb_t = void (*)(void *obj, void *cmd, void *req_data, void *comp,
                             void *resp_data);

// The card address of the state of the LIF's admin queue qid as the
// queue-state map gives it, negative past its last admin queue.
using adminq_qstate_lookup_t = std::function<int64_t(uint32_t qid)>;

// The completion's status when the command could not be read from the ring.
constexpr uint8_t ADMINQ_STATUS_EFAULT = 11;

constexpr uint8_t ADMINQ_PSTATE_F_SERVICE = 1u << 0;       // InitService done
constexpr uint8_t ADMINQ_PSTATE_F_HOST_QUEUE = 1u << 1;    // the driver's queue is set up

struct __attribute__((packed)) adminq_pstate_v1_s {
    uint64_t host_qstate;    // the driver's queue state in card memory
    uint16_t lif;            // whose record this is
    uint16_t c_index;        // the next slot to serve
    uint8_t color;           // of this pass's completions
    uint8_t flags;           // ADMINQ_PSTATE_F_
};
static_assert(sizeof(adminq_pstate_v1_s) == 14);

struct __attribute__((packed)) adminq_pstate_hitless_v1_s {
    adminq_pstate_v1_s pstate;
    uint8_t host_qstate[128];    // the driver's queue state at the save
    uint8_t reserved[124];       // room for later versions of the record
};
static_assert(sizeof(adminq_pstate_hitless_v1_s) == 266);

class AdminQ {
public:
    static constexpr uint32_t CMD_SIZE = 64;
    static constexpr uint32_t COMP_SIZE = 16;
    static constexpr uint32_t DATA_SIZE = 4096;
    static constexpr uint32_t QSTATE_SIZE = 128;
    static constexpr double POLL_INTERVAL = 0.001;    // seconds

    // The request and response queues are the service's own (their states
    // programmed by InitService); poll false leaves the driver's queue to
    // Flush alone. The allocator is not needed: a command and its data are
    // handed to the callback from the service's own buffers.
    AdminQ(const char *name, uint16_t lif, uint8_t req_qtype, uint32_t req_qid,
           uint16_t req_ring_size, uint8_t resp_qtype, uint32_t resp_qid,
           uint16_t resp_ring_size, uint32_t intr_base, adminq_cb_t handler, void *handler_obj,
           struct ev_loop *loop, bool host_dev, sdk::lib::mem_allocator *alloc, bool poll);
    ~AdminQ();
    AdminQ(const AdminQ &) = delete;
    AdminQ &operator=(const AdminQ &) = delete;

    // The driver's queue: 2^ring_size commands (ring_size 2 to 16) and as
    // many completions, the interrupt intr_base + intr_index; false for a
    // ring or interrupt that is none (a host device's ring ending past the
    // bus addresses among them) or a state outside card memory.
    bool Init(uint64_t ring_base, uint64_t cq_ring_base, uint8_t ring_size,
              uint64_t qstate_addr, uint16_t intr_index, uint16_t pid, uint8_t cos_a,
              uint8_t cos_b, bool enable, bool intr, bool debug);
    // Starts the service with its state kept in the record (start false:
    // set up, but paused until Quiesce(..., false)).
    bool InitService(adminq_pstate_v1_s *pstate, uint8_t pid, uint8_t cos_a, uint8_t cos_b,
                     uint64_t req_qstate, uint64_t resp_qstate,
                     sdk::platform::utils::program_info *pinfo, bool start);
    // The LIF's admin queue states, for checking the driver's queue a
    // record names; without them a record's queue state is taken as it is.
    void SetQueueStateMap(adminq_qstate_lookup_t admin_qstate);
    // Resumes from the record of a previous process; false for a record of
    // another LIF, of a service never started or (with the queue-state map)
    // of a driver's queue state that is not one of the LIF's admin queues.
    bool StatefulInit(adminq_pstate_v1_s *pstate, uint64_t req_qstate, uint64_t resp_qstate,
                      sdk::platform::utils::program_info *pinfo, bool start);
    // Resumes from a hitless record, writing the saved driver's queue state
    // back (with the producer index the doorbell left since); refused as
    // StatefulInit refuses the record, and for a saved queue state whose
    // rings are not the function's own or of no size a driver may ask for.
    bool HitlessInit(adminq_pstate_hitless_v1_s *hitless, uint8_t pid, uint8_t cos_a,
                     uint8_t cos_b, uint64_t req_qstate, uint64_t resp_qstate,
                     sdk::platform::utils::program_info *pinfo);
    void HitlessSave(adminq_pstate_hitless_v1_s *hitless);
    // disable: no command is taken any more (and the state is saved into
    // the hitless record when given); else commands are taken again.
    bool Quiesce(adminq_pstate_hitless_v1_s *hitless, sdk::platform::devapi *dev_api,
                 bool disable);
    // Serves every command posted by now.
    void Flush(void);
    void PollStop(void);
    // Stops polling and forgets the driver's queue, clearing its state.
    void Reset(void);

private:
    bool own_record(const adminq_pstate_v1_s &record) const;
    bool own_rings(const devq::qstate_s &qs) const;
    bool program_service_queues(uint8_t pid, uint8_t cos_a, uint8_t cos_b, uint64_t req_qstate,
                                uint64_t resp_qstate);
    void start_polling(void);
    void stop_polling(void);
    void serve_posted(void);
    void serve_one(uint64_t ring_base, uint64_t cq_ring_base, uint32_t entries, bool intr,
                   uint16_t intr_num);
    static void on_poll(struct ev_loop *loop, struct ev_timer *w, int revents);
    static void on_doorbell(void *obj, uint16_t lif, uint32_t qid);

    std::string name_;
    uint16_t lif_;
    uint32_t intr_base_;
    adminq_cb_t handler_;
    void *handler_obj_;
    struct ev_loop *loop_;
    bool host_dev_;
    bool poll_;
    ev_timer *timer_;
    adminq_pstate_v1_s own_{};             // until InitService hands a record
    adminq_pstate_v1_s *state_ = &own_;
    bool quiesced_ = false;
    adminq_qstate_lookup_t admin_qstate_;
    std::vector<uint8_t> cmd_, comp_, req_data_, resp_data_;
};
