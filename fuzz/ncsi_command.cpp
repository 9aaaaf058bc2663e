// An NC-SI packet from the management controller, through the engine as the
// wire hands it over: a packet the engine accepts reads back the same when
// encoded again, and whatever comes, at most one response goes out.
#include <ev.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/ncsi_host.hpp"
#include "sdk/platform/ncsi/cmd_hndlr.hpp"
#include "sdk/platform/ncsi/ncsi_packet.hpp"
#include "sdk/trace.hpp"

namespace {

using namespace sdk::platform::ncsi;

// One end of a socket pair; what the engine sends is counted.
class pair_transport final : public transport {
public:
    pair_transport() : transport("fuzz") { socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds); }
    ~pair_transport() override
    {
        close(fds[0]);
        close(fds[1]);
    }
    int32_t Init(void) override { return fds[0]; }
    ssize_t SendPkt(void *buf, size_t len) override
    {
        sent++;
        free(buf);
        return len;
    }
    ssize_t RecvPkt(void *buf, size_t size, size_t &hdr_len) override
    {
        hdr_len = 0;
        return recv(fds[0], buf, size, 0);
    }
    int GetFd(void) override { return fds[0]; }
    void *GetSendBuf(size_t len, size_t &pad) override
    {
        pad = 0;
        return calloc(1, len);
    }
    int fds[2];
    int sent = 0;
};


int
quiet (uint32_t, sdk::types::trace_level_e, const char *, ...)
{
    return 0;
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    if (auto p = packet::decode(data, size)) {
        auto again = packet::decode(packet::encode(*p).data(), packet::encode(*p).size());
        if (!again || again->payload != p->payload || again->type != p->type ||
            again->iid != p->iid || again->channel != p->channel) {
            abort();
        }
    }
    sdk::lib::logger::trace_cb_ = quiet;
    static struct ev_loop *loop = ev_loop_new(EVFLAG_AUTO);
    auto xport = new pair_transport();
    CmdHndler *h = CmdHndler::factory(std::make_shared<fuzz::ncsi_host>(3), xport, "base", loop);
    if (size > 0 && send(xport->fds[1], data, size, 0) == static_cast<ssize_t>(size)) {
        ev_run(loop, EVRUN_NOWAIT);
    }
    if (xport->sent > 1) {
        abort();
    }
    CmdHndler::destroy(h);
    return 0;
}
