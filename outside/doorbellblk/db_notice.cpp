#include "doorbell/db_notice.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace doorbell {

namespace {

// One unbound sending socket for the process: each notice names its
// destination, so that the servers may come and go.
int
sender (void)
{
    static const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd;
}

}    // namespace

bool
db_notice_send (uint16_t lif, uint8_t qtype, uint32_t qid)
{
    const std::string path = db_notice_path(qtype);
    sockaddr_un sa{};
    if (sender() < 0 || path.empty() || path.size() >= sizeof(sa.sun_path)) {
        return false;
    }
    sa.sun_family = AF_UNIX;
    memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    const db_notice_s notice{lif, qtype, qid};
    return sendto(sender(), &notice, sizeof(notice), MSG_DONTWAIT,
                  reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) == sizeof(notice);
}

}    // namespace doorbell
