// Bytes from another process on an IPC client's socket, read by the
// client's loop as they arrive: a broadcast is delivered exactly when the
// bytes begin with a whole, well-formed frame of it, and then as it was
// sent; whatever comes, the client ends the connection.
#include <ev.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support.hpp"
#include "ipc/ipc.hpp"
#include "wire.hpp"

namespace {

namespace wire = sdk::ipc::wire;

constexpr uint32_t k_client = 5;
constexpr uint32_t k_event = 19;
constexpr uint32_t k_request = 2;

std::vector<std::vector<uint8_t>> g_delivered;

void
on_event (sdk::ipc::ipc_msg_ptr msg, const void *)
{
    auto bytes = static_cast<const uint8_t *>(msg->data());
    g_delivered.emplace_back(bytes, bytes + (bytes ? msg->length() : 0));
}

void
on_request (sdk::ipc::ipc_msg_ptr msg, const void *)
{
    sdk::ipc::respond(msg, msg->data(), msg->length());
}

// The client, attached once on this thread's loop.
struct ev_loop *
client_loop (sockaddr_un *addr)
{
    static struct ev_loop *loop = nullptr;
    static sockaddr_un where{};
    if (loop == nullptr) {
        const std::string dir = fuzz::scratch_dir() + "/ipc";
        setenv("ZOVIPC_RUN_DIR", dir.c_str(), 1);
        loop = ev_loop_new(EVFLAG_AUTO);
        fuzz::expect(sdk::ipc::ipc_init_ev(k_client, loop) == sdk::SDK_RET_OK &&
                     sdk::ipc::subscribe(k_event, on_event, nullptr) == sdk::SDK_RET_OK &&
                     sdk::ipc::reg_request_handler(k_request, on_request, nullptr) ==
                         sdk::SDK_RET_OK);
        const std::string path = dir + "/client-" + std::to_string(k_client) + ".sock";
        where.sun_family = AF_UNIX;
        memcpy(where.sun_path, path.c_str(), path.size() + 1);
    }
    *addr = where;
    return loop;
}

// The header when the bytes begin with a whole broadcast frame of the event.
std::optional<wire::header_s>
event_frame (const uint8_t *data, size_t size)
{
    auto h = wire::decode_header(data, size);
    if (h && h->kind == static_cast<uint8_t>(wire::kind::broadcast) && h->msg_id == k_event &&
        size - wire::k_header_size >= h->length) {
        return h;
    }
    return std::nullopt;
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    sockaddr_un addr;
    struct ev_loop *loop = client_loop(&addr);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    fuzz::expect(fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0);
    g_delivered.clear();

    // Sent in pieces the loop reads in between; then the client must close.
    size_t sent = 0;
    bool closed = false;
    while (!closed) {
        if (sent < size) {
            ssize_t n = send(fd, data + sent, std::min<size_t>(size - sent, 7), MSG_NOSIGNAL);
            sent += n > 0 ? size_t(n) : 0;
            if (n < 0 && errno != EAGAIN) {
                sent = size;    // the client closed early
            }
            if (sent == size) {
                shutdown(fd, SHUT_WR);
            }
        }
        ev_run(loop, sent < size ? EVRUN_NOWAIT : EVRUN_ONCE);
        uint8_t answer[4096];
        ssize_t n;
        while ((n = recv(fd, answer, sizeof(answer), 0)) > 0) {
        }
        closed = n == 0 || (n < 0 && errno != EAGAIN);
    }
    close(fd);

    const auto expected = event_frame(data, size);
    fuzz::expect(g_delivered.size() == (expected ? 1u : 0u));
    if (expected) {
        const uint8_t *payload = data + wire::k_header_size;
        fuzz::expect(g_delivered[0].size() == expected->length &&
                     (expected->length == 0 ||
                      memcmp(g_delivered[0].data(), payload, expected->length) == 0));
    }
    return 0;
}
