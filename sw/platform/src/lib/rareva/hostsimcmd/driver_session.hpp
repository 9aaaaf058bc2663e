// The host driver's side that outlives one run of the command: a LIF's
// admin queue and its transmit and receive queues as earlier runs set them
// up (rings, producer and consumer indexes, colours), kept in a page of the
// function's own host memory, as a driver keeps its bookkeeping in its own
// memory; a card reset empties it with the rest of host memory.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hostsim/admin_queue.hpp"
#include "hostsim/data_queue.hpp"
#include "hostsim/devcmd_client.hpp"
#include "hostsim/doorbell.hpp"
#include "hostsim/queue_cmds.hpp"

namespace hostside {
class host;
}

namespace hostsimcmd {

// How this run reaches the function.
struct function_s {
    hostsim::devcmd_client *page;
    hostside::host *host;     // over the bus, else null
    uint64_t bar2;            // over the bus
    uint32_t lif_base;        // the hardware id of the function's LIF 0
    hostsim::wait_policy wait;
};

constexpr uint32_t MAX_SAVED_QUEUES = 32;

// The simulator's own host memory in each LIF's space, above what a user
// hands over: its bookkeeping, its admin queue's rings, and the buffers of
// tx and rx (one per ring slot per queue record).
constexpr uint64_t OWN_MEMORY = 0x8000000000ull;
constexpr uint64_t STATE_ADDR = OWN_MEMORY;
constexpr uint64_t ADMINQ_RING = OWN_MEMORY + 0x10000;
constexpr uint64_t ADMINQ_CQ = OWN_MEMORY + 0x20000;
// The LIF's information block that LIF_INIT hands over (VORTA_LIF_INFO_SIZE).
constexpr uint64_t LIF_INFO_ADDR = OWN_MEMORY + 0x30000;
constexpr uint64_t RX_BUF_BASE = OWN_MEMORY + (1ull << 36);
constexpr uint64_t TX_BUF_BASE = OWN_MEMORY + (2ull << 36);
constexpr uint64_t BUF_SLOT = 16384;
constexpr uint8_t MAX_RING_SIZE = 16;
constexpr uint64_t QUEUE_BUF_SPAN = BUF_SLOT << MAX_RING_SIZE;
static_assert(QUEUE_BUF_SPAN * MAX_SAVED_QUEUES <= TX_BUF_BASE - RX_BUF_BASE);

struct saved_queue_s {
    uint8_t used;
    uint8_t type;
    uint8_t hw_type;
    uint32_t index;
    uint32_t hw_index;
    hostsim::queue_rings rings;
    hostsim::ring_cursor cursor;
};

struct saved_lif_s {
    uint32_t magic;
    uint8_t adminq_up;
    uint8_t adminq_hw_type;
    uint32_t adminq_hw_index;
    hostsim::adminq_cursor adminq;
    saved_queue_s queues[MAX_SAVED_QUEUES];
};

class driver_session {
public:
    driver_session(const function_s &fn, uint16_t lif);
    driver_session(const driver_session &) = delete;
    driver_session &operator=(const driver_session &) = delete;

    // The LIF's admin queue, brought up on the command page the first
    // time; null (after a message) when that fails.
    hostsim::admin_queue *adminq(void);
    // A command on the admin queue; none after a message.
    std::optional<vorta_dev_cmd_comp> run(const vorta_dev_cmd &cmd, const char *what);

    // A queue a q_init of this or an earlier run set up; null after a
    // message when there is none.
    saved_queue_s *queue(uint8_t type, uint32_t index);
    saved_queue_s *new_queue(uint8_t type, uint32_t index);
    // Where the queue's record lies among the LIF's, below MAX_SAVED_QUEUES.
    uint32_t position(const saved_queue_s &q) const;
    hostsim::doorbell doorbell_of(uint16_t pid, uint8_t hw_type, uint32_t hw_index) const;

    const hostsim::host_function &function(void) const { return host_fn_; }
    const function_s &fn(void) const { return fn_; }
    uint16_t lif(void) const { return lif_; }

    // Writes the bookkeeping back for the next run; false when host memory
    // refused it.
    bool save(void);

    // The LIF's bookkeeping dropped, after a LIF_INIT or LIF_RESET.
    static bool forget(const function_s &fn, uint16_t lif);

private:
    function_s fn_;
    uint16_t lif_;
    hostsim::host_function host_fn_;
    saved_lif_s state_{};
    std::optional<hostsim::admin_queue> adminq_;
};

// The driver's commands beyond the command page's: checked (false for a
// bad argument), then run (false after a message when the card refused or
// did not answer). args holds the command's arguments, optional ones
// included when given.
struct queue_command_s {
    const char *name;
    int min_args;
    int max_args;
    bool (*check)(char **args, int nargs);
    bool (*run)(driver_session &s, char **args, int nargs);
    bool takes_lif;    // the LIF is the first argument, else the session's
};

const queue_command_s *find_queue_command(const char *name);

}    // namespace hostsimcmd
