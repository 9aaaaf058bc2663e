// The port facts that the device side answers to MSG_ID_PORT_INFO, and
// what the engine is given of them.
#pragma once

#include <cstdint>

#include "ipc/ipc.hpp"
#include "sidebandd/sdk_ipc.hpp"

namespace sidebandd {

// The reply as it came; little endian and packed.
struct port_info_reply_s {
    uint8_t bytes[PORT_INFO_REPLY_LEN];
};
namespace port_info_at {
constexpr size_t status = 0, speed = 12, flag_b = 33, flag_c = 34, ifindex = 43,
                 oper_state = 47, flag_a = 55, value = 76, xcvr = 80;
constexpr size_t xcvr_len = 256;
}    // namespace port_info_at
constexpr uint32_t PORT_OPER_UP = 1;

// Ports 0 and 1 and their interface indexes; false for any other port.
bool port_ifindex(uint32_t port, uint32_t *ifindex);
// The NC-SI speed code of a port speed value, 0 for an unknown one.
uint8_t speed_code(uint32_t speed);
// The engine's transceiver code of an SFF-8024 identifier.
uint8_t xcvr_code(uint8_t identifier);

// The reply callback: cookie is the record that RequestPortInfo made, which
// it frees.
void on_port_info(sdk::ipc::ipc_msg_ptr reply, const void *cookie);

}    // namespace sidebandd
