// The system manager's client: a process subscribes to the status of the
// card's services and hears when one goes down or comes up.
#pragma once

#include <string>

#include "sdk/sdk_ret.hpp"

namespace sysmgr {

// Called with the service's name, whether it is up, and the subscriber's
// context, on the thread that delivers the report.
using service_status_cb_t = void (*)(const std::string &name, bool up,
                                     void *ctxt);

class Client {
public:
    // Every subscriber hears every report from then on, in the order they
    // subscribed. SDK_RET_INVALID_ARG for a null callback.
    static sdk::sdk_ret_t service_status_subscribe(service_status_cb_t cb,
                                              void *ctxt);
};

namespace test {

// Delivers a status report to every subscriber on the calling thread, as
// the system manager would; returns how many heard it.
uint32_t report_service_status(const std::string &name, bool up);
// Forgets the subscribers.
void reset(void);

}    // namespace test

}    // namespace sysmgr
