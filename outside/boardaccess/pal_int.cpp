#include "sdk/lib/pal/pal_int.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "callrecord/callrecord.hpp"
#include "sdk/card_root.hpp"

namespace sdk::lib {

namespace {

// MSI message addresses the stand-in hands out, one 4-byte doorbell each:
// vector n has address k_msi_base + 4n and data n + 1. A vector is a
// datagram socket at "/var/run/msi/<n>" below the card root, so that a
// device model in any process of the card can fire it.
constexpr uint64_t k_msi_base = 0xfee00000;
constexpr uint32_t k_msi_vectors = 256;
constexpr const char k_msi_dir[] = "/var/run/msi";
constexpr const char *k_names[] = {"pciemac"};

struct interrupts_s {
    std::mutex lock;    // guards what follows
    std::map<std::string, pal_int_t *> named;
};

interrupts_s &
interrupts (void)
{
    static interrupts_s i;
    return i;
}

bool
known_name (const char *name)
{
    for (const char *n : k_names) {
        if (name && strcmp(name, n) == 0) {
            return true;
        }
    }
    return false;
}

int
fire (int fd)
{
    const uint64_t one = 1;
    return write(fd, &one, sizeof(one)) == sizeof(one) ? 0 : -1;
}

// The socket address of vector n; false when the card root gives no place
// for it or the path is too long for a socket.
bool
vector_address (uint32_t n, sockaddr_un *addr)
{
    const std::string path = sdk::card_path(std::string(k_msi_dir) + "/" + std::to_string(n));
    if (path.empty() || path.size() >= sizeof(addr->sun_path)) {
        return false;
    }
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when a socket at the address still has its owner: a datagram
// connect to the file of a socket nobody holds is refused.
bool
vector_held (const sockaddr_un &addr)
{
    const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return true;
    }
    const bool refused =
        connect(probe, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) < 0 &&
        errno == ECONNREFUSED;
    close(probe);
    return !refused;
}

// Binds fd to the lowest vector free on the card: its number, or -1.
// Callers hold the directory's lock, so that two processes never take
// the same left-over file.
int
bind_free_vector (int fd)
{
    for (uint32_t n = 0; n < k_msi_vectors; n++) {
        sockaddr_un addr;
        if (!vector_address(n, &addr)) {
            return -1;
        }
        const auto *sa = reinterpret_cast<const sockaddr *>(&addr);
        if (bind(fd, sa, sizeof(addr)) == 0) {
            return static_cast<int>(n);
        }
        if (errno != EADDRINUSE || vector_held(addr)) {
            continue;
        }
        // Left by a process that ended without closing it.
        unlink(addr.sun_path);
        if (bind(fd, sa, sizeof(addr)) == 0) {
            return static_cast<int>(n);
        }
    }
    return -1;
}

int
open_vector (int *fd)
{
    const std::string dir = sdk::card_path(k_msi_dir);
    std::error_code ec;
    if (dir.empty()) {
        return -1;
    }
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        return -1;
    }
    const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        return -1;
    }
    int n = -1;
    *fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (*fd >= 0 && flock(dir_fd, LOCK_EX) == 0) {
        n = bind_free_vector(*fd);
        flock(dir_fd, LOCK_UN);
    }
    close(dir_fd);
    if (n < 0 && *fd >= 0) {
        close(*fd);
        *fd = -1;
    }
    return n;
}

// The vector an MSI address names, or -1.
int
vector_of (uint64_t msgaddr)
{
    if (msgaddr < k_msi_base || (msgaddr - k_msi_base) % 4 != 0 ||
        (msgaddr - k_msi_base) / 4 >= k_msi_vectors) {
        return -1;
    }
    return static_cast<int>((msgaddr - k_msi_base) / 4);
}

// One unbound socket of the process that sends every MSI.
int
sender (void)
{
    static const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd;
}

}    // namespace

int
pal_int_open_msi (pal_int_t *pal_int, uint64_t *msgaddr, uint32_t *msgdata)
{
    return callrecord::serve("pal_int_open_msi", "", [&] {
        int fd = -1;
        const int n = open_vector(&fd);
        if (n < 0) {
            return -1;
        }
        *pal_int = {fd, k_msi_base + 4 * uint64_t(n), uint32_t(n + 1)};
        *msgaddr = pal_int->msgaddr;
        *msgdata = pal_int->msgdata;
        return 0;
    });
}

int
pal_int_open (pal_int_t *pal_int, const char *name)
{
    return callrecord::serve("pal_int_open", std::string("name=") + (name ? name : "null"), [&] {
        if (!known_name(name)) {
            return -1;
        }
        interrupts_s &i = interrupts();
        std::lock_guard<std::mutex> guard(i.lock);
        if (i.named.count(name)) {
            return -1;    // one holder at a time
        }
        int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        *pal_int = {fd, 0, 0};
        i.named[name] = pal_int;
        return 0;
    });
}

void
pal_int_close (pal_int_t *pal_int)
{
    interrupts_s &i = interrupts();
    {
        std::lock_guard<std::mutex> guard(i.lock);
        for (auto it = i.named.begin(); it != i.named.end();) {
            it = it->second == pal_int ? i.named.erase(it) : std::next(it);
        }
    }
    sockaddr_un addr;
    const int n = vector_of(pal_int->msgaddr);
    if (pal_int->fd >= 0 && n >= 0 && vector_address(uint32_t(n), &addr)) {
        unlink(addr.sun_path);
    }
    if (pal_int->fd >= 0) {
        close(pal_int->fd);
    }
    pal_int->fd = -1;
}

int
pal_int_ack (pal_int_t *pal_int)
{
    // Every firing since the last take is taken at once: an MSI's datagrams
    // are drained as an eventfd's count is.
    uint64_t buf = 0;
    int taken = 0;
    while (read(pal_int->fd, &buf, sizeof(buf)) > 0) {
        taken++;
    }
    return taken > 0 ? 0 : -1;
}

int
pal_int_fire_msi (uint64_t msgaddr, uint32_t msgdata)
{
    const int n = vector_of(msgaddr);
    sockaddr_un addr;
    if (n < 0 || msgdata != uint32_t(n + 1) || !vector_address(uint32_t(n), &addr)) {
        return -1;
    }
    const ssize_t sent = sendto(sender(), &msgdata, sizeof(msgdata), MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
    // A full socket has firings its owner has not taken yet: this one is
    // among them.
    return sent == sizeof(msgdata) || errno == EAGAIN ? 0 : -1;
}

int
pal_int_raise (const char *name)
{
    interrupts_s &i = interrupts();
    std::lock_guard<std::mutex> guard(i.lock);
    auto it = name ? i.named.find(name) : i.named.end();
    return it == i.named.end() ? -1 : fire(it->second->fd);
}

}    // namespace sdk::lib
