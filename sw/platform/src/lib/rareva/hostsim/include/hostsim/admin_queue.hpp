// A host driver's side of a LIF's admin queue: 64-byte commands into its
// request ring, the doorbell rung with the producer index (hostsim/
// doorbell.hpp), and 16-byte completions taken from its completion ring in order.
// A completion is this pass's when bit 7 of its byte 15 carries the pass's
// colour (1 on the first pass, flipped at each wrap); bytes 2-3 name the
// slot it answers.
#pragma once

#include <cstdint>
#include <optional>

#include "hostsim/doorbell.hpp"
#include "hostsim/host_function.hpp"
#include "hostsim/wait_policy.hpp"
#include "rareva/vorta_if.hpp"

namespace hostsim {

struct adminq_rings {
    uint64_t ring;           // 2^ring_size commands, the driver's address
    uint64_t cq_ring;        // as many completions
    uint8_t ring_size;
    uint64_t qstate_addr;    // the queue's state in card memory
};

// Where the driver's side stands, for a driver that carries on in another
// process.
struct adminq_cursor {
    uint16_t p_index = 0;
    uint16_t c_index = 0;
    uint8_t color = 1;
};

class admin_queue {
public:
    // Zeroes both rings, as a driver does before it hands them over.
    // Rung through the queue's state (rings.qstate_addr).
    admin_queue(host_function fn, adminq_rings rings, wait_policy wait);
    // Rung through db; carries on from at without touching the rings.
    admin_queue(host_function fn, adminq_rings rings, doorbell db, wait_policy wait,
                adminq_cursor at);

    // False (nothing posted) when the ring is full (one slot always stays
    // free), host memory refuses the write or the doorbell fails.
    bool post(const vorta_dev_cmd &cmd);
    // The completion of the oldest command still outstanding; none when
    // nothing is outstanding or it did not come within the wait's limit.
    std::optional<vorta_dev_cmd_comp> wait_completion(void);
    std::optional<vorta_dev_cmd_comp> run(const vorta_dev_cmd &cmd);

    uint32_t outstanding(void) const { return (p_index_ + entries_ - c_index_) % entries_; }
    bool rings_cleared(void) const { return rings_cleared_; }
    adminq_cursor cursor(void) const { return {p_index_, c_index_, color_}; }

private:
    bool completion_ready(vorta_dev_cmd_comp *comp) const;

    host_function fn_;
    adminq_rings rings_;
    doorbell db_;
    wait_policy wait_;
    uint32_t entries_;
    uint16_t p_index_ = 0;
    uint16_t c_index_ = 0;
    uint8_t color_ = 1;
    bool rings_cleared_;
};

}    // namespace hostsim
