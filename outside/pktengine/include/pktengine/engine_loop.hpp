// What makes the engine's calls: the transmit doorbells' notices (the
// datagram socket of queue type 1, doorbell/db_notice.hpp), a sweep of all
// transmit queues every 10 ms (for doorbells rung while no notice socket
// was bound) and the frames arriving on the uplinks.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "pktengine/engine.hpp"
#include "pktengine/uplink.hpp"

namespace pktengine {

constexpr int ENGINE_SWEEP_MS = 10;
constexpr uint8_t ENGINE_NOTICE_QTYPE = 1;

class engine_loop {
public:
    explicit engine_loop(engine &e) : engine_(e) {}
    ~engine_loop();
    engine_loop(const engine_loop &) = delete;
    engine_loop &operator=(const engine_loop &) = delete;

    // Binds the notice socket (its directory made, a stale socket
    // replaced); false with the reason in err.
    bool bind_notices(std::string *err);
    // Frames arriving on u are the front-panel port's; u stays the caller's.
    void add_uplink(uint32_t port, uplink *u);
    // Serves until stop is set; a signal that interrupts the wait is seen
    // at once.
    void run(const std::atomic<bool> &stop);

private:
    void read_notices(void);

    struct port_uplink_s {
        uint32_t port;
        uplink *u;
    };
    engine &engine_;
    int notice_fd_ = -1;
    std::string notice_path_;
    std::vector<port_uplink_s> uplinks_;
};

}    // namespace pktengine
