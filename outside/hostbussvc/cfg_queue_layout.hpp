// The shared queue's layout, between the host's side and the service.
#pragma once

#include <atomic>
#include <cstdint>

#include "pciesvc/cfg_queue.hpp"

namespace pciesvc {

constexpr int NPORTS = 8;

enum slot_state_t : uint32_t {
    SLOT_FREE = 0,
    SLOT_POSTED = 1,
    SLOT_ANSWERED = 2,
    SLOT_FILLING = 3,    // claimed by the host, not yet posted
    SLOT_SERVING = 4,    // taken by the service, not yet answered
};

struct cfg_slot_s {
    std::atomic<uint32_t> state;
    int32_t status;
    cfg_access_s access;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

struct cfg_queue_s {
    cfg_slot_s slot[CFGQ_DEPTH];
};

// The port's queue, or null for a bad port or no shared file.
cfg_queue_s *cfg_queue(int port);

}    // namespace pciesvc
