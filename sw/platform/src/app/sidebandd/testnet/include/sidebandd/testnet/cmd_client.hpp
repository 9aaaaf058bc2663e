// A client of the daemon's command socket, as the command line is.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>


namespace sidebandd::testnet {

struct cmd_reply_s {
    bool connected = false;
    std::string reply;    // everything read up to the end of the stream
};

// Connects to the socket at path, sends the request with the descriptors
// (in one message) and reads to the end of the stream.
inline cmd_reply_s
cmd_request (const std::string &path, const std::string &request, const std::vector<int> &fds)
{
    cmd_reply_s r;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        close(s);
        return r;
    }
    r.connected = true;
    iovec iov = {const_cast<char *>(request.data()), request.size()};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const size_t fd_bytes = fds.size() * sizeof(int);
    std::vector<cmsghdr> control((CMSG_SPACE(fd_bytes) + sizeof(cmsghdr) - 1) / sizeof(cmsghdr));
    if (!fds.empty()) {
        msg.msg_control = control.data();
        msg.msg_controllen = CMSG_SPACE(fd_bytes);
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fd_bytes);
        memcpy(CMSG_DATA(c), fds.data(), fd_bytes);
    }
    if (request.empty() && fds.empty()) {
        shutdown(s, SHUT_WR);
    } else {
        sendmsg(s, &msg, MSG_NOSIGNAL);
    }
    char buf[512];
    pollfd p = {s, POLLIN, 0};
    while (poll(&p, 1, 5000) == 1) {
        ssize_t n = read(s, buf, sizeof(buf));
        if (n <= 0) {
            break;
        }
        r.reply.append(buf, n);
    }
    close(s);
    return r;
}

// As above with one descriptor, none when fd is negative.
inline cmd_reply_s
cmd_request (const std::string &path, const std::string &request, int fd)
{
    return cmd_request(path, request, fd >= 0 ? std::vector<int>{fd} : std::vector<int>{});
}

}    // namespace sidebandd::testnet
