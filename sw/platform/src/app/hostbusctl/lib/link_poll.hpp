// The link poll of linkpoll: samples of a port's link state, a line for
// each change, until a line count or a run time is reached.
#pragma once

#include <sys/time.h>

#include <cstdint>

namespace hostbusctl {

// One sample, compared byte for byte with the one before.
struct link_sample {
    uint32_t status;    // bits 0-5 flags (link_poll.cpp), 6-10 LTSSM, 11 lanes reversed
    uint32_t gen;
    uint32_t width;
    uint8_t recovery;
    uint8_t rsvd[3];
};
static_assert(sizeof(link_sample) == 16);

struct link_poll_options {
    int port = 0;
    bool all_changes = false;    // no noise suppression
    bool fifos = false;          // the FIFO columns (always 0: nothing samples them)
    uint64_t poll_pause_us = 0;
    uint64_t max_lines = 0;      // 0: no limit
    uint64_t runtime_s = 0;
    uint64_t l0_runtime_s = 0;   // after the first L0 line
};

// Where samples and time come from: the port's registers and the clocks,
// or a test's script.
struct link_poll_io {
    virtual ~link_poll_io();
    virtual link_sample sample(int port);
    virtual uint64_t monotonic_us(void);
    virtual timeval wall_clock(void);
    virtual void pause_us(uint64_t us);
};

// Prints the header and polls until a limit is reached (for ever without one).
void link_poll(const link_poll_options &opts, link_poll_io &io);

}    // namespace hostbusctl
