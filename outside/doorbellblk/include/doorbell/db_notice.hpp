// The notice the doorbell block sends when a doorbell schedules a queue: a
// datagram of 7 packed bytes (LIF, queue type, queue id; little endian) to
// the Unix datagram socket "/var/run/doorbell/<type>" below the card root,
// when a process has bound it. The process that serves queues of that type
// (the agent's admin queues for type 2, the packet engine for type 1)
// binds it and serves the named queue at once; nobody bound, the notice is
// dropped and the queue waits for its server's own sweep.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/card_root.hpp"

namespace doorbell {

struct __attribute__((packed)) db_notice_s {
    uint16_t lif;
    uint8_t qtype;
    uint32_t qid;
};
static_assert(sizeof(db_notice_s) == 7);

// The socket's path for a queue type; empty when the card root is none.
inline std::string
db_notice_path (uint8_t qtype)
{
    return sdk::card_path("/var/run/doorbell/" + std::to_string(qtype));
}

// Sends the notice without waiting; false when nobody has bound the socket
// or its queue is full (the notice is dropped).
bool db_notice_send(uint16_t lif, uint8_t qtype, uint32_t qid);

}    // namespace doorbell
