// MCTP messages between endpoints. A context holds one bus, registered
// with the local endpoint id; messages are sent whole to an endpoint with a
// tag, and every message that arrives for the local endpoint is handed to
// the receive callback with its source and tag.
#pragma once

#include <cstddef>
#include <cstdint>

struct mctp;
struct mctp_binding;

using mctp_eid_t = uint8_t;

// The tag argument and the tag the callback receives: the tag in bits 0 to
// 2 and the tag-owner flag, which a request sets and its response clears.
constexpr uint8_t MCTP_TAG_MASK = 0x07;
constexpr uint8_t MCTP_TAG_OWNER = 0x08;
// Endpoint ids that every endpoint takes: the null id and broadcast.
constexpr mctp_eid_t MCTP_EID_NULL = 0x00;
constexpr mctp_eid_t MCTP_EID_BROADCAST = 0xFF;
// The largest message the library carries.
constexpr size_t MCTP_MAX_MESSAGE = 4096;

// Called for every message received, with the data given to mctp_set_rx_all;
// msg is valid during the call only.
using mctp_rx_fn = void (*)(mctp_eid_t src_eid, void *data, void *msg, size_t len,
                            uint8_t msg_tag);

// Null when out of memory.
mctp *mctp_init(void);
void mctp_destroy(mctp *ctx);
// Puts the binding's bus under the context with the local endpoint id;
// -1 when the context has a bus already.
int mctp_register_bus(mctp *ctx, mctp_binding *binding, mctp_eid_t eid);
int mctp_set_rx_all(mctp *ctx, mctp_rx_fn fn, void *data);
// Sends one message; 0 when the bus took it whole, else negative.
int mctp_message_tx(mctp *ctx, mctp_eid_t eid, const void *msg, size_t len, uint8_t msg_tag);
