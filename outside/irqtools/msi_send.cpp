#include "msi_send.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace irq_regs {

namespace {

// One unbound datagram socket for the process's messages, to every port.
int
sender (void)
{
    static const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd;
}

}    // namespace

bool
msi_send (uint32_t port, const intr_msi_s &msg)
{
    const std::string path = intr_msi_path(port);
    sockaddr_un to = {};
    to.sun_family = AF_UNIX;
    if (sender() < 0 || path.empty() || path.size() >= sizeof(to.sun_path)) {
        return false;
    }
    memcpy(to.sun_path, path.c_str(), path.size() + 1);
    return sendto(sender(), &msg, sizeof(msg), MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr *>(&to), sizeof(to)) == ssize_t(sizeof(msg));
}

}    // namespace irq_regs
