// What the context and its bindings share: a binding sends frames for the
// context and hands it the frames it reads.
#pragma once

#include "mctp/frame.hpp"
#include "mctp/mctp.hpp"

struct mctp_binding {
    // 0 when the bus took the frame whole.
    int (*tx)(mctp_binding *binding, const mctp_frame::frame_s &frame);
    mctp *ctx;    // set by mctp_register_bus
};

struct mctp {
    mctp_binding *bus;
    mctp_eid_t eid;
    mctp_rx_fn rx;
    void *rx_data;
};

// Hands a frame that the bus read to the context's receive callback when it
// is meant for the local endpoint.
void mctp_core_rx(mctp *ctx, const mctp_frame::frame_s &frame);
