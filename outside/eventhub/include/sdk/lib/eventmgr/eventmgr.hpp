// The event manager: listeners (any pointer that names one, a client
// connection say) subscribe to events numbered from 0 to the manager's
// capacity less one; notifying an event calls back once per listener of
// it, in the order they subscribed. Safe from several threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sdk/sdk_ret.hpp"

namespace sdk::lib {

using event_id_t = uint32_t;

class eventmgr {
public:
    using notify_cb_t = void (*)(event_id_t event, void *listener, void *ctxt);

    // Null for a capacity of 0.
    static eventmgr *factory(uint32_t max_events);
    static void destroy(eventmgr *mgr);

    bool is_event_valid(event_id_t event) const { return event < max_events_; }
    // SDK_RET_INVALID_ARG for an event out of range or a null listener,
    // SDK_RET_ENTRY_EXISTS when it listens to the event already.
    sdk_ret_t subscribe(event_id_t event, void *listener);
    // SDK_RET_ENTRY_NOT_FOUND when it does not listen to the event.
    sdk_ret_t unsubscribe(event_id_t event, void *listener);
    // Takes the listener off every event; SDK_RET_ENTRY_NOT_FOUND when it
    // listened to none.
    sdk_ret_t unsubscribe_listener(void *listener);
    // Calls `cb` once per listener of the event with `ctxt`. A callback may
    // subscribe and unsubscribe: the call goes to the listeners of the
    // moment of the notification. SDK_RET_INVALID_ARG for an event out of
    // range or a null callback.
    sdk_ret_t notify_event(event_id_t event, void *ctxt, notify_cb_t cb);
    uint32_t num_listeners(event_id_t event) const;

private:
    explicit eventmgr(uint32_t max_events);

    uint32_t max_events_;
    mutable std::mutex lock_;
    std::vector<std::vector<void *>> listeners_;    // by event
};

}    // namespace sdk::lib
