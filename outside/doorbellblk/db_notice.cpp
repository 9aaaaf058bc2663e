/*
 * Packs a queue's identity into one datagram for the socket chosen by its type.
 */
#include "doorbell/db_notice.hpp"

#include "sdk/dgram_socket.hpp"

namespace doorbell {

bool
db_notice_send (uint16_t lif, uint8_t qtype, uint32_t qid)
{
    const db_notice_s notice{lif, qtype, qid};
    return sdk::dgram_send(db_notice_path(qtype), &notice, sizeof(notice));
}

}    // namespace doorbell
