// The admin queues' doorbell notices: one socket for the process, bound at
// the admin type's notice path on the loop of the first queue that joins,
// and the queues it wakes. A queue joins while it polls; a notice serves
// the queues of the LIF it names at once (each queue decides whether the
// queue id is its own). Queues on another loop are left to their poll.
#pragma once

#include <cstdint>

struct ev_loop;

namespace adminq_notices {

using wake_t = void (*)(void *queue, uint16_t lif, uint32_t qid);

void join(void *queue, struct ev_loop *loop, wake_t wake);
void leave(void *queue);

}    // namespace adminq_notices
