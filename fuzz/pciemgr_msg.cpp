// Bytes from a PCIe manager peer, cut into messages as the server and the
// client read them: every message handed on is whole, and together they
// read back as the bytes that came, in order.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostbus/pciemgr_wire.hpp"

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) {
        return 0;
    }
    pmmsg_reader reader;
    std::vector<uint8_t> seen;
    size_t sent = 0;
    bool open = true;
    while (open) {
        if (sent < size) {
            ssize_t n = send(fds[1], data + sent, size - sent, 0);
            sent += n > 0 ? size_t(n) : 0;
        } else {
            close(fds[1]);
            fds[1] = -1;
        }
        open = reader.fill(fds[0]) && (sent < size || fds[1] >= 0);
        while (pciemgr_msg_t *msg = reader.next()) {
            const auto *bytes = reinterpret_cast<const uint8_t *>(msg);
            seen.insert(seen.end(), bytes, bytes + sizeof(pciemgr_msghdr_s) + msg->hdr.msglen);
            pmmsg_free(msg);
        }
    }
    if (seen.size() > size || (!seen.empty() && memcmp(seen.data(), data, seen.size()) != 0) ||
        size - seen.size() >= 65536 + sizeof(pciemgr_msghdr_s)) {
        abort();    // a message lost, changed or held back whole
    }
    close(fds[0]);
    return 0;
}
