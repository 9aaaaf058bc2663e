// The NC-SI engine: one command handler per transport, running on the event
// loop it is given. It reads the management controller's commands from the
// transport, serves them (asking the IPC service for what changes the card)
// and answers each on the same transport.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "sdk/platform/ncsi/ipc_service.hpp"
#include "sdk/platform/ncsi/transport.hpp"

struct ev_loop;

namespace sdk::platform::ncsi {

// A command of the command line: the descriptor it writes to and the
// command (0 dump the statistics).
struct cli_cmd_ctxt_s {
    int32_t fd;
    uint32_t cmd;
};
constexpr uint32_t CLI_CMD_DUMP_STATS = 0;

class CmdHndler {
public:
    // Brings the transport up and watches its descriptor on loop (called
    // on the loop's thread); null when the transport cannot be used. The
    // handler owns the transport from here on.
    static CmdHndler *factory(std::shared_ptr<IpcService> ipc, transport *xport,
                              std::string profile, struct ev_loop *loop);
    // Stops the handler and frees it with its transport, on the loop's
    // thread.
    static void destroy(CmdHndler *h);
    // Runs a command of the command line on the calling thread; 0 when it
    // ran. CMD_DUMP_STATS writes the count of every command type served
    // so far, one "<name> <count>" line each, to the descriptor.
    static int HandleCliCmd(cli_cmd_ctxt_s *ctxt);

    transport *xport(void) const { return xport_; }

    // The engine's own state.
    struct impl;

private:
    explicit CmdHndler(impl *i, transport *xport) : impl_(i), xport_(xport) {}
    impl *impl_;
    transport *xport_;
};

// Hands a port's link and transceiver facts to the engine (on the loop's
// thread); xcvr_data (256 bytes) is read during the call only. Link status
// commands waiting for the port are answered from them.
void populate_link_xcvr_info(uint32_t port, bool link_up, uint8_t speed, bool flag_a,
                             bool flag_b, bool flag_c, uint8_t value, uint8_t xcvr_code,
                             const uint8_t *xcvr_data);

}    // namespace sdk::platform::ncsi
