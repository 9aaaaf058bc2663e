// A request on the sideband daemon's command socket with the descriptors
// of its ancillary data: none, one or several, in one or more SCM_RIGHTS
// blocks, of every kind (writable or not, a pipe nobody reads), with
// credentials beside them. What must hold: every request of at least one
// byte is answered, OK exactly when it asks for the statistics with one
// descriptor the counters can be written to; an empty one is refused by
// the connection's end; and once the answer is in, the daemon holds no
// descriptor more than before.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "debug.pb.h"
#include "fuzz/support.hpp"
#include "sdk/card_root.hpp"
#include "sidebandd/cmd_server.hpp"
#include "sidebandd/log.hpp"

namespace {

void
syslog_open (const char *, int, int)
{
}
void
syslog_write (int, const char *, const char *)
{
}
void
syslog_close (void)
{
}
const sidebandd::syslog_writer_s k_quiet_syslog = {syslog_open, syslog_write, syslog_close};

std::string
socket_path (void)
{
    return sdk::card_path(sidebandd::CMD_SERVER_SOCK);
}

// Once per process, as in the daemon: the server's thread on its socket
// below a card root in the scratch directory.
void
start_server (void)
{
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    setenv(sdk::CARD_ROOT_ENV, fuzz::scratch_dir().c_str(), 1);
    sidebandd::set_syslog_writer(&k_quiet_syslog);
    if (sidebandd::logger() == nullptr) {
        sidebandd::make_logger();
    }
    const std::string path = socket_path();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    fuzz::expect(sidebandd::SpawnNcsiCmdServerThread() == sdk::SDK_RET_OK);
    for (int i = 0; i < 5000 && !std::filesystem::is_socket(path); i++) {
        usleep(1000);
    }
    fuzz::expect(std::filesystem::is_socket(path));
}

size_t
open_descriptors (void)
{
    size_t n = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dir && readdir(dir)) {
        n++;
    }
    if (dir) {
        closedir(dir);
    }
    return n;
}

// The descriptors a request passes, made for it, and what the test keeps
// of each (the far end of a pipe or socket), all closed at its end.
struct passed_s {
    std::vector<int> fds;
    std::vector<int> kept;
    bool writable = false;    // of the last one made

    ~passed_s()
    {
        for (int fd : fds) {
            close(fd);
        }
        for (int fd : kept) {
            close(fd);
        }
    }
    void add(int fd, bool can_write, int keep = -1)
    {
        fds.push_back(fd);
        writable = fd >= 0 && can_write;
        if (keep >= 0) {
            kept.push_back(keep);
        }
    }
    // One descriptor of the kind the byte names.
    void make(uint8_t kind)
    {
        int pair[2];
        switch (kind % 9) {
        case 0:
            add(open("/dev/null", O_WRONLY | O_CLOEXEC), true);
            break;
        case 1:    // a pipe whose reader is there
            fuzz::expect(pipe2(pair, O_CLOEXEC) == 0);
            add(pair[1], true, pair[0]);
            break;
        case 2:    // a pipe nobody reads any more
            fuzz::expect(pipe2(pair, O_CLOEXEC) == 0);
            close(pair[0]);
            add(pair[1], false);
            break;
        case 3:    // the reading end of a pipe
            fuzz::expect(pipe2(pair, O_CLOEXEC) == 0);
            add(pair[0], false, pair[1]);
            break;
        case 4:
            add(open(fuzz::scratch_dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), false);
            break;
        case 5:
            add(open("/dev/null", O_PATH | O_CLOEXEC), false);
            break;
        case 6:
            fuzz::expect(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
            add(pair[0], true, pair[1]);
            break;
        case 7:    // takes writes of eight bytes only
            add(eventfd(0, EFD_CLOEXEC), false);
            break;
        case 8:
            add(memfd_create("fuzz", MFD_CLOEXEC), true);
            break;
        }
    }
};

// The ancillary data: SCM_RIGHTS blocks of the descriptors given, and the
// sender's credentials when asked for.
std::vector<uint8_t>
control_of (const std::vector<std::vector<int>> &blocks, bool creds)
{
    std::vector<uint8_t> control;
    auto append = [&](int type, const void *data, size_t len) {
        const size_t at = control.size();
        control.resize(at + CMSG_SPACE(len));
        cmsghdr c = {};
        c.cmsg_len = CMSG_LEN(len);
        c.cmsg_level = SOL_SOCKET;
        c.cmsg_type = type;
        memcpy(control.data() + at, &c, sizeof(c));
        memcpy(control.data() + at + CMSG_LEN(0), data, len);
    };
    for (const std::vector<int> &fds : blocks) {
        append(SCM_RIGHTS, fds.data(), fds.size() * sizeof(int));
    }
    if (creds) {
        const ucred mine = {getpid(), getuid(), getgid()};
        append(SCM_CREDENTIALS, &mine, sizeof(mine));
    }
    return control;
}

// Everything the server sends up to the end of the stream. The fuzzer's
// own timer interrupts the waits now and then: they go on to their end.
std::string
read_to_end (int fd)
{
    std::string reply;
    char buf[512];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, 1000);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        fuzz::expect(ready >= 0);
        if (ready == 0) {
            continue;
        }
        const ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0) {
            return reply;
        }
        reply.append(buf, size_t(n));
    }
    fuzz::expect(false);    // no answer and no end in ten seconds
    return reply;
}

// Sends the request with its descriptors as the input gives them (byte 0:
// bits 0-1 the SCM_RIGHTS blocks, bit 2 credentials too; each block: its
// count, 0-4, then a kind byte per descriptor; the rest is the request)
// and checks the answer.
void
request_and_check (const uint8_t *data, size_t size)
{
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const uint8_t head = next();
    passed_s passed;
    std::vector<std::vector<int>> blocks(head & 3);
    size_t total = 0;
    for (std::vector<int> &block : blocks) {
        for (int n = next() % 5; n > 0; n--) {
            passed.make(next());
            if (passed.fds.back() >= 0) {
                block.push_back(passed.fds.back());
                total++;
            }
        }
    }
    std::erase_if(blocks, [](const std::vector<int> &b) { return b.empty(); });
    const std::string request(reinterpret_cast<const char *>(data + at), size - at);

    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const std::string path = socket_path();
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    fuzz::expect(connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0);
    std::vector<uint8_t> control = control_of(blocks, head & 4);
    iovec iov = {const_cast<char *>(request.data()), request.size()};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.empty() ? nullptr : control.data();
    msg.msg_controllen = control.size();
    const bool sent = sendmsg(s, &msg, MSG_NOSIGNAL) == ssize_t(request.size());
    shutdown(s, SHUT_WR);
    const std::string reply = read_to_end(s);
    close(s);

    if (!sent || request.empty()) {
        fuzz::expect(reply.empty());
        return;
    }
    // The server reads one message of at most CMD_MAX_REQUEST bytes.
    ncsi::CommandCtxt req;
    const size_t seen = std::min(request.size(), sidebandd::CMD_MAX_REQUEST);
    const bool stats =
        req.ParseFromArray(request.data(), int(seen)) && req.cmd() == ncsi::CMD_DUMP_STATS;
    ncsi::CommandResponse resp;
    fuzz::expect(resp.ParseFromString(reply));
    const bool ok = stats && total == 1 && passed.writable;
    fuzz::expect(resp.apistatus() == (ok ? ncsi::API_STATUS_OK : ncsi::API_STATUS_ERR));
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    start_server();
    const size_t before = open_descriptors();
    request_and_check(data, size);
    fuzz::expect(open_descriptors() == before);
    return 0;
}
