// Unix datagram sockets at a path, as the card's blocks use them to wake
// the processes that serve them: a notice sent never blocks nor waits for
// a reader, and a server binds its path, taking it over from a server that
// ended without removing it.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace sdk {

// The address of path; false when path is empty or too long for one.
inline bool
dgram_addr (const std::string &path, sockaddr_un *sa)
{
    *sa = {};
    sa->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(sa->sun_path)) {
        return false;
    }
    memcpy(sa->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Sends one datagram to path from one unbound socket of the process; false
// when nobody is bound there, its queue is full or path is none.
inline bool
dgram_send (const std::string &path, const void *data, size_t len)
{
    static const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un sa;
    return fd >= 0 && dgram_addr(path, &sa) &&
           sendto(fd, data, len, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&sa),
                  sizeof(sa)) == ssize_t(len);
}

// A datagram socket (socket flags beside SOCK_DGRAM, e.g. SOCK_NONBLOCK)
// bound at path, its directory made first and a socket file left there
// before removed; -1 with the reason in *err.
inline int
dgram_bind (const std::string &path, int flags, std::string *err)
{
    sockaddr_un sa;
    if (!dgram_addr(path, &sa)) {
        *err = "no socket path: \"" + path + "\"";
        return -1;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) != 0) {
        *err = "cannot bind " + path + ": " + strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

}    // namespace sdk
