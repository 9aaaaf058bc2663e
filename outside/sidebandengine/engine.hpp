// The command handler's state and what its parts share.
#pragma once

#include <ev.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/platform/ncsi/cmd_hndlr.hpp"
#include "sdk/platform/ncsi/ncsi_packet.hpp"

namespace sdk::platform::ncsi {

// How long a link status command waits for the port's facts before it is
// answered from what the engine last had.
constexpr double k_link_wait_s = 0.5;
constexpr size_t k_rx_buf_len = 4200;

// A response: codes, then the data after them; none for a deferred one.
struct reply_s {
    uint16_t code = packet::RESP_COMPLETED;
    uint16_t reason = packet::REASON_NONE;
    std::vector<uint8_t> data;
    bool deferred = false;
};

struct CmdHndler::impl {
    std::shared_ptr<IpcService> ipc;
    transport *xport;
    std::string profile;
    struct ev_loop *loop;
    ev_io rx_io;
    ev_timer link_timer;
    std::deque<packet::packet_s> link_waiting;    // link status commands
    uint8_t rx_buf[k_rx_buf_len];

    void on_packet(const uint8_t *bytes, size_t len);
    void answer(const packet::packet_s &cmd, const reply_s &reply);
    // Answers the link status commands waiting for port (all when none).
    void answer_link_waiting(std::optional<uint32_t> port);
};

// Serves one command; the table of commands lives in commands.cpp.
reply_s serve_command(CmdHndler::impl &h, const packet::packet_s &cmd, bool *known);
const char *command_name(uint8_t type);

// The link facts of a port as populate_link_xcvr_info last gave them.
reply_s link_status_reply(uint32_t port);
uint32_t port_of(const packet::packet_s &cmd);

// Counters, shared with the command line's thread.
struct stats_s {
    std::atomic<uint64_t> served[256];
    std::atomic<uint64_t> unsupported;
    std::atomic<uint64_t> bad_packets;
};
stats_s &stats(void);

// Every handler, for the facts that arrive for a port.
void register_handler(CmdHndler::impl *h);
void for_each_handler(void (*fn)(CmdHndler::impl *h, uint32_t port), uint32_t port);

}    // namespace sdk::platform::ncsi
