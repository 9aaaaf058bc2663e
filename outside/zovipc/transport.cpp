/*
 * Gives each client a UNIX socket in a directory private to the user, and sends frames to those
 * sockets. The directory is the only record of who exists: socket_path writes a client's id into
 * the file name and listed_clients reads it back, so the two must agree on prefix and suffix. A
 * receiver opens its path with listen_at, and send_to makes a new connection for each frame. No
 * state is kept in memory between calls.
 */
#include "transport.hpp"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sdk/fd_send.hpp"

namespace sdk::ipc::transport {

namespace {

constexpr const char *k_socket_prefix = "client-";
constexpr const char *k_socket_suffix = ".sock";

// False when the path and its terminator don't fit: with the 108 bytes of Linux, 107 characters
// pass and 108 are refused, not cut short.
bool
fill_address (const std::string &path, sockaddr_un *addr)
{
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr->sun_path)) {
        return false;
    }
    memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int
connect_to (const std::string &path)
{
    sockaddr_un addr;
    if (!fill_address(path, &addr)) {
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}    // namespace

std::string
run_dir (void)
{
    const char *dir = getenv("ZOVIPC_RUN_DIR");
    if (dir && *dir) {
        return dir;
    }
    const char *tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/zovipc-" + std::to_string(geteuid());
}

sdk_ret_t
prepare_run_dir (const std::string &dir)
{
    // Starts at 1 to skip the root's slash: "/a/b/c" makes "/a" and "/a/b" here, and "/a/b/c"
    // after the loop.
    for (size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        mkdir(dir.substr(0, slash).c_str(), 0700);    // a failure shows below
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return SDK_RET_ERR;
    }
    // One that was there already may be anyone's: use it only when it is
    // ours and closed to others, never through a link.
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 0077) != 0) {
        return SDK_RET_ERR;
    }
    return SDK_RET_OK;
}

std::string
socket_path (const std::string &dir, uint32_t client_id)
{
    return dir + "/" + k_socket_prefix + std::to_string(client_id) + k_socket_suffix;
}

std::vector<uint32_t>
listed_clients (const std::string &dir)
{
    std::vector<uint32_t> ids;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return ids;
    }
    const std::string prefix = k_socket_prefix, suffix = k_socket_suffix;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // The name must be longer than both parts together, so "client-.sock" is skipped and
        // digits[0] below exists.
        if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        char *end = nullptr;
        unsigned long id = strtoul(digits.c_str(), &end, 10);
        // strtoul would accept a leading space or sign, which the isdigit test rules out; "12x"
        // fails because parsing stops at the x.
        if (*end == '\0' && isdigit(static_cast<unsigned char>(digits[0])) && id <= UINT32_MAX) {
            ids.push_back(static_cast<uint32_t>(id));
        }
    }
    closedir(d);
    return ids;
}

int
listen_at (const std::string &path)
{
    sockaddr_un addr;
    if (!fill_address(path, &addr)) {
        return -1;
    }
    // A connection that succeeds proves that somebody is listening, so the path is left alone.
    // Otherwise any leftover file is removed, since bind fails on an existing path.
    int live = connect_to(path);
    if (live >= 0) {
        close(live);
        return -1;
    }
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    // The mode is narrowed before listen, so nobody can connect while it is still wider.
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int
send_to (const std::string &path, const std::vector<uint8_t> &frame)
{
    int fd = connect_to(path);
    if (fd < 0) {
        return -1;
    }
    // The peer is checked before the first byte goes out. On success the caller owns the open
    // socket.
    if (!peer_allowed(fd, k_peer_policy) || !sdk::send_all(fd, frame.data(), frame.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

}    // namespace sdk::ipc::transport
