// How a host driver tells the card that a queue has new descriptors: it
// hands over the queue's new producer index. Over the bus it writes the
// 64-bit doorbell value (the index and the queue's hw_index) into the
// queue's word of BAR 2, at the page of its pid and the word of its
// hw_type, as a driver on a real host does. Through the card's mapping it
// sets the producer index in the queue's state, which is what the chip
// does when such a write arrives.
#pragma once

#include <cstdint>
#include <functional>

namespace hostside {
class host;
}

namespace hostsim {

// False when the card could not be told.
using doorbell = std::function<bool(uint16_t p_index)>;

doorbell qstate_doorbell(uint64_t qstate_addr);

// A queue's word in a function's BAR 2 as the host placed it, and the
// hw_index and hw_type its Q_INIT answered.
struct bar_doorbell_s {
    hostside::host *host;
    uint64_t bar2;    // host address
    uint16_t pid;
    uint8_t hw_type;
    uint32_t hw_index;
};

doorbell bar_doorbell(const bar_doorbell_s &db);

}    // namespace hostsim
